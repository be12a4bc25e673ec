// Small pieces under the golden cases: whole-file reading and writing with the
// platform's own errors, the exit code parser, and quoting of the tool path for
// the shell and for JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.h"
#include "platform/result.h"
#include "runner/debug.h"
#include "runner/text.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace golden_quorl {

// What the platform shows for a path, as UTF-8; sequences that are not valid
// Unicode become U+FFFD.
inline std::string display_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        nullptr);
  }
  return text;
#else
  return golden::decode_utf8_lossy(path.native());
#endif
}

// A path given as UTF-8 text (an environment variable's value).
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != text.npos; }

inline golden::IoResult<std::string> read_bytes(const std::filesystem::path& path) {
#ifdef _WIN32
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return golden::fail(golden::IoError::last_os_error());
  std::string bytes;
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const auto error = golden::IoError::last_os_error();
      CloseHandle(file);
      return golden::fail(error);
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return golden::fail(golden::IoError::last_os_error());
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const auto error = golden::IoError::last_os_error();
      ::close(fd);
      return golden::fail(error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
#endif
}

inline golden::IoResult<std::string> read_utf8_text(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (bytes && !golden::is_valid_utf8(*bytes)) {
    return golden::fail(
        golden::IoError::with_message(golden::ErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return bytes;
}

// Creates the folder and any missing parents; an existing folder is fine.
inline golden::IoResult<void> create_dir_all(const std::filesystem::path& dir) {
#ifdef _WIN32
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
  return golden::fail(golden::IoError::from_os(static_cast<int>(code)));
#else
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  int code = errno;
  if (code == ENOENT && dir.has_relative_path() && dir.parent_path() != dir) {
    if (auto parent = create_dir_all(dir.parent_path()); !parent) return parent;
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    code = errno;
  }
  if (code == EEXIST) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  }
  return golden::fail(golden::IoError::from_os(code));
#endif
}

// Creates the file or replaces its contents.
inline golden::IoResult<void> save_file(const std::filesystem::path& path, std::string_view bytes) {
#ifdef _WIN32
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return golden::fail(golden::IoError::last_os_error());
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() > 1u << 30 ? 1u << 30 : bytes.size());
    if (!WriteFile(file, bytes.data(), chunk, &wrote, nullptr)) {
      const auto error = golden::IoError::last_os_error();
      CloseHandle(file);
      return golden::fail(error);
    }
    bytes.remove_prefix(wrote);
  }
  if (!CloseHandle(file)) return golden::fail(golden::IoError::last_os_error());
  return {};
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return golden::fail(golden::IoError::last_os_error());
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const auto error = wrote < 0 ? golden::IoError::last_os_error()
                                   : golden::IoError::simple(golden::ErrorKind::WriteZero);
      ::close(fd);
      return golden::fail(error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (::close(fd) != 0) return golden::fail(golden::IoError::last_os_error());
  return {};
#endif
}

// A decimal signed 32-bit integer: at most one leading sign, then digits and
// nothing else. Like the reference parsers, it reports the first problem met
// from the left, so "99999999999x" overflows before the 'x' is seen.
inline golden::Result<std::int32_t, golden::ParseIntError> parse_i32(std::string_view text) {
  using golden::IntErrorKind;
  auto error = [](IntErrorKind kind) { return std::unexpected(golden::ParseIntError{kind}); };
  if (text.empty()) return error(IntErrorKind::Empty);
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') {
    text.remove_prefix(1);
    if (text.empty()) return error(IntErrorKind::InvalidDigit);
  }
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return error(IntErrorKind::InvalidDigit);
    magnitude = magnitude * 10 + (c - '0');
    if (!negative && magnitude > 2147483647) return error(IntErrorKind::PosOverflow);
    if (negative && magnitude > 2147483648) return error(IntErrorKind::NegOverflow);
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// The text as one shell word. Ordinary paths stay as they are; anything outside
// a plain safe set is single-quoted, so that a folder named with a space, a
// quote or a shell character cannot split the command or run something else.
inline std::string shell_quoted(std::string_view text) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == ':' || c == ',' || c == '@' || c == '%';
  };
  bool all_plain = !text.empty();
  for (const char c : text) all_plain = all_plain && plain(c);
  if (all_plain) return std::string(text);
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// The text as the inside of a JSON string. Ordinary paths need no escaping and
// come back unchanged.
inline std::string json_escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': escaped += "\\\""; break;
      case '\\': escaped += "\\\\"; break;
      case '\b': escaped += "\\b"; break;
      case '\f': escaped += "\\f"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          escaped += "\\u00";
          escaped += kHex[byte >> 4];
          escaped += kHex[byte & 0xF];
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

}  // namespace golden_quorl
