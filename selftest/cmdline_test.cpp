// The command line, the listing and the start order of the built program, seen
// from outside: arguments and environment in; exact output, errors and status out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/case_names.h"
#include "testing/command_lines.h"
#include "testing/read_file.h"
#include "testing/run_program.h"
#include "testing/temp_folder.h"
#include "testing/text_diff.h"
#include "testing/usage_text.h"
#ifdef _WIN32
#include "testing/windows_wine.h"
#endif

namespace golden {
namespace {

using test_support::EnvChanges;
using test_support::kCaseNames;
using test_support::ProgramResult;
using test_support::read_file;
using test_support::run_program;
using test_support::runner_env;
using test_support::TempFolder;
using test_support::text_diff;

// The path comes from the build as a macro. The same path also goes into the expected usage text
// and serves as the shell's $0 in the closed-output test, so those places must keep using this one
// constant.
const std::filesystem::path kProgram = GOLDEN_QUORL_EXE;

// Goes with the rows that pass "-Z unstable-options"; rows on the ordinary options run with an
// empty change list instead.
const EnvChanges kUnstable = {{"GOLDEN_UNSTABLE", "1"}};

// The pretty listing of the given case names.
std::string listing(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + ": test\n";
  // The blank line only separates names from the count, so an empty selection is the count line
  // alone: "0 tests, 0 benchmarks". One name gives "golden_setup: test", a blank line, then "1
  // test, 0 benchmarks".
  if (!names.empty()) text += "\n";
  text += std::to_string(names.size()) + (names.size() == 1 ? " test" : " tests") + ", 0 benchmarks\n";
  return text;
}

// The quiet and terse rows cut this text at its first blank line, so the names must come first and
// the list must not be empty.
const std::string kDefaultListing = listing(kCaseNames);

std::string error_line(const std::string& message) { return "error: " + message + "\n"; }

// Labels a failed expectation with the command that caused it. The quotes make an empty argument
// visible as ''; they do not escape anything, so the text is for reading and not for pasting into
// a shell.
std::string describe(const std::vector<std::string>& arguments, const EnvChanges& env) {
  std::ostringstream out;
  for (const auto& [name, value] : env) out << name << '=' << (value ? *value : "<unset>") << ' ';
  out << "golden_quorl";
  for (const std::string& argument : arguments) out << " '" << argument << "'";
  return out.str();
}

// The run time is the one part of a run's report that varies.
std::string mask_run_time(const std::string& text) {
  // Static, so the pattern is compiled once for all calls. It accepts exactly two decimals:
  // "finished in 0.12s" is masked, while "finished in 0.123s" stays as it is and makes the
  // comparison fail, which keeps the format of the time under test.
  static const std::regex time("finished in [0-9]+\\.[0-9]{2}s");
  return std::regex_replace(text, time, "finished in <time>s");
}

// What one start of the program must give. `out` is compared after the mask, if there is one, so
// it holds placeholders such as <time>; `err` is compared byte for byte.
struct Expected {
  std::string out;
  std::string err;
  int status;
};

// Runs the program once and compares all three results. The checks are EXPECT and not ASSERT, so a
// wrong output still shows the error text and status beside it, and a table loop goes on to its
// next row. The mask touches standard output only; a test whose error text varies has to call
// run_program itself.
void expect_run(const std::vector<std::string>& arguments, const EnvChanges& env, const Expected& expected,
                std::string (*mask)(const std::string&) = nullptr) {
  SCOPED_TRACE(describe(arguments, env));
  const ProgramResult result = run_program(kProgram, arguments, runner_env(env));
  const std::string out = mask ? mask(result.out) : result.out;
  EXPECT_EQ(out, expected.out) << "standard output differs:\n" << text_diff(expected.out, out);
  EXPECT_EQ(result.err, expected.err) << "standard error differs:\n" << text_diff(expected.err, result.err);
  // Compared as an optional, so a run that yielded no exit status differs from every expected
  // number.
  EXPECT_EQ(result.status, std::optional<int>(expected.status));
}

struct Row {
  std::vector<std::string> arguments;
  EnvChanges env;
  Expected expected;
};

// A file name in a temporary folder of the test's own, removed with the folder.
class TempFile {
 public:
  const std::filesystem::path& path() const { return path_; }
  std::string read() const { return read_file(path_); }

 private:
  TempFolder folder_;
  // The initializer reads folder_, and members are initialized in the order they are declared, so
  // folder_ must stay above path_. Only the name is made here; no file exists until the test or
  // the program creates it, which lets a test check that nothing was written.
  std::filesystem::path path_ = folder_.path() / "golden_cmdline.log";
};

// The rows of a table in groups, one test a group, so that the starts of the
// program share the test slots.
constexpr std::size_t kRowsAGroup = 10;
// Rounds the division up so that a last, partly filled group still gets a test: 25 rows give (25 +
// 9) / 10 = 3 groups, numbered 0 to 2, and 30 rows give 3 as well.
auto row_groups(std::size_t rows) { return ::testing::Range<std::size_t>(0, (rows + kRowsAGroup - 1) / kRowsAGroup); }
// The parameter hides the struct Row above, so this serves a table of any row type. The rows are
// returned as a copy, which lets a range-for loop over the result even if the table passed in was
// a temporary.
template <typename Row>
std::vector<Row> row_group(const std::vector<Row>& rows, std::size_t group) {
  // Both bounds are clamped to the table's size, so no iterator passes its end. With 25 rows,
  // group 2 is rows 20 to 24; a group beyond the last has first equal to end and comes out empty.
  const std::size_t first = std::min(rows.size(), group * kRowsAGroup);
  const std::size_t end = std::min(rows.size(), first + kRowsAGroup);
  return std::vector<Row>(rows.begin() + first, rows.begin() + end);
}

// Every message of the command line, and the cases around the order of its checks:
// "error: " and the message on standard error, nothing on standard output, 101.
class RefusedCommandLines : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RefusedCommandLines, ErrorMessagesAndTheirOrder) {
  for (const test_support::RefusedCommandLine& row : row_group(test_support::refused_command_lines(), GetParam())) {
    expect_run(row.arguments, row.env, {"", error_line(row.message), 101});
  }
}

// The number of groups is taken from the same table the test body reads, so rows added to it are
// run without a change here.
INSTANTIATE_TEST_SUITE_P(CommandLine, RefusedCommandLines, row_groups(test_support::refused_command_lines().size()));

TEST(CommandLine, NothingIsListedWhenACheckFails) {
  // Nothing is listed when a check fails, and the log file warning comes after the checks.
  const TempFile never_written;
  // The log file stands before the bad colour on the command line, so a program that acted on each
  // option as it read it would already have created the file. The path check below would then find
  // it.
  expect_run({"--list", "--logfile", never_written.path().string(), "--color", "x"}, {},
             {"", error_line("argument for --color must be auto, always, or never (was x)"), 101});
  EXPECT_FALSE(std::filesystem::exists(never_written.path()));
}

TEST(CommandLine, UsageTextOnStandardOutput) {
  // The usage text holds the path the program was started by, so it is built from kProgram, the
  // same path expect_run starts.
  const std::string usage = test_support::usage_text_for(kProgram.string());
  for (const test_support::HelpCommandLine& row : test_support::help_command_lines()) {
    expect_run(row.arguments, row.env, {usage, "", 0});
  }
}

TEST(CommandLine, ListingsAndSelections) {
  // Adds the common prefix to each suffix. The listing is compared exactly, so the suffixes must
  // be given in the order the program lists the cases, not in that of the filters: "stop_all"
  // before "setup" on the command line still lists setup first.
  auto names = [](std::initializer_list<const char*> suffixes) {
    std::vector<std::string> list;
    for (const char* suffix : suffixes) list.push_back(std::string("golden_") + suffix);
    return list;
  };
  // A filter matches any part of a name, respects case, and several filters add up; "--exact" asks
  // for the whole name, so "deliver" then finds nothing and "golden_deliver" finds one case. Skips
  // are applied to what the filters chose: "stop" selects two cases and "--skip all" takes
  // stop_all away again. An empty filter is part of every name but equal to none, hence the full
  // listing without "--exact" and the empty one with it. The terse rows keep the newline of the
  // last name and drop the blank line and the count.
  const std::vector<Row> rows = {
      {{"--list"}, {}, {kDefaultListing, "", 0}},
      {{"--list", "--test-threads", "+3", "--color", "always"}, {}, {kDefaultListing, "", 0}},
      {{"--list", "-q"}, {}, {kDefaultListing.substr(0, kDefaultListing.find("\n\n") + 1), "", 0}},
      {{"--list", "--format", "terse"}, {}, {kDefaultListing.substr(0, kDefaultListing.find("\n\n") + 1), "", 0}},
      {{"--list", "--ignored"}, {}, {"0 tests, 0 benchmarks\n", "", 0}},
      {{"--list", "--include-ignored"}, {}, {kDefaultListing, "", 0}},
      {{"-Z", "unstable-options", "--list", "--format", "junit"}, kUnstable, {kDefaultListing, "", 0}},
      {{"-Zunstable-options", "--list", "--exclude-should-panic", "--shuffle-seed", "1"},
       kUnstable,
       {kDefaultListing, "", 0}},
      {{"--list", "deliver"}, {}, {listing(names({"deliver", "deliver_no_target"})), "", 0}},
      {{"--list", "--exact", "deliver"}, {}, {listing({}), "", 0}},
      {{"--list", "--exact", "golden_deliver"}, {}, {listing(names({"deliver"})), "", 0}},
      {{"stop_all", "--list", "setup"}, {}, {listing(names({"setup", "stop_all"})), "", 0}},
      {{"--list", "--skip", "empty"}, {}, {listing(test_support::case_names_without({"empty"})), "", 0}},
      {{"--list", "stop", "--skip", "all"}, {}, {listing(names({"stop_nonexistent"})), "", 0}},
      {{"--list", "--exact", "--skip", "setup"}, {}, {kDefaultListing, "", 0}},
      {{"--list", "--skip", "setup", "--skip=deliver"},
       {},
       {listing(test_support::case_names_without({"setup", "deliver"})), "", 0}},
      {{"--list", ""}, {}, {kDefaultListing, "", 0}},
      {{"--list", "--exact", ""}, {}, {listing({}), "", 0}},
      {{"--list", "SETUP"}, {}, {listing({}), "", 0}},
      {{"--list", "-"}, {}, {listing({}), "", 0}},
      // After "--" everything is a filter, "--list" included.
      {{"--list", "golden_setup", "--", "--list"}, {}, {listing(names({"setup"})), "", 0}},
      {{"-Z", "unstable-options", "--format", "json", "--list", "--exact", "golden_setup", "golden_deliver"},
       kUnstable,
       {"{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"golden_deliver\", \"ignore\": false, "
        "\"ignore_message\": \"\", \"source_path\": \"tests\\\\golden_quorl.cpp\", \"start_line\": 218, "
        "\"start_col\": 4, \"end_line\": 218, \"end_col\": 18 }\n"
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"golden_setup\", \"ignore\": false, "
        "\"ignore_message\": \"\", \"source_path\": \"tests\\\\golden_quorl.cpp\", \"start_line\": 194, "
        "\"start_col\": 4, \"end_line\": 194, \"end_col\": 16 }\n"
        "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 0, \"total\": 2, "
        "\"ignored\": 0 }\n",
        "", 0}},
  };
  for (const Row& row : rows) expect_run(row.arguments, row.env, row.expected);
}

TEST(CommandLine, ListingWithLogFile) {
  TempFile log;
  {
    // An existing file is emptied first.
    std::ofstream stale(log.path(), std::ios::binary);
    // The enclosing block closes the stream, and so flushes this text to disk, before the program
    // starts.
    stale << "stale content that must disappear\n";
  }
  // The warning ends without a newline, so the first name of the listing follows it on the same
  // line.
  expect_run({"--logfile", log.path().string(), "--list"}, {},
             {"warning: `--logfile` is deprecated" + kDefaultListing, "", 0});
  // The log has a form of its own: "test " before each name, with neither the ": test" ending nor
  // the count line of standard output.
  std::string expected_log;
  for (const std::string& name : kCaseNames) expected_log += "test " + name + "\n";
  EXPECT_EQ(log.read(), expected_log) << text_diff(expected_log, log.read());

  // Reuses the file the first run filled. No case is ignored, so nothing is listed, and the empty
  // log read below shows that the file is emptied even when no line follows.
  expect_run({"--list", "--logfile=" + log.path().string(), "-q", "--ignored"}, {},
             {"warning: `--logfile` is deprecated", "", 0});
  EXPECT_EQ(log.read(), "");
}

TEST(CommandLine, ListingIoErrors) {
  // The log file cannot be created: the warning has been written, no listing line has.
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "golden_cmdline_no_such_folder" / "list.log";
  // An ASSERT, because the program could create the file if the folder were there, and every check
  // below would then fail for a misleading reason.
  ASSERT_FALSE(std::filesystem::exists(missing.parent_path()));
  const ProgramResult result = run_program(kProgram, {"--list", "--logfile", missing.string()}, runner_env());
  EXPECT_EQ(result.out, "warning: `--logfile` is deprecated");
  EXPECT_EQ(result.status, std::optional<int>(101));
  // Only the start of the message and the error kind are fixed; the system's own code and wording
  // between them differ from one platform to another.
  const std::string prefix = "error: io error when listing tests: ";
  EXPECT_EQ(result.err.substr(0, prefix.size()), prefix) << result.err;
  EXPECT_NE(result.err.find("kind: NotFound"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.back(), '\n');
  // The first newline is also the last character, so the error is exactly one line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

#ifndef _WIN32
TEST(CommandLine, ArgumentThatIsNotUnicode) {
  // The byte ff never occurs in valid UTF-8. The message counts "--list" as argument 1, and shows
  // the bad byte as the replacement character U+FFFD, whose UTF-8 form is ef bf bd.
  expect_run({"--list", "golden\xff"}, {},
             {"", error_line("argument 2 of the command line is not valid Unicode text: \"golden\xef\xbf\xbd\""), 101});
}
#endif

#ifndef _WIN32
// Standard output closed: every write fails, and the failure is reported, never
// hidden behind status 0.
TEST(CommandLine, ClosedStandardOutput) {
  const std::string listing_error =
      "error: io error when listing tests: Os { code: 9, kind: Uncategorized, message: \"Bad file descriptor\" }\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"--list"}, listing_error},
      // A run's report that cannot be written ends the run with the same line.
      {{"SETUP"}, listing_error},
      {{"--help"}, "error: failed to write the usage text to standard output: Bad file descriptor (os error 9)\n"},
  };
  for (const auto& [arguments, err] : rows) {
    // With "-c", bash takes the first word after the script as $0 and the rest as "$@", so each
    // argument arrives unchanged. ">&-" closes descriptor 1, which gives error 9 on the first
    // write, and exec replaces the shell, so the status read below is the program's own.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >&-", kProgram.string()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const ProgramResult result = run_program("bash", shell, runner_env());
    EXPECT_EQ(result.err, err) << arguments.front();
    EXPECT_EQ(result.status, std::optional<int>(101)) << arguments.front();
  }
}
#endif

TEST(CommandLine, BadSeedVariableFailsTheRunnerThread) {
  const ProgramResult result = run_program(kProgram, {"-Z", "unstable-options", "--list"},
                                           runner_env({{"GOLDEN_UNSTABLE", "1"}, {"GOLDEN_SHUFFLE_SEED", "x1"}}));
  // The thread id changes with each run and the line and column with each edit of the source, so
  // both are replaced by fixed text. The four backslashes stand for a single one in the path. If
  // the header has another shape nothing is replaced, and the comparison shows the raw text.
  static const std::regex header("\nthread 'main' \\([0-9]+\\) panicked at runner\\\\cmdline\\.cpp:[0-9]+:[0-9]+:\n");
  const std::string err = std::regex_replace(result.err, header, "\nthread 'main' (<id>) panicked at <location>:\n");
  const std::string expected =
      "\nthread 'main' (<id>) panicked at <location>:\n"
      "GOLDEN_SHUFFLE_SEED is `x1`, should be a number.\n"
      "note: run with `GOLDEN_BACKTRACE=1` environment variable to display a backtrace\n";
  EXPECT_EQ(err, expected) << text_diff(expected, err);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, std::optional<int>(101));
}

// Runs that start cases. With one worker the pretty report writes each name line
// as its case starts, so the order of the "test" lines is the start order.
std::string pretty_run(const std::string& header, const std::vector<std::string>& lines, const std::string& summary) {
  // The summary holds the <time> placeholder, so a run compared with this text needs mask_run_time
  // or the mask built on it. With no lines, the blank line before "test result" follows the
  // "running 0 tests" line directly.
  std::string text = "\nrunning " + header + "\n";
  for (const std::string& line : lines) text += line + "\n";
  text += "\ntest result: " + summary + "; finished in <time>s\n\n";
  return text;
}

std::vector<std::string> ok_lines(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const std::string& name : names) lines.push_back("test " + name + " ... ok");
  return lines;
}

// Wine has no bash on its search path, so there the two shell pipeline cases fail
// at their start (windows_golden_test.cpp checks that report) and the others pass.
bool pipeline_cases_fail() {
#ifdef _WIN32
  // Asked while the test runs, since the same Windows executable can be started under Wine or on
  // Windows itself.
  return test_support::running_under_wine();
#else
  return false;
#endif
}

std::string mask_run_time_and_thread_ids(const std::string& text) {
  // The closing quote before the id and the words after it are part of the pattern, so other
  // numbers in brackets are left alone: "' (4711) panicked at " becomes "' (<id>) panicked at ".
  static const std::regex thread_id("' \\([0-9]+\\) panicked at ");
  return std::regex_replace(mask_run_time(text), thread_id, "' (<id>) panicked at ");
}

// The report of a one-worker run of the nine cases started in `order`.
Expected seeded_run(const std::string& seed, const std::vector<std::string>& order) {
  const std::string header = test_support::case_count() + " tests (shuffle seed: " + seed + ")";
  if (!pipeline_cases_fail()) {
    return {
        pretty_run(header, ok_lines(order),
                   "ok. " + test_support::case_count() + " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out"),
        "", 0};
  }
  // Each failing case: where its start failed, and what its message begins with.
  const std::map<std::string, std::pair<std::string, std::string>> failures = {
      {"golden_deliver", {"241:10", "deliver failed"}},
      {"golden_deliver_no_target", {"279:10", "deliver_no_target failed"}},
  };
  std::vector<std::string> lines;
  for (const std::string& name : order) {
    lines.push_back("test " + name + (failures.contains(name) ? " ... FAILED" : " ... ok"));
  }
  // Each element becomes one line in pretty_run, so an empty string is a blank line. The order is
  // the status lines, this heading with the captured output of each failing case, then a second
  // heading with their names alone.
  lines.insert(lines.end(), {"", "failures:"});
  bool first = true;
  for (const std::string& name : order) {
    if (!failures.contains(name)) continue;
    const auto& [position, message] = failures.at(name);
    lines.insert(lines.end(), {"", "---- " + name + " stdout ----", "",
                               "thread '" + name + "' (<id>) panicked at tests\\golden_quorl.cpp:" + position + ":",
                               message + R"(: Error { kind: NotFound, message: "program not found" })"});
    // The hint about the backtrace appears only with the first failure of the process, so it
    // belongs to whichever failing case started first and moves with the seed.
    if (first) lines.push_back("note: run with `GOLDEN_BACKTRACE=1` environment variable to display a backtrace");
    first = false;
  }
  lines.insert(lines.end(), {"", "", "failures:"});
  for (const std::string& name : order) {
    if (failures.contains(name)) lines.push_back("    " + name);
  }
  // The 2 in the summary and in case_count must agree with the number of entries in `failures`; a
  // run with a failed case ends with status 101.
  return {
      pretty_run(header, lines,
                 "FAILED. " + test_support::case_count(2) + " passed; 2 failed; 0 ignored; 0 measured; 0 filtered out"),
      "", 101};
}

TEST(CommandLine, SeededStartOrders) {
  // Both orders are fixed expectations that name every case once. Adding, removing or renaming a
  // case, or changing how the seed shuffles them, means that both lists have to be worked out
  // again.
  const std::vector<std::string> seed0 = {"golden_deliver",
                                          "golden_deliver_no_target",
                                          "golden_list_empty",
                                          "golden_setup",
                                          "golden_unknown_cmd",
                                          "golden_stop_nonexistent",
                                          "golden_session_resume_empty",
                                          "golden_stop_all",
                                          "golden_cleanup_session_empty"};
  // Expected twice: from "--shuffle-seed 1" and from GOLDEN_SHUFFLE_SEED=1 without the option.
  // That second run sets GOLDEN_UNSTABLE to an empty value, which must unlock the unstable options
  // just as "1" does.
  const std::vector<std::string> seed1 = {"golden_setup",
                                          "golden_session_resume_empty",
                                          "golden_stop_all",
                                          "golden_list_empty",
                                          "golden_deliver",
                                          "golden_cleanup_session_empty",
                                          "golden_unknown_cmd",
                                          "golden_stop_nonexistent",
                                          "golden_deliver_no_target"};
  // One test thread is needed here: with more, the order of the report's lines would no longer be
  // the start order.
  expect_run({"-Z", "unstable-options", "--shuffle-seed", "0", "--test-threads", "1"}, kUnstable,
             seeded_run("0", seed0), mask_run_time_and_thread_ids);
  expect_run({"-Z", "unstable-options", "--shuffle-seed", "1", "--test-threads", "1"}, kUnstable,
             seeded_run("1", seed1), mask_run_time_and_thread_ids);
  // The seed variable stands in for the option.
  expect_run({"-Zunstable-options", "--test-threads=1"}, {{"GOLDEN_UNSTABLE", ""}, {"GOLDEN_SHUFFLE_SEED", "1"}},
             seeded_run("1", seed1), mask_run_time_and_thread_ids);
}

TEST(CommandLine, RunsOfSelections) {
  // Free arguments after "--" are filters: "--list" matches nothing, so one case runs.
  expect_run(
      {"golden_setup", "--", "--list", "--test-threads", "1"}, {},
      {pretty_run("1 test", ok_lines({"golden_setup"}),
                  "ok. 1 passed; 0 failed; 0 ignored; 0 measured; " + test_support::case_count(1) + " filtered out"),
       "", 0},
      mask_run_time);
  // A filter that matches no case is not an error: the run reports 0 tests, counts every case as
  // filtered out and ends with status 0.
  expect_run(
      {"SETUP"}, {},
      {pretty_run("0 tests", {},
                  "ok. 0 passed; 0 failed; 0 ignored; 0 measured; " + test_support::case_count() + " filtered out"),
       "", 0},
      mask_run_time);
  // Under "--bench" the cases are reported as ignored instead of being run, in listing order as no
  // seed is given, and the result is still "ok".
  std::vector<std::string> ignored;
  for (const std::string& name : kCaseNames) ignored.push_back("test " + name + " ... ignored");
  expect_run(
      {"--bench", "--test-threads", "1"}, {},
      {pretty_run(test_support::case_count() + " tests", ignored,
                  "ok. 0 passed; 0 failed; " + test_support::case_count() + " ignored; 0 measured; 0 filtered out"),
       "", 0},
      mask_run_time);
}

}  // namespace
}  // namespace golden
