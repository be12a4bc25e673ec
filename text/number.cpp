#include "text/number.h"

#include <array>
#include <cctype>
#include <charconv>
#include <limits>

namespace golden {

std::expected<std::uint64_t, ParseIntError> parse_u64(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseIntError{IntErrorKind::Empty});
  std::string_view digits = text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    // A sign with nothing after it is a bad digit, not an empty number.
    if (digits.empty()) return std::unexpected(ParseIntError{IntErrorKind::InvalidDigit});
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  // Characters are judged in order, so "99999999999999999999x" overflows before
  // the bad character is reached.
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(ParseIntError{IntErrorKind::InvalidDigit});
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::unexpected(ParseIntError{IntErrorKind::PosOverflow});
    value = value * 10 + digit;
  }
  return value;
}

std::string digits_in_base(std::uint64_t value, int base, bool upper) {
  std::array<char, 64> buffer;
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, base).ptr;
  std::string digits(buffer.data(), end);
  if (upper) {
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits;
}

}  // namespace golden
