#include "platform/files.h"

#include <windows.h>

#include <functional>
#include <string>

#include "platform/leftovers.h"
#include "platform/temp_dir.h"
#include "platform/win32/wide.h"
#include "platform/win32/write_all.h"
#include "text/path.h"

namespace golden {

namespace {

HANDLE create_for_writing(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

IoResult<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  const HANDLE handle = create_for_writing(path);
  if (handle == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
  return FileWriter(reinterpret_cast<std::intptr_t>(handle));
}

void FileWriter::close() noexcept {
  if (native_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = kClosed;
}

IoResult<void> FileWriter::write(std::string_view bytes) {
  return win32::write_all(reinterpret_cast<HANDLE>(native_), bytes);
}

IoResult<std::string> read_file(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
  std::string bytes;
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const IoError error = IoError::last_os_error();
      CloseHandle(file);
      return fail(error);
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

IoResult<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE file = create_for_writing(path);
  if (file == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
  if (auto written = win32::write_all(file, bytes); !written) {
    CloseHandle(file);
    return written;
  }
  if (!CloseHandle(file)) return fail(IoError::last_os_error());
  return {};
}

namespace {

// The file a rewrite of a path replaces, and what it was.
struct Replaced {
  std::filesystem::path path;  // where links lead: the file itself
  bool exists = false;         // a file (not a folder) stands there
  DWORD attributes = 0;
};

// The attributes SetFileAttributesW takes; the others follow from how the file
// was made.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

// Opened through any links, so that a link stays and the file it leads to (the
// one a reader of the path sees) is replaced. Opened for deletion too, as the
// replacement will be: a file that someone holds open without leave to delete
// it fails here, before any new file exists (some ReplaceFileW implementations
// leave a file of their own behind when they find that out).
IoResult<Replaced> replaced_file(const std::filesystem::path& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Not there: a new file, whose folder the temporary file's creation checks.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Replaced{path};
    return fail(failed_call("CreateFileW", IoError::from_os(static_cast<int>(code))));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    const IoError error = IoError::last_os_error();
    CloseHandle(file);
    return fail(failed_call("GetFileInformationByHandle", error));
  }
  Replaced replaced{path, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0, info.dwFileAttributes};
  const DWORD own = GetFileAttributesW(path.c_str());
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    std::wstring final_path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (length == 0) {
        const IoError error = IoError::last_os_error();
        CloseHandle(file);
        return fail(failed_call("GetFinalPathNameByHandleW", error));
      }
      if (length < final_path.size()) {
        final_path.resize(length);
        break;
      }
      final_path.resize(length);
    }
    replaced.path = final_path;
  }
  CloseHandle(file);
  if (replaced.exists && info.nNumberOfLinks > 1) {
    return fail(detail::hard_links_refused(replaced.path, info.nNumberOfLinks));
  }
  return replaced;
}

// Puts the written file in the old one's place. ReplaceFileW gives it the old
// file's security and attributes, but refuses a read-only file: that attribute
// is lifted for the swap (the file has no other names that would see it go)
// and set again on the result, or on the old file when the swap failed.
IoResult<void> replace_with(const Replaced& replaced, const std::filesystem::path& temp) {
  if (!replaced.exists) {
    if (MoveFileExW(temp.c_str(), replaced.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return fail(failed_call("MoveFileExW", IoError::last_os_error()));
  }
  const DWORD attributes = replaced.attributes & kSettableAttributes;
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only && !SetFileAttributesW(replaced.path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return fail(failed_call("SetFileAttributesW", IoError::last_os_error()));
  }
  if (!ReplaceFileW(replaced.path.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) {
    const IoError error = IoError::last_os_error();
    if (read_only) SetFileAttributesW(replaced.path.c_str(), attributes);
    return fail(failed_call("ReplaceFileW", error));
  }
  // Again, whatever ReplaceFileW carried over: not every system carries them all.
  if (!SetFileAttributesW(replaced.path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
    return fail(failed_call("SetFileAttributesW", IoError::last_os_error()));
  }
  return {};
}

}  // namespace

IoResult<void> detail::write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                             const std::function<void()>& written) {
  const auto replaced = replaced_file(path);
  if (!replaced) return fail(replaced.error());
  const std::filesystem::path& target = replaced->path;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : path_from_utf8(".");
  // Named after the file it replaces, so that one left by a power cut says where
  // it came from.
  const std::string prefix = "." + path_to_utf8(target.filename()) + ".tmp";
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE) {
    temp = folder / path_from_utf8(draw_temp_name(prefix, 6));
    // Shared for deletion only: the clean-up of an early end may remove it while
    // it is being written.
    const auto created = create_recorded_file(temp, [&]() -> IoResult<void> {
      file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
      if (file == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
      return {};
    });
    if (!created && created.error().os_code() != ERROR_FILE_EXISTS) {
      return fail(failed_call("CreateFileW", created.error()));
    }
  }
  const auto give_up = [&](std::string_view call, const IoError& error) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    (void)settle_recorded_file(temp, [&]() -> IoResult<void> {
      DeleteFileW(temp.c_str());
      return {};
    });
    return fail(failed_call(call, error));
  };
  if (auto wrote = win32::write_all(file, bytes); !wrote) return give_up("WriteFile", wrote.error());
  if (written) written();
  if (!FlushFileBuffers(file)) return give_up("FlushFileBuffers", IoError::last_os_error());
  const HANDLE closing = file;
  file = INVALID_HANDLE_VALUE;
  if (!CloseHandle(closing)) return give_up("CloseHandle", IoError::last_os_error());
  return settle_recorded_file(temp, [&]() -> IoResult<void> {
    auto put = replace_with(*replaced, temp);
    if (!put) DeleteFileW(temp.c_str());
    return put;
  });
}

namespace {

// The end of a failed CreateDirectoryW: a folder already there is what was asked for.
IoResult<void> existing_folder_or(const std::filesystem::path& dir, DWORD code) {
  if (code == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return fail(IoError::from_os(static_cast<int>(code)));
}

}  // namespace

IoResult<void> create_dir_all(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  DWORD code = GetLastError();
  if (code == ERROR_PATH_NOT_FOUND && dir.has_relative_path() && dir.parent_path() != dir) {
    if (auto parent = create_dir_all(dir.parent_path()); !parent) return parent;
    if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
    code = GetLastError();
  }
  return existing_folder_or(dir, code);
}

IoResult<void> create_dir(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  return existing_folder_or(dir, GetLastError());
}

std::string path_display(const std::filesystem::path& path) { return win32::narrow_lossy(path.native()); }

}  // namespace golden
