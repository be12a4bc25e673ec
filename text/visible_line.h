// One line of bytes as a person at a terminal can read it: no byte may hide or
// act on the terminal. The notation is the one of text/visible_diff.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace golden {

// One line's bytes (no line feed) in the notation, windowed to `width` display
// columns around byte `focus`.
std::string visible_line(std::string_view line, std::size_t focus, std::size_t width);

// "1 byte", "3 bytes": the count and the word for one or for many.
std::string count_text(std::size_t count, std::string_view one, std::string_view many);

}  // namespace golden
