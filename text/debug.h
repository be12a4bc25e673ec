// Debug forms of the values that failure messages show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace golden {

// "text" in double quotes with \" \\ \n \r \t \0 and \u{hex} escapes for
// characters that are not printable; the input is UTF-8.
std::string debug_text(std::string_view text);
// [78, 111, 10]
std::string debug_bytes(std::string_view bytes);

enum class IntErrorKind { Empty, InvalidDigit, PosOverflow, NegOverflow, Zero };

struct ParseIntError {
  IntErrorKind kind;
  std::string debug() const;    // ParseIntError { kind: InvalidDigit }
  std::string display() const;  // invalid digit found in string
};

std::string_view int_error_kind_name(IntErrorKind kind);

// Debug forms used by the check macros.
inline std::string debug_form(std::int64_t value) { return std::to_string(value); }
inline std::string debug_form(std::uint64_t value) { return std::to_string(value); }
inline std::string debug_form(int value) { return std::to_string(value); }
inline std::string debug_form(unsigned value) { return std::to_string(value); }
inline std::string debug_form(bool value) { return value ? "true" : "false"; }
inline std::string debug_form(std::string_view text) { return debug_text(text); }
inline std::string debug_form(const char* text) { return debug_text(text); }
inline std::string debug_form(const std::string& text) { return debug_text(text); }
inline std::string debug_form(const ParseIntError& error) { return error.debug(); }

// A byte sequence compared as bytes (the captured standard output).
struct Bytes {
  std::string_view data;
  friend bool operator==(Bytes a, Bytes b) { return a.data == b.data; }
};
inline std::string debug_form(Bytes bytes) { return debug_bytes(bytes.data); }

}  // namespace golden
