// Number text: reading unsigned decimal numbers the way the command line and its
// variables do, and writing digits in any base.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "text/debug.h"

namespace golden {

// An optional leading "+", then one or more digits, nothing else, within 64 bits.
// Errors: Empty, InvalidDigit, PosOverflow (display texts of ParseIntError).
std::expected<std::uint64_t, ParseIntError> parse_u64(std::string_view text);

// The digits of `value` in `base` (2 to 36), without prefix or padding; letters
// are lowercase unless `upper`.
std::string digits_in_base(std::uint64_t value, int base, bool upper = false);

}  // namespace golden
