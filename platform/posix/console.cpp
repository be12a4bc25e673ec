#include "platform/console.h"

namespace golden {

// Terminals on POSIX take escape sequences; there is no console to ask.
std::optional<std::uint16_t> console_text_attributes() { return std::nullopt; }

bool set_console_text_attributes(std::uint16_t) { return false; }

bool enable_console_escape_sequences() { return false; }

void restore_console() noexcept {}

bool platform_has_console() { return false; }

}  // namespace golden
