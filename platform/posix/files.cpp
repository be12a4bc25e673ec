#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/write_all.h"
#include "platform/temp_dir.h"
#include "text/path.h"
#include "text/utf8.h"

namespace golden {

namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

IoResult<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(IoError::last_os_error());
  return FileWriter(fd);
}

void FileWriter::close() noexcept {
  if (native_ != kClosed) ::close(static_cast<int>(native_));
  native_ = kClosed;
}

IoResult<void> FileWriter::write(std::string_view bytes) { return posix::write_all(static_cast<int>(native_), bytes); }

IoResult<std::string> read_file(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(IoError::last_os_error());
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const IoError error = IoError::last_os_error();
      ::close(fd);
      return fail(error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

IoResult<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(IoError::last_os_error());
  if (auto written = posix::write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  if (::close(fd) != 0) return fail(IoError::last_os_error());
  return {};
}

namespace {

// Makes the name durable too; a folder that cannot be opened or synced leaves the
// replacement in place all the same, so this is only ever an improvement.
void sync_folder(const std::filesystem::path& folder) noexcept {
  const int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

IoResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path_from_utf8(".");
  // Hidden and named after the file it replaces, so that one left by a power cut
  // says where it came from.
  const std::string prefix = "." + path_to_utf8(path.filename()) + ".tmp";
  std::filesystem::path temp;
  int fd = -1;
  while (fd < 0) {
    temp = folder / path_from_utf8(draw_temp_name(prefix, 6));
    fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(failed_call("open", IoError::last_os_error()));
  }
  const auto give_up = [&](std::string_view call, const IoError& error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(failed_call(call, error));
  };
  if (auto written = posix::write_all(fd, bytes); !written) return give_up("write", written.error());
  if (::fsync(fd) != 0) return give_up("fsync", IoError::last_os_error());
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return give_up("close", IoError::last_os_error());
  if (::rename(temp.c_str(), path.c_str()) != 0) return give_up("rename", IoError::last_os_error());
  sync_folder(folder);
  return {};
}

namespace {

// The end of a failed mkdir: a folder already there is what was asked for.
IoResult<void> existing_folder_or(const std::filesystem::path& dir, int code) {
  if (code == EEXIST) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  }
  return fail(IoError::from_os(code));
}

}  // namespace

IoResult<void> create_dir_all(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  int code = errno;
  if (code == ENOENT && dir.has_relative_path() && dir.parent_path() != dir) {
    if (auto parent = create_dir_all(dir.parent_path()); !parent) return parent;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    code = errno;
  }
  return existing_folder_or(dir, code);
}

IoResult<void> create_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  return existing_folder_or(dir, errno);
}

std::string path_display(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

}  // namespace golden
