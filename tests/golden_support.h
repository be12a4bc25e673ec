// Small pieces under the golden cases: golden-file reading, the exit code parser,
// and quoting of the tool path for the shell and for JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/io_error.h"
#include "platform/result.h"
#include "runner/failure.h"
#include "runner/golden_differences.h"
#include "runner/golden_update.h"
#include "runner/repeats.h"
#include "tests/golden_quorl.h"
#include "text/debug.h"
#include "text/utf8.h"
#include "text/json_escape.h"
#include "text/path.h"

namespace golden_quorl {

using golden::path_display;
using golden::read_file;

using golden::path_from_utf8;

// A marker the text lacks is kept for the difference view.
inline bool contains(std::string_view text, std::string_view marker) {
  if (text.find(marker) != text.npos) return true;
  if (golden::difference_view_wanted()) golden::note_missing_marker(std::string(marker), std::string(text));
  return false;
}

inline golden::IoResult<std::string> read_utf8_text(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (bytes && !golden::is_valid_utf8(*bytes)) {
    return golden::fail(
        golden::IoError::with_message(golden::ErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return bytes;
}

// Creates a folder inside an isolated home, never the home itself: an early end
// of the run may remove the home at any moment (platform/leftovers.h), and a
// folder made with its parents would bring the home back, left behind for good.
inline golden::IoResult<void> create_in_home(const std::filesystem::path& dir) { return golden::create_dir(dir); }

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
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-' || c == '+' || c == ':' || c == ',' || c == '@' || c == '%';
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

// An update run's part in the check of one golden file that holds `old`: true
// when the check is settled here (the file already means the observed value, or
// was just written with `bytes`, or a later attempt of a repeated case writes
// it), false when the ordinary check must judge: no update, a difference that
// GOLDEN_UPDATE=new leaves alone, or a file that cannot be read for another
// reason than its absence.
inline bool updated_golden_file(const std::filesystem::path& path, const golden::IoResult<std::string>& old, bool same,
                                std::string bytes, std::string change, const std::source_location& where) {
  const golden::UpdateMode mode = golden::golden_update_mode();
  if (mode == golden::UpdateMode::Off) return false;
  if (auto refusal = golden::claim_golden_file(path)) golden::panic(std::move(*refusal), where);
  // A flaky output is never approved: the attempts of a repeated case must all
  // observe these bytes, and the last of them writes the file.
  golden::GoldenAgreement agreement = golden::agree_on_golden_file(path, bytes);
  if (agreement.turn == golden::GoldenTurn::Refuse) golden::panic(std::move(agreement.reason), where);
  if (same) return true;
  const bool existed = old.has_value();
  if (!existed && old.error().kind() != golden::ErrorKind::NotFound) return false;
  if (existed && mode == golden::UpdateMode::New) return false;
  if (agreement.turn == golden::GoldenTurn::Hold) return true;
  if (!existed) change.clear();
  auto written = golden::write_golden_file({path, std::move(bytes), existed, std::move(change)});
  if (!written) {
    golden::panic("failed to write " + golden::project_display(path) + ": " + written.error().display(), where);
  }
  return true;
}

// The exit code file: decimal digits and one line feed; any content that trims
// to the same number already means the observed value and stays as it is.
inline bool updated_exit_code_file(std::string_view name, std::int32_t observed, const std::source_location& where) {
  if (golden::golden_update_mode() == golden::UpdateMode::Off) return false;
  const auto path = golden_dir() / path_from_utf8(std::string(name) + ".exitcode");
  const auto old = read_file(path);
  std::optional<std::int32_t> old_code;
  std::string old_shown;
  if (old) {
    const std::string lossy = golden::decode_utf8_lossy(*old);
    const std::string_view trimmed = golden::trim_unicode_whitespace(lossy);
    if (const auto parsed = parse_i32(trimmed); parsed && golden::is_valid_utf8(*old)) old_code = *parsed;
    old_shown = old_code ? std::to_string(*old_code) : golden::debug_text(trimmed);
  }
  const std::string now = std::to_string(observed);
  return updated_golden_file(path, old, old_code == observed, now + "\n", ": " + old_shown + " -> " + now, where);
}

// Standard output, byte for byte.
inline bool updated_stdout_file(std::string_view name, const std::string& observed, const std::source_location& where) {
  if (golden::golden_update_mode() == golden::UpdateMode::Off) return false;
  const auto path = golden_dir() / path_from_utf8(std::string(name) + ".stdout");
  const auto old = read_file(path);
  return updated_golden_file(path, old, old && *old == observed, observed, "", where);
}

// The check of an exit code: settled by an update, or about to compare; a
// comparison that is going to fail is kept for the difference view.
inline bool updated_exit_code(std::string_view name, std::int32_t observed, const std::source_location& where) {
  golden::observe_golden_value(
      "exit code (" + golden::project_display(golden_dir() / path_from_utf8(std::string(name) + ".exitcode")) + ")",
      std::to_string(observed));
  if (updated_exit_code_file(name, observed, where)) return true;
  if (!golden::difference_view_wanted()) return false;
  const auto path = golden_dir() / path_from_utf8(std::string(name) + ".exitcode");
  const auto file = read_utf8_text(path);
  if (!file) return false;
  const auto golden = parse_i32(golden::trim_unicode_whitespace(*file));
  if (golden && *golden != observed)
    golden::note_exit_code_difference(golden::project_display(path), *golden, observed);
  return false;
}

// The same for standard output.
inline bool updated_stdout(std::string_view name, const std::string& observed, const std::source_location& where) {
  golden::observe_golden_bytes(
      "standard output (" + golden::project_display(golden_dir() / path_from_utf8(std::string(name) + ".stdout")) + ")",
      observed);
  if (updated_stdout_file(name, observed, where)) return true;
  if (!golden::difference_view_wanted()) return false;
  const auto path = golden_dir() / path_from_utf8(std::string(name) + ".stdout");
  auto file = read_file(path);
  if (file && *file != observed)
    golden::note_output_difference(golden::project_display(path), std::move(*file), observed);
  return false;
}

}  // namespace golden_quorl
