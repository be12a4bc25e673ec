// Reading unsigned decimal numbers the way the command line and its variables do.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "text/debug.h"

namespace golden {

// An optional leading "+", then one or more digits, nothing else, within 64 bits.
// Errors: Empty, InvalidDigit, PosOverflow (display texts of ParseIntError).
std::expected<std::uint64_t, ParseIntError> parse_u64(std::string_view text);

}  // namespace golden
