// Windows command lines: a child's C runtime splits its command line back into
// arguments, so each argument is written so that the split gives it back unchanged.
// Pure text work, so it builds and is tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace golden {

// One argument as it must stand in a command line for the Microsoft C runtime's
// parser: unchanged when it holds no blank, tab, line feed, vertical tab or quote
// and is not empty; otherwise in double quotes, with each quote written as \" and
// the backslashes that precede a quote (or the closing quote) doubled.
std::string quote_windows_argument(std::string_view argument);

// The program's own slot: the runtime reads argv[0] without escapes, up to the
// closing quote, so it is always quoted and must not hold a quote itself.
std::string quote_windows_program(std::string_view program);

// The whole command line: the quoted program, then each quoted argument, separated
// by one blank.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace golden
