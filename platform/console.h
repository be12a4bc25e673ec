// The Windows console's text attributes; POSIX has no console and reports failure.
#pragma once

#include <cstdint>
#include <optional>

namespace golden {

// Whether standard output may be a console whose text attributes carry colour
// (Windows); elsewhere colour comes only from terminal escape sequences.
bool platform_has_console();

// Attributes of the console behind standard output, when it is one.
std::optional<std::uint16_t> console_text_attributes();
// Sets them on the console behind standard output; the result is ignored by callers.
bool set_console_text_attributes(std::uint16_t attributes);

}  // namespace golden
