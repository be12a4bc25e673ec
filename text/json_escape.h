// Escaping text for the inside of a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace golden {

// What stands for `byte` inside a JSON string: the quote, the backslash and the
// controls (0x7F included) as escapes ("\n", "\u001b"); empty for a byte that
// stands for itself.
std::string_view json_escape_sequence(unsigned char byte);

// The text escaped byte by byte; bytes of 0x80 and above pass unchanged, so
// valid UTF-8 stays valid. Ordinary text comes back as it is.
std::string json_escape(std::string_view text);

}  // namespace golden
