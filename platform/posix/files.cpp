#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/leftovers.h"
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

// Where the chain of symbolic links that starts at `path` ends: the file a
// rewrite replaces, so that the links stay and the file they lead to (the one
// a reader of `path` sees) gets the new bytes. A link's relative target counts
// from the link's own folder, as the system reads it.
IoResult<std::filesystem::path> link_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  // As many links as the system itself follows in one lookup.
  for (int followed = 0; followed <= 40; ++followed) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // Not there: a new file, or the missing file a dangling link names.
      if (errno == ENOENT) return current;
      return fail(failed_call("lstat", IoError::last_os_error()));
    }
    if (!S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
      if (length < 0) return fail(failed_call("readlink", IoError::last_os_error()));
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        break;
      }
      // Longer now than when it was looked at.
      target.resize(target.size() * 2);
    }
    const std::filesystem::path named(target);
    current = named.is_absolute() ? named : current.parent_path() / named;
  }
  return fail(failed_call("readlink", IoError::from_os(ELOOP)));
}

// Where `file` lies once the links of its folders are followed: the real path
// of its folder, then its name.
IoResult<std::filesystem::path> real_location(const std::filesystem::path& file) {
  const std::filesystem::path name = file.filename();
  const bool folder_itself = name.empty() || name == "." || name == "..";
  const std::filesystem::path folder = folder_itself ? file : file.has_parent_path() ? file.parent_path() : ".";
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return fail(failed_call("realpath", IoError::last_os_error()));
  std::filesystem::path location(real);
  std::free(real);
  if (!folder_itself) location /= name;
  return location;
}

// Whether `file` lies inside `folder`, both real paths.
bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const auto [in_folder, in_file] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return in_folder == folder.end() && in_file != file.end();
}

// Refuses `target` (where `path` leads) unless it lies inside `boundary`.
IoResult<void> check_boundary(const std::filesystem::path& path, const std::filesystem::path& target,
                              const std::filesystem::path& boundary) {
  const auto location = real_location(target);
  if (!location) return fail(location.error());
  const auto inside = real_location(boundary / ".");
  if (!inside) return fail(inside.error());
  if (!lies_inside(*location, *inside)) return fail(detail::outside_refused(path, *location, boundary));
  return {};
}

// Gives the new file the old one's owner and group where this process may (the
// superuser may always; others only a group they belong to), then its mode:
// a change of owner would clear set-id bits set before it.
IoResult<void> take_ownership_and_mode(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(failed_call("fchmod", IoError::last_os_error()));
  return {};
}

}  // namespace

IoResult<void> detail::write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                             const std::filesystem::path* boundary,
                                             const std::function<void()>& written) {
  const auto resolved = link_target(path);
  if (!resolved) return fail(resolved.error());
  const std::filesystem::path& target = *resolved;
  if (boundary != nullptr) {
    if (auto inside = check_boundary(path, target, *boundary); !inside) return inside;
  }
  struct stat old {};
  bool replaces = false;
  if (::lstat(target.c_str(), &old) == 0) {
    // Anything but a file (a folder) is left to the rename to refuse.
    replaces = S_ISREG(old.st_mode);
  } else if (errno != ENOENT) {
    return fail(failed_call("lstat", IoError::last_os_error()));
  }
  if (replaces && old.st_nlink > 1) return fail(hard_links_refused(target, old.st_nlink));

  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : path_from_utf8(".");
  // Hidden and named after the file it replaces, so that one left by a power cut
  // says where it came from.
  const std::string prefix = "." + path_to_utf8(target.filename()) + ".tmp";
  std::filesystem::path temp;
  int fd = -1;
  while (fd < 0) {
    temp = folder / path_from_utf8(draw_temp_name(prefix, 6));
    // Private until it has the old file's mode: the bytes may be the owner's alone.
    const auto created = create_recorded_file(temp, [&]() -> IoResult<void> {
      fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
      if (fd < 0) return fail(IoError::last_os_error());
      return {};
    });
    if (!created && created.error().os_code() != EEXIST) return fail(failed_call("open", created.error()));
  }
  const auto discard = [&] {
    if (fd >= 0) ::close(fd);
    fd = -1;
    (void)settle_recorded_file(temp, [&]() -> IoResult<void> {
      ::unlink(temp.c_str());
      return {};
    });
  };
  const auto give_up = [&](std::string_view call, const IoError& error) {
    discard();
    return fail(failed_call(call, error));
  };
  if (replaces) {
    if (auto kept = take_ownership_and_mode(fd, old); !kept) {
      discard();
      return kept;
    }
  }
  if (auto wrote = posix::write_all(fd, bytes); !wrote) return give_up("write", wrote.error());
  if (written) written();
  if (::fsync(fd) != 0) return give_up("fsync", IoError::last_os_error());
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return give_up("close", IoError::last_os_error());
  auto renamed = settle_recorded_file(temp, [&]() -> IoResult<void> {
    if (::rename(temp.c_str(), target.c_str()) == 0) return {};
    const IoError error = IoError::last_os_error();
    ::unlink(temp.c_str());
    return fail(failed_call("rename", error));
  });
  if (!renamed) return renamed;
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
