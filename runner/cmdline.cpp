/*
 * Turns the runner's arguments and settings into run options, a usage text or an error text. The
 * work has two stages: scan_arguments matches the arguments against the option table and collects
 * raw texts in a Scan, then build_options passes that Scan through a chain of readers, each
 * filling its part of one RunOptions. A reader that refuses its input ends the chain, and its text
 * becomes the error. Help is answered between the stages. The usage text is laid out from the same
 * table, so an option is described and recognised from a single row.
 */
#include "runner/cmdline.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include "runner/report_forms.h"
#include "runner/settings.h"
#include "runner/variables.h"
#include "runner/failure.h"
#include "text/number.h"
#include "text/path.h"
#include "text/utf8.h"

namespace golden {

namespace {

// Value and Repeatable are read in the same way. They differ only in the check at the end of the
// scan, which lets a Repeatable option occur more than once.
enum class ArgKind { Flag, Value, Repeatable };

// Positions in the option table. The order is the order of the usage rows and of
// the "given more than once" check; the hidden alias comes last.
enum Opt : std::size_t {
  kIncludeIgnored,
  kIgnored,
  kForceRunInProcess,
  kExcludeShouldPanic,
  kTest,
  kBench,
  kList,
  kFailFast,
  kHelp,
  kLogfile,
  kNoCapture,
  kTestThreads,
  kSkip,
  kQuiet,
  kExact,
  kColor,
  kFormat,
  kShowOutput,
  kUnstable,
  kReportTime,
  kEnsureTime,
  kShuffle,
  kShuffleSeed,
  kNoCaptureAlias,
  // Sizes both the option table and Scan::given, so it must stay last. A new enumerator without
  // its row would still compile: the rows after it would shift against their positions, and an
  // entry with empty names would fill the end.
  kOptionCount,
};

// Names are stored without their dashes. The hint is printed only for options that take a value.
struct OptionEntry {
  std::string_view short_name;  // one character, or empty
  std::string_view long_name;   // empty for -Z
  ArgKind kind;
  std::string_view hint;
  // One paragraph per line, lines after the first indented; the usage text
  // collapses white space and wraps each line on its own.
  std::string_view description;
  // False keeps an option accepted on the command line but out of the usage text, as for
  // nocapture.
  bool in_usage = true;
};

// Rows must follow the order of Opt, because the lookups turn the index of a matching row straight
// into an enumerator. Two swapped rows would make one option act as the other.
constexpr std::array<OptionEntry, kOptionCount> kOptions{{
    {"", "include-ignored", ArgKind::Flag, "", "Run ignored and not ignored tests"},
    {"", "ignored", ArgKind::Flag, "", "Run only ignored tests"},
    {"", "force-run-in-process", ArgKind::Flag, "",
     "Forces tests to run inside the runner's process when the program is built to abort "
     "on a crash instead of unwinding"},
    {"", "exclude-should-panic", ArgKind::Flag, "", "Excludes tests marked as should_panic"},
    {"", "test", ArgKind::Flag, "", "Run tests and not benchmarks"},
    {"", "bench", ArgKind::Flag, "", "Run benchmarks instead of tests"},
    {"", "list", ArgKind::Flag, "", "List all tests and benchmarks"},
    {"", "fail-fast", ArgKind::Flag, "", "Don't start new tests after the first failure"},
    {"h", "help", ArgKind::Flag, "", "Display this message"},
    {"", "logfile", ArgKind::Value, "PATH", "Write logs to the specified file (deprecated)"},
    {"", "no-capture", ArgKind::Flag, "", "don't capture stdout/stderr of each task, allow printing directly"},
    {"", "test-threads", ArgKind::Value, "n_threads", "Number of threads used for running tests in parallel"},
    {"", "skip", ArgKind::Repeatable, "FILTER",
     "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    {"q", "quiet", ArgKind::Flag, "", "Display one character per test instead of one line. Alias to --format=terse"},
    {"", "exact", ArgKind::Flag, "", "Exactly match filters rather than by substring"},
    {"", "color", ArgKind::Value, "auto|always|never",
     "Configure coloring of output:\n"
     "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
     "            always = always colorize output;\n"
     "            never  = never colorize output;"},
    // The hint ("pretty|terse|json|junit") and a line for each form after this
    // description come from the table of report forms (runner/report_forms.h):
    // a new form is named here and in the errors of --format once its row is
    // there. usage_text puts them in; every other row is the text as it stands.
    {"", "format", ArgKind::Value, "", "Configure formatting of output:"},
    {"", "show-output", ArgKind::Flag, "", "Show captured stdout of successful tests"},
    {"Z", "", ArgKind::Value, "unstable-options",
     "Enable the flags that only unstable builds accept:\n"
     "            unstable-options = Allow use of experimental features"},
    {"", "report-time", ArgKind::Flag, "",
     "Show execution time of each test.\n"
     "\n"
     "            The times are coloured by warn and critical thresholds taken from "
     "GOLDEN_TIME_UNIT (unit tests), GOLDEN_TIME_INTEGRATION (integration tests) and "
     "GOLDEN_TIME_DOC (doc tests), each set as `VARIABLE=WARN_TIME,CRITICAL_TIME` with "
     "durations in milliseconds: `500,2000` makes the warn time 0.5 seconds and the "
     "critical time 2 seconds.\n"
     "\n"
     "            Not available for --format=terse"},
    {"", "ensure-time", ArgKind::Flag, "",
     "Treat excess of the test execution time limit as error.\n"
     "\n"
     "            The limits come from the same variables GOLDEN_TIME_UNIT, "
     "GOLDEN_TIME_INTEGRATION and GOLDEN_TIME_DOC, each set as "
     "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
     "\n"
     "            `CRITICAL_TIME` is the limit a test should not exceed."},
    {"", "shuffle", ArgKind::Flag, "", "Run tests in random order"},
    {"", "shuffle-seed", ArgKind::Value, "SEED",
     "Run tests in random order; seed the random number generator with SEED"},
    {"", "nocapture", ArgKind::Flag, "", "Deprecated, use `--no-capture`", false},
}};

// Appended as it stands, without wrapping, so its line breaks are final. Together with the newline
// that usage_text adds after the last row, the two at its start leave two blank lines.
constexpr std::string_view kClosingText =
    "\n\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    TC(name) { ... }    - Declares a test: a function that takes no\n"
    "                          arguments and is run as a test case.\n"
    "    BENCH(name, timer) { ... }\n"
    "                        - Declares a benchmark: a function that takes the\n"
    "                          runner's timing object `golden::Bencher& timer`.\n"
    "    TC_SHOULD_PANIC(name) { ... }\n"
    "    TC_SHOULD_PANIC_WITH(name, \"text\") { ... }\n"
    "                        - Declares a test that passes only if its code fails\n"
    "                          (a failed check included). With a text, the failure\n"
    "                          message must also contain that text.\n"
    "    TC_IGNORE(name) { ... }\n"
    "    TC_IGNORE_WITH(name, \"reason\") { ... }\n"
    "                        - Declares a test that is skipped in normal runs and\n"
    "                          reported as ignored; --ignored or --include-ignored\n"
    "                          runs it.\n";

// Descriptions start after 24 characters and run for at most 54 more, so a wrapped row stays
// within 78 unless a single word is longer.
constexpr std::size_t kHintColumn = 24;
constexpr std::size_t kDescriptionWidth = 54;

// A fixed set of ASCII blanks. Unlike std::isspace it doesn't depend on the locale and takes
// negative char values, so the bytes of a multi-byte character are not mistaken for blanks.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and must not outlive it. Text made only of blanks
// gives an empty view.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The description laid into pieces of at most 54 characters, line by line.
std::vector<std::string> description_pieces(std::string_view description) {
  std::vector<std::string> pieces;
  std::string_view rest = trim(description);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The test for npos is needed because npos + 1 wraps to 0: the last line would be taken again
    // and again, and the loop would not end.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    std::string piece;
    std::size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && is_space(line[pos])) ++pos;
      const std::size_t start = pos;
      while (pos < line.size() && !is_space(line[pos])) ++pos;
      // Only blanks were left on the line, so there is no word to add.
      if (start == pos) break;
      const std::string_view word = line.substr(start, pos - start);
      // The first word of a piece is taken whatever its length, so a word of more than 54
      // characters stands on a line of its own instead of being cut.
      if (piece.empty()) {
        piece = word;
      } else if (piece.size() + 1 + word.size() <= kDescriptionWidth) {
        // The 1 in the test is for this blank. A piece of 50 with a word of 3 makes 54 and still
        // fits; a word of 4 makes 55 and starts the next piece.
        piece += ' ';
        piece += word;
      } else {
        pieces.push_back(std::move(piece));
        piece = word;
      }
    }
    // Closing the piece here makes the next source line start a new one. An empty source line
    // yields no piece, so blank lines in a description don't reach the usage text.
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::string usage_row(const OptionEntry& option, std::string_view hint, std::string_view description) {
  std::string row = "    ";
  if (!option.short_name.empty()) {
    row += '-';
    row += option.short_name;
    row += option.long_name.empty() ? " " : ", ";
  } else {
    // Four blanks take the place of a short name such as "-h, ", so that the long names line up.
    row += "    ";
  }
  if (!option.long_name.empty()) {
    row += "--";
    row += option.long_name;
    row += ' ';
  }
  if (option.kind != ArgKind::Flag) row += hint;
  // "    -h, --help " has 15 characters and is filled up to 24. "        --include-ignored " has
  // 26, so its description begins on the next line at the same column. A row of exactly 24 also
  // breaks.
  if (row.size() < kHintColumn) {
    row.append(kHintColumn - row.size(), ' ');
  } else {
    row += '\n';
    row.append(kHintColumn, ' ');
  }
  const std::string separator = "\n" + std::string(kHintColumn, ' ');
  bool first = true;
  for (const std::string& piece : description_pieces(description)) {
    if (!first) row += separator;
    row += piece;
    first = false;
  }
  return row;
}

// What a complete scan found: the values of each option, one entry per occurrence
// (an empty text for a flag), and the free arguments.
struct Scan {
  std::array<std::vector<std::string>, kOptionCount> given;
  std::vector<std::string> free;

  // Presence is the number of entries, not their text: a flag records an empty text and still
  // counts as given.
  bool has(Opt option) const { return !given[option].empty(); }
  // Points into the Scan, so it is valid only while the Scan lives. After a successful scan a
  // Value option has at most one entry, so the first is the only one.
  const std::string* value(Opt option) const { return given[option].empty() ? nullptr : &given[option].front(); }
};

std::optional<Opt> find_long(std::string_view name) {
  // The -Z row has an empty long name. Without this test "--=x", whose name part is empty, would
  // match it and be taken for -Z.
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].long_name == name) return static_cast<Opt>(i);
  }
  return std::nullopt;
}

std::optional<Opt> find_short(std::string_view name) {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (!kOptions[i].short_name.empty() && kOptions[i].short_name == name) return static_cast<Opt>(i);
  }
  return std::nullopt;
}

std::string unrecognized(std::string_view name) { return "Unrecognized option: '" + std::string(name) + "'"; }

std::expected<Scan, std::string> scan_arguments(const std::vector<std::string>& arguments) {
  Scan scan;
  // Index 0 is the program name. From here on i is the next unread argument, and record moves it
  // too when an option takes the following argument as its value.
  std::size_t i = 1;
  // Records one occurrence of `option` written as `name`; a value-taking option
  // takes `attached`, else the next argument.
  auto record = [&](Opt option, std::string_view name,
                    std::optional<std::string> attached) -> std::expected<void, std::string> {
    switch (kOptions[option].kind) {
      case ArgKind::Flag:
        // An attached text counts even when it is empty, so "--list=" is refused just like
        // "--list=x".
        if (attached) return std::unexpected("Option '" + std::string(name) + "' does not take an argument");
        scan.given[option].emplace_back();
        return {};
      case ArgKind::Value:
      case ArgKind::Repeatable:
        if (attached) {
          scan.given[option].push_back(std::move(*attached));
        } else if (i < arguments.size()) {
          // The next argument is taken whatever it looks like: in "--skip --exact" the text
          // "--exact" becomes the value of skip and the exact flag is not set.
          scan.given[option].push_back(arguments[i++]);
        } else {
          return std::unexpected("Argument to option '" + std::string(name) + "' missing");
        }
        return {};
    }
    return {};
  };

  while (i < arguments.size()) {
    const std::string& argument = arguments[i++];
    // An empty argument and a single "-" are too short to be options and count as filters.
    if (argument.size() < 2 || argument[0] != '-') {
      scan.free.push_back(argument);
      continue;
    }
    // Everything after "--" is free, dashes or not, so "-- --list" filters by the text "--list".
    if (argument == "--") {
      while (i < arguments.size()) scan.free.push_back(arguments[i++]);
      break;
    }
    if (argument[1] == '-') {
      const std::string_view body = std::string_view(argument).substr(2);
      // Only the first equals sign separates name and value: "--skip=a=b" gives skip the value
      // "a=b".
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      std::optional<std::string> attached;
      if (equals != std::string_view::npos) attached = std::string(body.substr(equals + 1));
      const std::optional<Opt> option = find_long(name);
      if (!option) return std::unexpected(unrecognized(name));
      if (auto recorded = record(*option, name, std::move(attached)); !recorded) {
        return std::unexpected(recorded.error());
      }
      continue;
    }
    // A group of short options.
    std::size_t pos = 1;
    // Flags can share one dash, and the first option that takes a value ends the group. "-qZ
    // unstable-options" sets quiet and gives Z the next argument; "-Zunstable-options" takes the
    // rest of its own argument.
    while (pos < argument.size()) {
      // Steps by whole UTF-8 characters so that an unknown one is quoted complete in the error.
      // The minimum keeps a sequence cut off at the end of the argument from reaching past it.
      const std::size_t length =
          std::min(utf8_sequence_length(static_cast<unsigned char>(argument[pos])), argument.size() - pos);
      const std::string_view name = std::string_view(argument).substr(pos, length);
      pos += length;
      const std::optional<Opt> option = find_short(name);
      if (!option) return std::unexpected(unrecognized(name));
      // Flags don't go through record here, because the characters after them are further options,
      // not an attached value.
      if (kOptions[*option].kind == ArgKind::Flag) {
        scan.given[*option].emplace_back();
        continue;
      }
      std::optional<std::string> attached;
      // The rest is taken as it is, an equals sign included: "-Z=x" gives the value "=x".
      if (pos < argument.size()) attached = argument.substr(pos);
      if (auto recorded = record(*option, name, std::move(attached)); !recorded) {
        return std::unexpected(recorded.error());
      }
      break;
    }
  }

  // Runs after the whole scan, so an unknown option anywhere is reported before a repeated one.
  // Short and long forms share an entry, so "-q --quiet" counts as quiet given twice, while
  // --no-capture and --nocapture have separate entries and may be combined.
  for (std::size_t option = 0; option < kOptionCount; ++option) {
    const OptionEntry& entry = kOptions[option];
    if (entry.kind != ArgKind::Repeatable && scan.given[option].size() > 1) {
      const std::string_view name = entry.long_name.empty() ? entry.short_name : entry.long_name;
      return std::unexpected("Option '" + std::string(name) + "' given more than once");
    }
  }
  return scan;
}

// A set variable with valid text; invalid text counts as unset.
std::optional<std::string> variable(const RunnerSettings& from, RunnerVariable name) { return from[name].text(); }

std::string unstable_refusal(std::string_view name, std::string_view what) {
  return "The \"" + std::string(name) + "\" " + std::string(what) + " is only accepted with -Z unstable-options";
}

// Each step below reads one group of options into `options`, or gives the
// refusal that ends the command line; build_options runs them in the order
// their refusals take precedence.
using Step = std::expected<void, std::string>;

// -Z unstable-options, which only an unstable build accepts; true when given.
std::expected<bool, std::string> unstable_mode(const Scan& scan, const RunnerSettings& settings) {
  const std::string* value = scan.value(kUnstable);
  // Without -Z the mode is off, even if the variable that permits it is set.
  if (value == nullptr) return false;
  // Only the presence of the variable matters, not its text. It is tested before the value of -Z,
  // so without it any -Z gets this refusal.
  if (!settings[kUnstableVariable].present()) {
    return std::unexpected(std::string("the option `Z` is only accepted on unstable builds (set ") + kUnstableVariable +
                           " to allow it)");
  }
  if (*value != "unstable-options") return std::unexpected(std::string("Unrecognized option to `Z`"));
  return true;
}

Step read_unstable_flags(const Scan& scan, const RunnerSettings& settings, bool unstable, RunOptions& options) {
  // The refusal names the first match in this list, not the first on the command line:
  // "--ensure-time --fail-fast" without -Z complains about fail-fast.
  for (const Opt flag : {kForceRunInProcess, kExcludeShouldPanic, kFailFast, kReportTime, kEnsureTime}) {
    if (scan.has(flag) && !unstable) return std::unexpected(unstable_refusal(kOptions[flag].long_name, "flag"));
  }
  options.force_run_in_process = scan.has(kForceRunInProcess);
  options.exclude_should_panic = scan.has(kExcludeShouldPanic);
  options.fail_fast = scan.has(kFailFast);

  // Either flag turns timing on, and only --ensure-time makes an excess an error. Where
  // thresholds_from_env gives nothing, the default of TimeOptions stays.
  if (scan.has(kReportTime) || scan.has(kEnsureTime)) {
    TimeOptions time;
    time.error_on_excess = scan.has(kEnsureTime);
    if (auto unit = thresholds_from_env(kTimeUnitVariable, settings)) time.unit = *unit;
    if (auto integration = thresholds_from_env(kTimeIntegrationVariable, settings)) time.integration = *integration;
    if (auto doc = thresholds_from_env(kTimeDocVariable, settings)) time.doc = *doc;
    options.time_options = time;
  }
  return {};
}

// --shuffle and --shuffle-seed, or their variables on an unstable build.
Step read_shuffle(const Scan& scan, const RunnerSettings& settings, bool unstable, RunOptions& options) {
  if (scan.has(kShuffle)) {
    if (!unstable) return std::unexpected(unstable_refusal("shuffle", "flag"));
    options.shuffle = true;
  } else if (unstable) {
    const std::optional<std::string> value = variable(settings, kShuffleVariable);
    // Any valid text other than "0" turns shuffling on, even "false". Outside unstable mode the
    // variable is ignored without an error.
    options.shuffle = value && *value != "0";
  }

  // The option wins over the variable, which is then not read at all, so a broken variable does no
  // harm beside a given seed. Only shuffle_seed is set here; options.shuffle stays as it is.
  if (const std::string* value = scan.value(kShuffleSeed)) {
    if (!unstable) return std::unexpected(unstable_refusal("shuffle-seed", "option"));
    const auto seed = parse_u64(*value);
    if (!seed) {
      return std::unexpected("argument for --shuffle-seed must be a number (error: " + seed.error().display() + ")");
    }
    options.shuffle_seed = *seed;
  } else if (unstable) {
    if (const std::optional<std::string> value = variable(settings, kShuffleSeedVariable)) {
      const auto seed = parse_u64(*value);
      // A broken variable is a fault of the environment the runner was started in,
      // not of the command line: it ends the runner's own thread.
      if (!seed) {
        panic(std::string(kShuffleSeedVariable) + " is `" + *value + "`, should be a number.",
              std::source_location::current());
      }
      options.shuffle_seed = *seed;
    }
  }
  return {};
}

// Which cases run: ignored ones, exact names, skips, benchmarks, the filters;
// and --list and --logfile, read alongside.
Step read_selection(const Scan& scan, RunOptions& options) {
  if (scan.has(kIncludeIgnored)) options.ignored_mode = IgnoredMode::Include;
  options.exact = scan.has(kExact);
  options.list = scan.has(kList);
  options.skip = scan.given[kSkip];
  options.run_benchmarks = scan.has(kBench);
  // Plain cases drop out only for --bench alone. "--bench --test" runs both kinds, and --test
  // alone changes nothing.
  options.run_plain_cases = !scan.has(kBench) || scan.has(kTest);

  if (const std::string* path = scan.value(kLogfile)) options.logfile = path_from_utf8(*path);

  if (scan.has(kIncludeIgnored) && scan.has(kIgnored)) {
    return std::unexpected(std::string("the options --include-ignored and --ignored are mutually exclusive"));
  }
  // Set only once the conflict is ruled out; otherwise it would silently replace the Include
  // chosen above.
  if (scan.has(kIgnored)) options.ignored_mode = IgnoredMode::Only;

  options.filters = scan.free;
  return {};
}

void read_capture(const Scan& scan, const RunnerSettings& settings, RunOptions& options) {
  if (scan.has(kNoCapture) || scan.has(kNoCaptureAlias)) {
    options.no_capture = true;
  } else {
    // Unlike the shuffle variables, this one is read without unstable mode. A flag on the command
    // line takes precedence, so "0" here cannot undo --no-capture.
    const std::optional<std::string> value = variable(settings, kNoCaptureVariable);
    options.no_capture = value && *value != "0";
  }
}

Step read_test_threads(const Scan& scan, RunOptions& options) {
  if (const std::string* value = scan.value(kTestThreads)) {
    const auto threads = parse_u64(*value);
    if (!threads) {
      return std::unexpected("argument for --test-threads must be a number > 0 (error: " + threads.error().display() +
                             ")");
    }
    // Zero gets a message of its own because it is a number, only not a usable one. Without the
    // option, test_threads keeps its default.
    if (*threads == 0) return std::unexpected(std::string("argument for --test-threads must not be 0"));
    options.test_threads = *threads;
  }
  return {};
}

Step read_color(const Scan& scan, RunOptions& options) {
  if (const std::string* value = scan.value(kColor)) {
    // The comparison is exact, so "Always" is refused and quoted in the error.
    if (*value == "auto") {
      options.color = ColorChoice::Auto;
    } else if (*value == "always") {
      options.color = ColorChoice::Always;
    } else if (*value == "never") {
      options.color = ColorChoice::Never;
    } else {
      return std::unexpected("argument for --color must be auto, always, or never (was " + *value + ")");
    }
  }
  return {};
}

// --format, or terse for --quiet and pretty otherwise.
Step read_format(const Scan& scan, bool unstable, RunOptions& options) {
  if (const std::string* value = scan.value(kFormat)) {
    // The lookup and the names in the error use the table of report forms. An unknown name is
    // refused before the unstable test, which needs a row to look at.
    const ReportForm* form = report_form_named(*value);
    if (form == nullptr) {
      return std::unexpected("argument for --format must be " + report_form_names() + " (was " + *value + ")");
    }
    if (form->needs_unstable && !unstable) return std::unexpected(unstable_refusal(*value, "format"));
    options.format = form->format;
  } else {
    // Quiet matters only without --format: "--quiet --format=pretty" gives the pretty form.
    options.format = scan.has(kQuiet) ? ReportFormat::Terse : ReportFormat::Pretty;
  }
  return {};
}

std::expected<RunOptions, std::string> build_options(const Scan& scan, const RunnerSettings& settings) {
  // Comes first because several readers below need to know the mode.
  const std::expected<bool, std::string> unstable = unstable_mode(scan, settings);
  if (!unstable) return std::unexpected(unstable.error());

  RunOptions options;
  // The first refusal returns at once, so only one fault is reported: "--color=blue
  // --test-threads=0" complains about the threads, whatever the order of the arguments.
  if (Step done = read_unstable_flags(scan, settings, *unstable, options); !done) return std::unexpected(done.error());
  if (Step done = read_shuffle(scan, settings, *unstable, options); !done) return std::unexpected(done.error());
  if (Step done = read_selection(scan, options); !done) return std::unexpected(done.error());
  read_capture(scan, settings, options);
  if (Step done = read_test_threads(scan, options); !done) return std::unexpected(done.error());
  if (Step done = read_color(scan, options); !done) return std::unexpected(done.error());
  if (Step done = read_format(scan, *unstable, options); !done) return std::unexpected(done.error());
  options.show_output = scan.has(kShowOutput);
  return options;
}

}  // namespace

// The --format row's hint: the forms' names.
std::string report_forms_hint() {
  std::string hint;
  for (const ReportForm& form : kReportForms) {
    if (!hint.empty()) hint += '|';
    hint += form.name;
  }
  return hint;
}

// The --format row's description, with a line for each form after its own.
std::string report_forms_description(std::string_view description) {
  std::string text(description);
  for (std::size_t i = 0; i < kReportForms.size(); ++i) {
    // The newline makes each form a line of its own for description_pieces, which would otherwise
    // run the forms together into one wrapped paragraph.
    text += "\n";
    text += kReportForms[i].name;
    text += " = ";
    text += kReportForms[i].description;
    if (i + 1 < kReportForms.size()) text += ';';
  }
  return text;
}

std::string usage_text(const std::string& program_name) {
  std::string text = "Usage: " + program_name + " [OPTIONS] [FILTERS...]";
  text += "\n\nOptions:\n";
  bool first = true;
  for (std::size_t index = 0; index < kOptionCount; ++index) {
    const OptionEntry& option = kOptions[index];
    if (!option.in_usage) continue;
    // The newline goes before each row but the first, after the in_usage test, so a row left out
    // leaves no blank line.
    if (!first) text += '\n';
    if (index == kFormat) {
      text += usage_row(option, report_forms_hint(), report_forms_description(option.description));
    } else {
      text += usage_row(option, option.hint, option.description);
    }
    first = false;
  }
  text += '\n';
  text += kClosingText;
  return text;
}

ParseOutcome parse_command_line(const std::vector<std::string>& arguments, const RunnerSettings& settings) {
  auto scan = scan_arguments(arguments);
  if (!scan) return CommandLineError{std::move(scan.error())};

  // Tested before the values are interpreted: "--help --color=blue" still prints the usage, while
  // "--help" with an unknown option ends in the scan error above.
  if (scan->has(kHelp)) {
    // The argument list may be empty, in which case "..." stands for the program name.
    const std::string program = arguments.empty() ? std::string("...") : arguments.front();
    return HelpAsked{usage_text(program)};
  }

  auto options = build_options(*scan, settings);
  if (!options) return CommandLineError{std::move(options.error())};
  return std::move(*options);
}

}  // namespace golden
