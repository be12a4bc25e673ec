// Small pieces under the golden cases: golden-file reading, the exit code parser,
// and quoting of the tool path for the shell and for JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/io_error.h"
#include "platform/result.h"
#include "text/debug.h"
#include "text/utf8.h"
#include "text/json_escape.h"
#include "text/path.h"


namespace golden_quorl {

using golden::create_dir_all;
using golden::path_display;
using golden::read_file;

using golden::path_from_utf8;

inline bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != text.npos; }

inline golden::IoResult<std::string> read_utf8_text(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (bytes && !golden::is_valid_utf8(*bytes)) {
    return golden::fail(
        golden::IoError::with_message(golden::ErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return bytes;
}

// Creates the file or replaces its contents.
inline golden::IoResult<void> save_file(const std::filesystem::path& path, std::string_view bytes) {
  return golden::write_file(path, bytes);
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
inline std::string json_escaped(std::string_view text) { return golden::json_escape(text); }

}  // namespace golden_quorl
