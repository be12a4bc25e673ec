// The golden exit code parser: white space trimmed, then a signed 32-bit decimal,
// checked against a parser that works on the number's digits as a whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "text/debug.h"
#include "text/utf8.h"
#include "tests/golden_support.h"

namespace {

using golden::IntErrorKind;

struct Expected {
  bool ok;
  std::int32_t value;
  IntErrorKind kind;
};

// The first problem from the left decides: a sign with nothing after it, a
// character that is no digit, or a prefix already outside the range.
Expected reference_parse(std::string_view text) {
  if (text.empty()) return {false, 0, IntErrorKind::Empty};
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty()) return {false, 0, IntErrorKind::InvalidDigit};
  }
  // The magnitude saturates far above the range, so that long inputs cannot wrap.
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {false, 0, IntErrorKind::InvalidDigit};
    magnitude = std::min<std::int64_t>(magnitude * 10 + (c - '0'), std::int64_t{1} << 40);
    if (!negative && magnitude > 2147483647) return {false, 0, IntErrorKind::PosOverflow};
    if (negative && magnitude > 2147483648) return {false, 0, IntErrorKind::NegOverflow};
  }
  return {true, static_cast<std::int32_t>(negative ? -magnitude : magnitude), IntErrorKind::Empty};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The file is read as text; content that is not UTF-8 never reaches the parser.
  if (!golden::is_valid_utf8(input)) return 0;
  const std::string_view trimmed = golden::trim_unicode_whitespace(input);
  const auto parsed = golden_quorl::parse_i32(trimmed);
  const Expected expected = reference_parse(trimmed);
  FUZZ_CHECK(parsed.has_value() == expected.ok, input, parsed ? std::to_string(*parsed) : parsed.error().debug());
  if (parsed) {
    FUZZ_CHECK(*parsed == expected.value, input, std::to_string(*parsed));
  } else {
    FUZZ_CHECK(parsed.error().kind == expected.kind, input, parsed.error().debug());
    FUZZ_CHECK(!parsed.error().display().empty(), input, parsed.error().debug());
  }
  return 0;
}
