#include "platform/win32_quote.h"

namespace golden {

namespace {

bool needs_quotes(std::string_view argument) {
  if (argument.empty()) return true;
  return argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
  if (!needs_quotes(argument)) return std::string(argument);

  std::string quoted;
  quoted.reserve(argument.size() + 2);
  quoted += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Every backslash before a quote escapes something, so the run doubles and
      // one more escapes the quote itself.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      // Backslashes not followed by a quote are taken literally by the parser.
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote would otherwise be escaped by a trailing run.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string quote_windows_program(std::string_view program) {
  std::string quoted;
  quoted.reserve(program.size() + 2);
  quoted += '"';
  quoted += program;
  quoted += '"';
  return quoted;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = quote_windows_program(program);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

}  // namespace golden
