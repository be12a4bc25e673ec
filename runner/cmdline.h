// The command line: option table, scanner, checks and usage text.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "runner/options.h"

namespace golden {

struct HelpShown {};
struct CommandLineError {
  std::string message;  // without the "error: " prefix
};
using ParseOutcome = std::variant<HelpShown, CommandLineError, RunOptions>;

// `arguments` holds the program path first. Writes to standard output only for
// --help and the --logfile warning.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments);

std::string usage_text(const std::string& program_name);

}  // namespace golden
