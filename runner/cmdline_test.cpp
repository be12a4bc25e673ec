/*
 * Checks parse_command_line and usage_text by direct calls. Tables of argument lists and variable
 * changes go through parse(), which sets the environment, captures standard output and returns the
 * outcome beside whatever was written; the tests then pick the variant alternative they expect and
 * compare its contents. Rows for refusals and help requests come from test_support, while the
 * accepted command lines are spelled out here. A failing row is named by describe(), so that one
 * loop can serve many command lines. The usage text is compared whole first and then probed for
 * its layout rules.
 */
#include "runner/cmdline.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runner/failure.h"
#include "runner/settings.h"
#include "testing/command_lines.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"
#include "testing/usage_text.h"
#include "text/path.h"

namespace golden {
namespace {

using Env = test_support::EnvChanges;
using test_support::runner_env;

// The variable alone is not enough to turn unstable options on: rows that use it also pass `-Z
// unstable-options`, and a row further down with just the variable shows shuffling staying off.
const Env kUnstable = {{kUnstableVariable, "1"}};

// The parser expects the program path in front, so it is inserted here and the rows list just what
// follows it. The help test relies on this same name coming back in the usage text.
std::vector<std::string> with_program(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "golden_quorl");
  return arguments;
}

// Renders a row for failure messages, variables first. Arguments are quoted so that an empty one,
// or one with spaces, stays recognizable, and a variable without a value appears as `<unset>`. The
// arguments {"-q"} with one variable set to 1 give a text ending in `=1 [ "-q" ]`.
std::string describe(const std::vector<std::string>& arguments, const Env& env) {
  std::ostringstream out;
  for (const auto& [name, value] : env) out << name << '=' << (value ? *value : "<unset>") << ' ';
  out << '[';
  for (const std::string& argument : arguments) out << " \"" << argument << '"';
  out << " ]";
  return out.str();
}

struct Parsed {
  ParseOutcome outcome;
  std::string out;  // what the parse wrote to standard output
};

// The scoped environment has to exist before RunnerSettings::from_environment() reads the
// variables, and it stays in place until this function returns. The capture is closed before the
// return, so this helper suits command lines that yield an outcome; the seed test, where the parse
// throws, calls parse_command_line itself.
Parsed parse(const std::vector<std::string>& arguments, const Env& env = {}) {
  const test_support::ScopedEnv scoped(runner_env(env));
  testing::internal::CaptureStdout();
  ParseOutcome outcome = parse_command_line(with_program(arguments), RunnerSettings::from_environment());
  std::string out = testing::internal::GetCapturedStdout();
  return {std::move(outcome), std::move(out)};
}

// Messages are compared whole and without the "error: " prefix, which is not part of
// CommandLineError. A row that parses after all is recorded and passed over, so the remaining rows
// still run.
TEST(ParseCommandLine, ErrorMessages) {
  std::vector<test_support::RefusedCommandLine> rows = test_support::refused_command_lines();
  // An option name outside ASCII is named as it was given (the whole-program
  // tests pass arguments outside ASCII in a test of their own).
  rows.push_back({{"-q\xc3\xa9"}, {}, "Unrecognized option: '\xc3\xa9'"});
  for (const test_support::RefusedCommandLine& row : rows) {
    const Parsed parsed = parse(row.arguments, row.env);
    const auto* error = std::get_if<CommandLineError>(&parsed.outcome);
    if (error == nullptr) {
      ADD_FAILURE() << describe(row.arguments, row.env) << ": no error, wanted " << row.message;
      continue;
    }
    EXPECT_EQ(error->message, row.message) << describe(row.arguments, row.env);
    EXPECT_EQ(parsed.out, "") << describe(row.arguments, row.env);
  }
}

// Each row holds arguments, variable changes and a check on the resulting options. The checks
// return void, which the ASSERT macros need; a failed ASSERT inside one leaves that check alone,
// and the loop goes on to the next row.
TEST(ParseCommandLine, OptionValues) {
  struct Row {
    std::vector<std::string> arguments;
    Env env;
    std::function<void(const RunOptions&)> check;
  };
  const std::vector<Row> rows = {
      {{},
       {},
       [](const RunOptions& o) {
         EXPECT_FALSE(o.list);
         EXPECT_TRUE(o.filters.empty());
         EXPECT_FALSE(o.exact);
         EXPECT_FALSE(o.force_run_in_process);
         EXPECT_FALSE(o.exclude_should_panic);
         EXPECT_EQ(o.ignored_mode, IgnoredMode::Normal);
         EXPECT_TRUE(o.run_plain_cases);
         EXPECT_FALSE(o.run_benchmarks);
         EXPECT_FALSE(o.logfile.has_value());
         EXPECT_FALSE(o.no_capture);
         EXPECT_EQ(o.color, ColorChoice::Auto);
         EXPECT_EQ(o.format, ReportFormat::Pretty);
         EXPECT_FALSE(o.shuffle);
         EXPECT_FALSE(o.shuffle_seed.has_value());
         EXPECT_FALSE(o.test_threads.has_value());
         EXPECT_TRUE(o.skip.empty());
         EXPECT_FALSE(o.time_options.has_value());
         EXPECT_FALSE(o.show_output);
         EXPECT_FALSE(o.fail_fast);
       }},
      {{"--test-threads=4"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.test_threads, 4u); }},
      {{"--test-threads", "4"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.test_threads, 4u); }},
      {{"--test-threads", "+3"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.test_threads, 3u); }},
      {{"--test-threads", "18446744073709551615"},
       {},
       [](const RunOptions& o) { EXPECT_EQ(o.test_threads, 18446744073709551615ULL); }},
      {{"--skip", "a", "x", "--skip=b", "--skip", "a"},
       {},
       [](const RunOptions& o) {
         // A value may follow `=` or be the next argument. Repeated options add up in the order
         // given and duplicates are kept, hence a, b, a. The free argument `x` does not end the
         // scan, so the --skip options behind it still count.
         EXPECT_EQ(o.skip, (std::vector<std::string>{"a", "b", "a"}));
         EXPECT_EQ(o.filters, (std::vector<std::string>{"x"}));
       }},
      {{"golden_setup", "--", "--list"},
       {},
       [](const RunOptions& o) {
         // `--` ends the options: what follows is a filter even when it looks like a flag, and the
         // marker itself is not kept.
         EXPECT_EQ(o.filters, (std::vector<std::string>{"golden_setup", "--list"}));
         EXPECT_FALSE(o.list);
       }},
      {{"-", "--exact", "b", "--", "--", "-q"},
       {},
       [](const RunOptions& o) {
         // A lone `-` is a filter, and options may stand between filters. Just the first `--` acts
         // as the marker, so the second one becomes a filter, and so does the `-q` behind it,
         // which leaves the format at Pretty.
         EXPECT_EQ(o.filters, (std::vector<std::string>{"-", "b", "--", "-q"}));
         EXPECT_TRUE(o.exact);
         EXPECT_EQ(o.format, ReportFormat::Pretty);
       }},
      {{"--skip", "--list"},
       {},
       [](const RunOptions& o) {
         // An option that needs a value takes the next argument whatever it looks like, so
         // `--list` is text to skip here and no listing is asked for.
         EXPECT_EQ(o.skip, (std::vector<std::string>{"--list"}));
         EXPECT_FALSE(o.list);
       }},
      {{"--list", "--exact", "--show-output"},
       {},
       [](const RunOptions& o) {
         EXPECT_TRUE(o.list);
         EXPECT_TRUE(o.exact);
         EXPECT_TRUE(o.show_output);
       }},
      {{"-q"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.format, ReportFormat::Terse); }},
      {{"-q", "--format", "pretty"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.format, ReportFormat::Pretty); }},
      {{"--format=terse"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.format, ReportFormat::Terse); }},
      {{"-Z", "unstable-options", "--format", "json"},
       kUnstable,
       [](const RunOptions& o) { EXPECT_EQ(o.format, ReportFormat::Json); }},
      {{"-Zunstable-options", "--format=junit", "-q"},
       kUnstable,
       [](const RunOptions& o) { EXPECT_EQ(o.format, ReportFormat::Junit); }},
      {{"-qZunstable-options", "--shuffle"},
       kUnstable,
       [](const RunOptions& o) {
         // Short options can share one dash, and Z takes the rest of the argument as its value.
         // The scan of `-qZunstable-options` sets the terse format at `q`, then reads
         // `unstable-options` for Z, and that opens --shuffle.
         EXPECT_EQ(o.format, ReportFormat::Terse);
         EXPECT_TRUE(o.shuffle);
       }},
      {{"--color", "always"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.color, ColorChoice::Always); }},
      {{"--color=never"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.color, ColorChoice::Never); }},
      {{"--color", "auto"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.color, ColorChoice::Auto); }},
      {{"--bench"},
       {},
       [](const RunOptions& o) {
         // Asking for benchmarks alone switches the plain cases off. Together with the next two
         // rows this gives the rule: plain cases run unless --bench stands without --test, and
         // benchmarks run just when --bench is given.
         EXPECT_FALSE(o.run_plain_cases);
         EXPECT_TRUE(o.run_benchmarks);
       }},
      {{"--bench", "--test"},
       {},
       [](const RunOptions& o) {
         EXPECT_TRUE(o.run_plain_cases);
         EXPECT_TRUE(o.run_benchmarks);
       }},
      {{"--test"},
       {},
       [](const RunOptions& o) {
         EXPECT_TRUE(o.run_plain_cases);
         EXPECT_FALSE(o.run_benchmarks);
       }},
      {{"--ignored"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.ignored_mode, IgnoredMode::Only); }},
      {{"--include-ignored"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.ignored_mode, IgnoredMode::Include); }},
      {{"-Z", "unstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
       kUnstable,
       [](const RunOptions& o) {
         // Neither of these flags asks for timing, so time_options stays empty instead of holding
         // thresholds nobody requested.
         EXPECT_TRUE(o.force_run_in_process);
         EXPECT_TRUE(o.exclude_should_panic);
         EXPECT_TRUE(o.fail_fast);
         EXPECT_FALSE(o.time_options.has_value());
       }},
      // An empty gate value still opens the gate.
      {{"-Z", "unstable-options", "--shuffle"},
       {{kUnstableVariable, ""}},
       [](const RunOptions& o) { EXPECT_TRUE(o.shuffle); }},
      // Capture: the flags, then the variable (anything but "0" turns capture off).
      {{"--nocapture", "--no-capture"}, {}, [](const RunOptions& o) { EXPECT_TRUE(o.no_capture); }},
      {{"--nocapture"}, {{kNoCaptureVariable, "0"}}, [](const RunOptions& o) { EXPECT_TRUE(o.no_capture); }},
      {{}, {{kNoCaptureVariable, "1"}}, [](const RunOptions& o) { EXPECT_TRUE(o.no_capture); }},
      {{}, {{kNoCaptureVariable, "0"}}, [](const RunOptions& o) { EXPECT_FALSE(o.no_capture); }},
      {{}, {{kNoCaptureVariable, "00"}}, [](const RunOptions& o) { EXPECT_TRUE(o.no_capture); }},
      // Shuffle and seed variables count only with unstable options on.
      {{},
       {{kUnstableVariable, "1"}, {kShuffleVariable, "1"}, {kShuffleSeedVariable, "x"}},
       [](const RunOptions& o) {
         // The gate variable is set but the `-Z` option is missing, so both shuffle variables are
         // passed over. The seed `x` is not a number, and the parse still succeeds because the
         // value is not converted.
         EXPECT_FALSE(o.shuffle);
         EXPECT_FALSE(o.shuffle_seed.has_value());
       }},
      {{"-Zunstable-options"},
       {{kUnstableVariable, "1"}, {kShuffleVariable, "0"}},
       [](const RunOptions& o) { EXPECT_FALSE(o.shuffle); }},
      {{"-Zunstable-options"},
       {{kUnstableVariable, "1"}, {kShuffleVariable, "1"}},
       [](const RunOptions& o) { EXPECT_TRUE(o.shuffle); }},
      {{"-Zunstable-options"},
       {{kUnstableVariable, "1"}, {kShuffleSeedVariable, "+7"}},
       [](const RunOptions& o) {
         // A seed is stored without switching shuffling on; the two settings are independent. A
         // leading plus sign is accepted, so "+7" is read as 7.
         EXPECT_FALSE(o.shuffle);
         EXPECT_EQ(o.shuffle_seed, 7u);
       }},
      // The option wins and the variable is not even read.
      {{"-Zunstable-options", "--shuffle-seed", "3"},
       {{kUnstableVariable, "1"}, {kShuffleSeedVariable, "x"}},
       [](const RunOptions& o) { EXPECT_EQ(o.shuffle_seed, 3u); }},
      {{"-Zunstable-options", "--shuffle-seed=18446744073709551615"},
       kUnstable,
       [](const RunOptions& o) { EXPECT_EQ(o.shuffle_seed, 18446744073709551615ULL); }},
      // Time options, with the thresholds of their variables.
      {{"-Zunstable-options", "--report-time"},
       {{kUnstableVariable, "1"}, {kTimeUnitVariable, "10,20"}},
       [](const RunOptions& o) {
         // The ASSERT protects the dereferences below it. The variable's "10,20" is read as the
         // warning threshold, then the critical one, in milliseconds. It covers unit cases alone,
         // so the integration threshold keeps its default of 1000 ms.
         ASSERT_TRUE(o.time_options.has_value());
         EXPECT_FALSE(o.time_options->error_on_excess);
         EXPECT_EQ(o.time_options->unit.warn, std::chrono::milliseconds(10));
         EXPECT_EQ(o.time_options->unit.critical, std::chrono::milliseconds(20));
         EXPECT_EQ(o.time_options->integration.critical, std::chrono::milliseconds(1000));
       }},
      {{"-Zunstable-options", "--ensure-time"},
       kUnstable,
       [](const RunOptions& o) {
         // --ensure-time fills the same structure as --report-time and differs by setting
         // error_on_excess. No threshold variable is given in this row, so 500 ms is the default
         // warning level for doc cases.
         ASSERT_TRUE(o.time_options.has_value());
         EXPECT_TRUE(o.time_options->error_on_excess);
         EXPECT_EQ(o.time_options->doc.warn, std::chrono::milliseconds(500));
       }},
  };
  for (const Row& row : rows) {
    const Parsed parsed = parse(row.arguments, row.env);
    const auto* options = std::get_if<RunOptions>(&parsed.outcome);
    if (options == nullptr) {
      // ParseOutcome has three alternatives, so an outcome that is neither options nor an error
      // can be nothing but a help request.
      const auto* error = std::get_if<CommandLineError>(&parsed.outcome);
      ADD_FAILURE() << describe(row.arguments, row.env) << ": not parsed: " << (error ? error->message : "help");
      continue;
    }
    // The checks carry no row text of their own. This trace adds it to their failure messages and
    // lasts until the end of the iteration.
    SCOPED_TRACE(describe(row.arguments, row.env));
    row.check(*options);
    EXPECT_EQ(parsed.out, "");
  }
}

// `--list` is consumed as the file name, so listing stays off. The scan then resumes behind it,
// and `-q` still selects the terse format.
TEST(ParseCommandLine, LogfileTakesAnyNextArgument) {
  const Parsed parsed = parse({"--logfile", "--list", "-q"});
  const auto* options = std::get_if<RunOptions>(&parsed.outcome);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->logfile, std::optional<std::filesystem::path>("--list"));
  EXPECT_FALSE(options->list);
  EXPECT_EQ(options->format, ReportFormat::Terse);
  // The entry shows the warning; the parse itself writes nothing.
  EXPECT_EQ(parsed.out, "");

  // The warning comes only once every check has passed.
  const Parsed refused = parse({"--logfile=x.log", "--color", "x"});
  // A well-formed --logfile does not shield the rest of the line: the unknown colour turns the
  // whole outcome into an error, and the log file name is not handed on.
  EXPECT_TRUE(std::holds_alternative<CommandLineError>(refused.outcome));
  EXPECT_EQ(refused.out, "");
}

// The value is UTF-8 like every argument, whatever the narrow code page of the
// machine: the path names the same letters.
TEST(ParseCommandLine, LogfileIsUtf8Text) {
  // The name mixes a space, an accented Latin letter and Cyrillic letters, which no single narrow
  // code page is sure to cover. The accented letter also stands in the directory part, so both the
  // whole path and its split into a file name are tested.
  const Parsed parsed = parse({"--logfile", "dossier \xC3\xA9/\xC3\xA9-\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.log"});
  const auto* options = std::get_if<RunOptions>(&parsed.outcome);
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(options->logfile.has_value());
  EXPECT_EQ(path_to_utf8(*options->logfile), "dossier \xC3\xA9/\xC3\xA9-\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.log");
  EXPECT_EQ(path_to_utf8(options->logfile->filename()), "\xC3\xA9-\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.log");
#ifdef _WIN32
  // The native form on Windows is UTF-16, where each of these letters takes one unit: the bytes C3
  // A9 become 00E9, and D1 82 become 0442. A path built through the narrow code page would show
  // other units here.
  EXPECT_EQ(options->logfile->filename().native(), L"\u00E9-\u0442\u0435\u0441\u0442.log");
#endif
}

// Help comes back as text inside the outcome, so standard output has to stay empty. The ASSERT
// ends the test at the first row without help, because the pointer is dereferenced right after it.
TEST(ParseCommandLine, HelpAfterTheScanAndBeforeTheChecks) {
  for (const test_support::HelpCommandLine& row : test_support::help_command_lines()) {
    const Parsed parsed = parse(row.arguments, row.env);
    const auto* help = std::get_if<HelpAsked>(&parsed.outcome);
    ASSERT_NE(help, nullptr) << describe(row.arguments, row.env);
    EXPECT_EQ(help->usage, usage_text("golden_quorl")) << describe(row.arguments, row.env);
    EXPECT_EQ(parsed.out, "") << describe(row.arguments, row.env);
  }
}

// A malformed seed variable surfaces as a Panic, not as a CommandLineError. `--color bogus` would
// be refused by itself, so receiving the Panic shows that the seed is read before the colour is
// checked.
TEST(ParseCommandLine, BadSeedVariableFailsTheRunnerThread) {
  // The values are a letter, an empty text, a negative number and 2 to the power of 64, which is
  // one more than the largest seed accepted in the option table above.
  for (const char* value : {"x", "", "-1", "18446744073709551616"}) {
    const test_support::ScopedEnv env(runner_env({{kUnstableVariable, "1"}, {kShuffleSeedVariable, value}}));
    try {
      (void)parse_command_line(with_program({"-Zunstable-options", "--color", "bogus"}),
                               RunnerSettings::from_environment());
      ADD_FAILURE() << "no failure for " << value;
    } catch (const Panic& failure) {
      EXPECT_EQ(failure.message, std::string(kShuffleSeedVariable) + " is `" + value + "`, should be a number.");
    }
  }
}

// The whole text, byte for byte, as the whole-program test expects it too.
TEST(UsageText, FixedRowsAndFrame) {
  // The program name is used as given, with its leading `./`, and is not cut down to the file
  // name.
  const std::string text = usage_text("./golden_quorl");
  EXPECT_EQ(text, test_support::usage_text_for("./golden_quorl"));
  const std::string head = "Usage: ./golden_quorl [OPTIONS] [FILTERS...]\n\nOptions:\n";
  // The rest of the test cuts the text behind this heading, and substr throws when its start lies
  // past the end, so a wrong heading has to stop the test here.
  ASSERT_EQ(text.substr(0, head.size()), head);

  std::vector<std::string> lines;
  std::istringstream in(text.substr(head.size()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  // Every option line stays within the hint column plus the description width.
  for (const std::string& line : lines) {
    // This sentence opens the free text below the option table, which is not held to the table's
    // width, so the check ends here.
    if (line == "The FILTER string is tested against the name of all tests, and only those") break;
    // The hint takes 24 columns and the description 54, which allows 78 in all. The size is
    // counted in bytes, which matches columns as long as the option text is ASCII.
    EXPECT_LE(line.size(), 24u + 54u) << line;
  }
  // A hint too long for its column pushes the description to the next line, indented by 24. Here 8
  // spaces and the 19 characters of `--shuffle-seed SEED` make 27, which is past 24. Two empty
  // lines then separate the table from the free text.
  EXPECT_NE(text.find("\n        --shuffle-seed SEED\n"
                      "                        Run tests in random order; seed the random number\n"
                      "                        generator with SEED\n\n\nThe FILTER string"),
            std::string::npos);
  EXPECT_NE(text.find("Logging is not captured by default.\n\nTest Attributes:\n\n    TC(name)"), std::string::npos);
  // With the next check this asks for exactly one line end at the close, neither missing nor
  // doubled.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.substr(text.size() - 2), "\n\n");
  // The hidden alias is accepted but never shown.
  EXPECT_EQ(text.find("--nocapture"), std::string::npos);
}

}  // namespace
}  // namespace golden
