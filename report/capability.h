// The parameterized-string language of terminal capabilities: what a capability
// string becomes for given parameters, and the bytes a terminal is then sent.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace golden {

// Expands a parameterized capability string with number parameters.
std::expected<std::string, std::string> expand_capability(std::string_view capability,
                                                          const std::vector<std::int32_t>& params);

// The bytes a terminal is sent for an expanded capability: delay marks such as
// "$<2>" or "$<5*/>" are for the sender to wait, never for the terminal to see.
std::string strip_delays(std::string_view expanded);

}  // namespace golden
