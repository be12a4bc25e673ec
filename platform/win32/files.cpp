#include "platform/files.h"

#include <windows.h>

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

IoResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path_from_utf8(".");
  // Named after the file it replaces, so that one left by a power cut says where
  // it came from.
  const std::string prefix = "." + path_to_utf8(path.filename()) + ".tmp";
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE) {
    temp = folder / path_from_utf8(draw_temp_name(prefix, 6));
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return fail(failed_call("CreateFileW", IoError::last_os_error()));
    }
  }
  const auto give_up = [&](std::string_view call, const IoError& error) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(temp.c_str());
    return fail(failed_call(call, error));
  };
  if (auto written = win32::write_all(file, bytes); !written) return give_up("WriteFile", written.error());
  if (!FlushFileBuffers(file)) return give_up("FlushFileBuffers", IoError::last_os_error());
  const HANDLE closing = file;
  file = INVALID_HANDLE_VALUE;
  if (!CloseHandle(closing)) return give_up("CloseHandle", IoError::last_os_error());
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return give_up("MoveFileExW", IoError::last_os_error());
  }
  return {};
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
