// The command line: option table, scanner, checks and usage text.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/options.h"
#include "runner/settings.h"

namespace golden {

struct HelpAsked {
  std::string usage;  // the usage text, to be shown on standard output
};
struct CommandLineError {
  std::string message;  // without the "error: " prefix
};
using ParseOutcome = std::variant<HelpAsked, CommandLineError, RunOptions>;

// What a run with `--logfile` shows on standard output before anything else, with
// no line end: whatever comes next continues the line.
inline constexpr std::string_view kLogfileWarning = "warning: `--logfile` is deprecated";

// `arguments` holds the program path first; the variables the command line
// consults come from `settings`. Writes nothing: the caller shows the usage text,
// and the --logfile warning when the options name a log file.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments, const RunnerSettings& settings);

std::string usage_text(const std::string& program_name);

}  // namespace golden
