// UTF-8 handling shared by the cases and the reports.
#pragma once

#include <string>
#include <string_view>

namespace golden {

bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8, replacing each maximal invalid subpart by U+FFFD (the Unicode
// Standard's substitution of maximal subparts); valid text comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace golden
