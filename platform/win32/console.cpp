#include "platform/console.h"

#include <windows.h>

namespace golden {

std::optional<std::uint16_t> console_text_attributes() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  return static_cast<std::uint16_t>(info.wAttributes);
}

bool set_console_text_attributes(std::uint16_t attributes) {
  return SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attributes) != 0;
}

bool platform_has_console() { return true; }

}  // namespace golden
