#include "report/text_format.h"

#include <charconv>
#include <string_view>

namespace golden {

namespace {

// Fixed notation with `decimals` digits after the point, correctly rounded from
// the exact binary value (to_chars does not go through the C library's printf,
// whose rounding differs between platforms).
std::string fixed_text(double value, int decimals) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

// "d.ddde±x" or "de±x" from to_chars, rewritten without the exponent: the same
// significant digits, moved by the exponent and padded with zeros.
std::string expand_exponent(std::string_view text) {
  std::string sign;
  if (!text.empty() && text.front() == '-') {
    sign = "-";
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

  std::string digits;
  int point = 0;  // digits before the decimal point in `digits`
  bool seen_point = false;
  for (const char c : mantissa) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    digits += c;
    if (!seen_point) ++point;
  }
  point += exponent;

  std::string out = sign;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

double duration_seconds(std::chrono::nanoseconds duration) {
  const auto count = duration.count();
  const auto whole = count / 1'000'000'000;
  const auto nanos = count % 1'000'000'000;
  return static_cast<double>(whole) + static_cast<double>(nanos) / 1'000'000'000.0;
}

std::string case_time_text(std::chrono::nanoseconds duration) {
  return fixed_text(duration_seconds(duration), 3) + "s";
}

std::string run_time_text(std::chrono::nanoseconds duration) { return fixed_text(duration_seconds(duration), 2) + "s"; }

std::string shortest_double(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  // Infinities and NaN have no exponent and no digits to move.
  if (text.find('e') == std::string_view::npos) return std::string(text);
  return expand_exponent(text);
}

}  // namespace golden
