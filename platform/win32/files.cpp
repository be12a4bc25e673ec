#include "platform/files.h"

#include <windows.h>

#include "platform/win32/wide.h"
#include "platform/win32/write_all.h"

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

IoResult<void> create_dir_all(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  DWORD code = GetLastError();
  if (code == ERROR_PATH_NOT_FOUND && dir.has_relative_path() && dir.parent_path() != dir) {
    if (auto parent = create_dir_all(dir.parent_path()); !parent) return parent;
    if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
    code = GetLastError();
  }
  if (code == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return fail(IoError::from_os(static_cast<int>(code)));
}

std::string path_display(const std::filesystem::path& path) { return win32::narrow_lossy(path.native()); }

}  // namespace golden
