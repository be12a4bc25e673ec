/*
 * Reads and changes the mode and text attributes of the console behind standard output through
 * four small Win32 wrappers. Both setters and the restore go through one shared `changes` object,
 * which is handed those wrappers; reading the attributes calls its wrapper directly.
 */
#include "platform/console.h"

#include <windows.h>

namespace golden {

namespace {

HANDLE output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// Fails when standard output is redirected to a file or pipe, as GetConsoleMode accepts only
// console handles; `mode` then keeps its old value.
bool get_mode(std::uint32_t& mode) {
  DWORD value = 0;
  if (!GetConsoleMode(output(), &value)) return false;
  mode = value;
  return true;
}

bool set_mode(std::uint32_t mode) { return SetConsoleMode(output(), mode) != 0; }

bool get_attributes(std::uint16_t& attributes) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output(), &info)) return false;
  attributes = static_cast<std::uint16_t>(info.wAttributes);
  return true;
}

bool set_attributes(std::uint16_t attributes) { return SetConsoleTextAttribute(output(), attributes) != 0; }

// Constant-initialised, so that the interrupt handler finds it whenever it runs.
constinit ConsoleChanges changes({get_mode, set_mode, get_attributes, set_attributes});

}  // namespace

std::optional<std::uint16_t> console_text_attributes() {
  std::uint16_t attributes = 0;
  if (!get_attributes(attributes)) return std::nullopt;
  return attributes;
}

bool set_console_text_attributes(std::uint16_t attributes) { return changes.set_attributes(attributes); }

bool enable_console_escape_sequences() { return changes.enable_mode(ENABLE_VIRTUAL_TERMINAL_PROCESSING); }

void restore_console() noexcept { changes.restore(); }

bool platform_has_console() { return true; }

}  // namespace golden
