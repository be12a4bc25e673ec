// The built golden_quorl program against the reference tool and against small
// broken tools: the whole report is compared, with only the thread ids and the
// run time masked. The broken tools are scripts under fixtures/tools that wrap
// the reference tool (REAL_QUORL) and spoil one thing each; QUORL_BINARY selects
// them for the tool commands, while the two shell pipelines always run the tool
// at the default tool path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"
#include "platform/temp_dir.h"
#include "support/golden_report.h"
#include "support/nobody.h"
#include "support/whole_run.h"
#include "testing/read_file.h"
#include "testing/run_program.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;
using golden::test_support::EnvChanges;
using golden::test_support::expected_report;
using golden::test_support::failure;
using golden::test_support::kCaseNames;
using golden::test_support::kNote;
using golden::test_support::mask;
using golden::test_support::ProgramResult;
using golden::test_support::TempFolder;

namespace {

// The broken tools are shell scripts and the runs change POSIX variables; the
// Windows build has its own whole-program run under Wine.
#ifndef _WIN32

using golden::test_support::NobodyReach;

fs::path fixture(std::string_view name) { return fs::path(GOLDEN_FIXTURES_DIR) / "tools" / name; }

// Runs golden_quorl with one worker and a private temporary folder, which must
// be empty again afterwards: every isolated home is removed as its case ends.
ProgramResult run_cases(EnvChanges env, std::vector<std::string> args = {"--test-threads", "1"}) {
  TempFolder tmp;
  env.push_back({"TMPDIR", tmp.path().string()});
  env.push_back({"REAL_QUORL", GOLDEN_QUORL_TOOL});
  ProgramResult run = golden::test_support::run_program(GOLDEN_QUORL_EXE, args,
                                                        golden::test_support::runner_env_with_default_tool(env));
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind in the temporary folder";
  return run;
}

TEST(GoldenCases, AllPassAgainstTheReferenceTool) {
  const ProgramResult run = run_cases({});
  EXPECT_EQ(mask(run.out), expected_report({}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// A stack request below 64 KiB is rounded up to a whole 64 KiB, as Windows rounds
// a reservation: the cases and the runner's own code fit, and all pass.
TEST(GoldenCases, SmallStackRequestsAreRoundedUpAndAllPass) {
  for (const char* bytes : {"1", "16384", "65535"}) {
    SCOPED_TRACE(bytes);
    const ProgramResult run = run_cases({{"GOLDEN_MIN_STACK", bytes}});
    EXPECT_EQ(mask(run.out), expected_report({}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// Default options: several workers, so the lines come in completion order.
TEST(GoldenCases, WithoutArgumentsAllPassAndTheStatusIsZero) {
  const ProgramResult run = run_cases({}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines;
  std::istringstream in(mask(run.out));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::size_t count = kCaseNames.size();
  ASSERT_EQ(lines.size(), count + 5) << run.out;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "running " + std::to_string(count) + " tests");
  std::vector<std::string> results(lines.begin() + 2, lines.begin() + 2 + count);
  std::sort(results.begin(), results.end());
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(results[i], "test " + kCaseNames[i] + " ... ok");
  EXPECT_EQ(lines[count + 2], "");
  EXPECT_EQ(lines[count + 3], "test result: ok. " + std::to_string(count) +
                                  " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in <time>");
  EXPECT_EQ(lines[count + 4], "");
}

// The whole report: one exit code mismatch.
TEST(GoldenCases, WrongExitCodeFailsOnlyThatCase) {
  const ProgramResult run = run_cases({{"QUORL_BINARY", fixture("setup_exits_one").string()}});
  const std::string expected = golden::test_support::expected_report(
      {{"golden_setup", golden::test_support::failure("golden_setup", "202:5",
                                                      "assertion `left == right` failed: exit code "
                                                      "mismatch for setup\n"
                                                      "  left: 1\n"
                                                      " right: 0")}});
  EXPECT_EQ(mask(run.out), expected);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 101);
}

using golden::test_support::BrokenTool;

// Each broken tool fails exactly the case that looks at what it spoils, at the
// check that looks; golden_deliver's first command may exit with anything, and
// its pipeline runs the reference tool. One test a tool, so that the whole runs
// share the test slots.
std::vector<BrokenTool> linux_broken_tools() {
  std::vector<BrokenTool> tools = golden::test_support::broken_tools();
  tools.push_back({"setup_killed",
                   {{"golden_setup", failure("golden_setup", "202:5",
                                             "assertion `left == right` failed: exit code mismatch for setup\n"
                                             "  left: -1\n"
                                             " right: 0")}}});
  return tools;
}

class BrokenTools : public ::testing::TestWithParam<BrokenTool> {};

TEST_P(BrokenTools, FailTheirCaseWithTheExactText) {
  const BrokenTool& broken = GetParam();
  const ProgramResult run = run_cases({{"QUORL_BINARY", fixture(broken.tool).string()}});
  EXPECT_EQ(mask(run.out), expected_report(broken.failures));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, broken.failures.empty() ? 0 : 101);
}

INSTANTIATE_TEST_SUITE_P(GoldenCases, BrokenTools, ::testing::ValuesIn(linux_broken_tools()),
                         [](const ::testing::TestParamInfo<BrokenTool>& info) { return std::string(info.param.tool); });

// Every tool command fails to start, with its own message at its own position;
// the pipeline case, which runs the default tool, still passes.
std::map<std::string, std::string> start_failures(const std::string& error) {
  return {
      {"golden_cleanup_session_empty",
       failure("golden_cleanup_session_empty", "165:10", "failed to run quorl.sh cleanup-session: " + error)},
      {"golden_deliver", failure("golden_deliver", "225:10", "setup recvr failed: " + error)},
      {"golden_list_empty", failure("golden_list_empty", "93:10", "failed to run quorl.sh list: " + error)},
      {"golden_session_resume_empty",
       failure("golden_session_resume_empty", "180:10", "failed to run quorl.sh session-resume: " + error)},
      {"golden_setup", failure("golden_setup", "200:10", "failed to run quorl.sh setup testid: " + error)},
      {"golden_stop_all", failure("golden_stop_all", "301:10", "failed to run quorl.sh stop --all: " + error)},
      {"golden_stop_nonexistent",
       failure("golden_stop_nonexistent", "144:10", "failed to run quorl.sh stop nosuchid: " + error)},
      {"golden_unknown_cmd", failure("golden_unknown_cmd", "117:10", "failed to run quorl.sh foobar: " + error)},
  };
}

// The start error as the platform layer gives it for this program path.
std::string start_error(const fs::path& program) {
  const auto output = golden::Command(program).output();
  EXPECT_FALSE(output.has_value()) << program;
  return output ? std::string() : output.error().debug();
}

TEST(GoldenCases, MissingToolFailsEveryToolCommandAtItsStart) {
  const fs::path missing = fs::path(GOLDEN_BINARY_DIR) / "no-such-dir" / "quorl.exe";
  const std::string error = start_error(missing);
  EXPECT_EQ(error, "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  const ProgramResult run = run_cases({{"QUORL_BINARY", missing.string()}});
  EXPECT_EQ(mask(run.out), expected_report(start_failures(error)));
  EXPECT_EQ(run.status, 101);
}

TEST(GoldenCases, EmptyQuorlBinaryIsAnEmptyProgramPath) {
  const std::string error = start_error(fs::path());
  const ProgramResult run = run_cases({{"QUORL_BINARY", ""}});
  EXPECT_EQ(mask(run.out), expected_report(start_failures(error)));
  EXPECT_EQ(run.status, 101);
}

// Without bash the two pipelines cannot start; the tool commands use an
// absolute path and do not care.
TEST(GoldenCases, NoBashOnThePathFailsThePipelines) {
  TempFolder empty_path;
  const std::string error = "Error { kind: NotFound, message: \"program not found\" }";
  const ProgramResult run = run_cases({{"PATH", empty_path.path().string()}});
  EXPECT_EQ(mask(run.out), expected_report({
                               {"golden_deliver", failure("golden_deliver", "241:10", "deliver failed: " + error)},
                               {"golden_deliver_no_target",
                                failure("golden_deliver_no_target", "279:10", "deliver_no_target failed: " + error)},
                           }));
  EXPECT_EQ(run.status, 101);
}

// The pipelines always run the tool at the default tool path, so their checks
// are reached through a stand-in shell found first on the search path.
fs::path shell_dir(std::string_view name) { return fs::path(GOLDEN_FIXTURES_DIR) / "shells" / name; }

std::string path_with_first(const fs::path& dir) {
  const char* path = std::getenv("PATH");
  return dir.string() + ":" + (path ? path : "/usr/bin:/bin");
}

TEST(GoldenCases, PipelineChecksJudgeTheShellsStatusAndStandardError) {
  const BrokenTool shells[] = {
      {"status_lost",
       {{"golden_deliver", failure("golden_deliver", "243:5",
                                   "assertion `left == right` failed: exit code mismatch for deliver\n"
                                   "  left: 3\n"
                                   " right: 0")},
        {"golden_deliver_no_target", failure("golden_deliver_no_target", "281:5",
                                             "assertion `left == right` failed: exit code mismatch for "
                                             "deliver_no_target\n"
                                             "  left: 3\n"
                                             " right: 1")}}},
      {"stderr_lost",
       {{"golden_deliver", failure("golden_deliver", "249:5", "deliver stderr should contain 'SENT:recvr', got: ")},
        {"golden_deliver_no_target", failure("golden_deliver_no_target", "287:5",
                                             "deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: ")}}},
  };
  for (const auto& shell : shells) {
    SCOPED_TRACE(std::string(shell.tool));
    const ProgramResult run = run_cases({{"PATH", path_with_first(shell_dir(shell.tool))}});
    EXPECT_EQ(mask(run.out), expected_report(shell.failures));
    EXPECT_EQ(run.status, 101);
  }
}

// golden_deliver stops its perch at the end, through the tool command, and only
// when its checks have passed; the tool's log tells which commands it got.
TEST(GoldenCases, DeliverStopsItsPerchOnlyAfterItsChecksPassed) {
  const struct {
    std::optional<std::string_view> shell;
    std::string_view log;
  } rows[] = {
      {std::nullopt, "setup recvr\nstop recvr\n"},
      {"status_lost", "setup recvr\n"},
      {"stderr_lost", "setup recvr\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.shell.value_or("bash")));
    TempFolder logs;
    const fs::path log = logs.path() / "quorl.log";
    EnvChanges env = {{"QUORL_BINARY", fixture("logging").string()}, {"QUORL_LOG", log.string()}};
    if (row.shell) env.push_back({"PATH", path_with_first(shell_dir(*row.shell))});
    const ProgramResult run = run_cases(env, {"--test-threads", "1", "--exact", "golden_deliver"});
    EXPECT_EQ(run.status, row.shell ? 101 : 0) << run.out;
    std::ifstream file(log);
    const std::string logged{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(logged, row.log);
  }
}

// Every case fails where it creates its isolated home; nothing is created.
TEST(GoldenCases, MissingTemporaryFolderFailsEveryCaseAtTheHome) {
  TempFolder parent;
  const fs::path missing = parent.path() / "missing";
  std::string error;
  {
    // The platform's own error for a temporary folder that does not exist.
    const char* saved = std::getenv("TMPDIR");
    const std::string old = saved ? saved : "";
    ::setenv("TMPDIR", missing.c_str(), 1);
    const auto created = golden::create_unique_dir(".tmp", 6);
    saved ? ::setenv("TMPDIR", old.c_str(), 1) : ::unsetenv("TMPDIR");
    ASSERT_FALSE(created.has_value());
    error = created.error().debug();
  }
  std::map<std::string, std::string> failures;
  for (const auto& name : kCaseNames) {
    failures[name] = failure(name, "33:35", std::string(golden::kUnwrapErrorText) + ": " + error);
  }
  const ProgramResult run = golden::test_support::run_program(
      GOLDEN_QUORL_EXE, {"--test-threads", "1"},
      golden::test_support::runner_env_with_default_tool({{"TMPDIR", missing.string()}}));
  EXPECT_EQ(mask(run.out), expected_report(failures));
  EXPECT_EQ(run.status, 101);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(parent.entries(), std::vector<std::string>{});
}

// A folder outside every home for a tool to link to: read-only, with a read-only
// file and a read-only folder in it, so that a removal reaching through a link
// would have to change a mode (even as root, whom modes do not stop) or lose
// an entry, and either shows.
class OutsideFolder {
 public:
  OutsideFolder() : path_(parent_.path() / "outside") {
    fs::create_directories(path_ / "inner");
    std::ofstream(path_ / "keep.txt") << "outside\n";
    fs::permissions(path_ / "keep.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (const fs::path& folder : {path_ / "inner", path_}) fs::permissions(folder, kReadOnlyFolder);
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;

  const fs::path& path() const { return path_; }

  void expect_whole() const {
    EXPECT_EQ(fs::symlink_status(path_).permissions(), kReadOnlyFolder);
    EXPECT_EQ(fs::symlink_status(path_ / "inner").permissions(), kReadOnlyFolder);
    EXPECT_EQ(golden::test_support::read_file(path_ / "keep.txt"), "outside\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inner", "keep.txt"}));
  }

 private:
  static constexpr fs::perms kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  TempFolder parent_;
  fs::path path_;
};

// A run with the tool that leaves links and read-only entries in its homes
// (fixtures/tools/leaves_links): every case passes as with the reference tool,
// the cases that run the tool's setup filled their homes (one line each in
// `log`), and the outside folder is as it was.
void expect_links_run(const ProgramResult& run, const fs::path& log, const OutsideFolder& outside) {
  EXPECT_EQ(mask(run.out), expected_report({}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const std::string filled = golden::test_support::read_file(log);
  EXPECT_EQ(std::count(filled.begin(), filled.end(), '\n'), 2) << filled;
  outside.expect_whole();
}

// A tool that leaves links to a folder and to a file outside its home, a folder
// of mode 0555 and read-only files: every case passes as with the reference
// tool, no home is left, and the outside folder is as it was.
TEST(GoldenCases, HomesWithLinksAndReadOnlyEntriesGoAndTheOutsideStays) {
  const OutsideFolder outside;
  TempFolder logs;
  const fs::path log = logs.path() / "links.log";
  const ProgramResult run = run_cases({{"QUORL_BINARY", fixture("leaves_links").string()},
                                       {"OUTSIDE", outside.path().string()},
                                       {"LINKS_LOG", log.string()}});
  expect_links_run(run, log, outside);
}

// The same homes removed by a run as a user who is not root, to whom modes
// apply: only there does a folder of mode 0555 need its rights given back
// before its entries can go (root removes them all the same). The program is
// built for a project root of the test's own, which that user can reach.
TEST(GoldenCases, HomesWithReadOnlyEntriesGoForAUserWhoIsNotRoot) {
  const OutsideFolder outside;
  const NobodyReach reach;
  const fs::path root = reach.open_folder("project");
  golden::test_support::copy_golden_project(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  const fs::path tmp = reach.open_folder("tmp");
  const fs::path log = reach.open_folder("logs") / "links.log";
  fs::path program = fs::path(GOLDEN_PROGRAMS_DIR) / "golden_quorl_relocated";
  std::vector<std::string> args = {"--test-threads", "1"};
  reach.run_as_nobody(program, args);
  const ProgramResult run = golden::test_support::run_program(
      program, args,
      golden::test_support::runner_env_with_default_tool({{"QUORL_BINARY", reach.program(fixture("leaves_links"))},
                                                          {"REAL_QUORL", reach.program(GOLDEN_QUORL_TOOL)},
                                                          {"GOLDEN_FAULTS_ROOT", root.string()},
                                                          {"OUTSIDE", outside.path().string()},
                                                          {"LINKS_LOG", log.string()},
                                                          {"TMPDIR", tmp.string()}}));
  expect_links_run(run, log, outside);
  EXPECT_EQ(golden::test_support::folder_entries(tmp), std::vector<std::string>{})
      << "left behind in the temporary folder";
}

// A tool that leaves a home 1,500 folders deep, removed on a case thread with
// the smallest stack there is: the removal keeps its walk off the stack, so
// every case passes and no home stays.
TEST(GoldenCases, AHomeThousandsOfFoldersDeepGoesOnTheSmallestStack) {
  TempFolder logs;
  const fs::path log = logs.path() / "deep.log";
  const ProgramResult run = run_cases({{"QUORL_BINARY", fixture("leaves_deep_home").string()},
                                       {"DEEP_LEVELS", "1500"},
                                       {"DEEP_LOG", log.string()},
                                       {"GOLDEN_MIN_STACK", "65536"}});
  EXPECT_EQ(mask(run.out), expected_report({}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // The cases that run the tool's setup filled their homes.
  const std::string filled = golden::test_support::read_file(log);
  EXPECT_EQ(std::count(filled.begin(), filled.end(), '\n'), 2) << filled;
}

// The sanitizers need free descriptors of their own as the program runs (the
// undefined-behaviour checks ask the system through a pipe whether memory is
// readable, and report a false fault when no pipe can be had), so a starved
// run is checked only in builds without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerNeedsFreeDescriptors = true;
#else
constexpr bool kSanitizerNeedsFreeDescriptors = false;
#endif

// Out of descriptors: with `ulimit -n 6` every case fails at its start, says
// why, the summary is written, and every home is removed all the same. The
// shell first closes what the test harness may have left open below the limit
// (CTest leaves its log), so that the program starts as from a terminal.
TEST(GoldenCases, OutOfDescriptorsEveryCaseFailsAndNoHomeStays) {
  if (kSanitizerNeedsFreeDescriptors) GTEST_SKIP() << "the sanitizers need free descriptors of their own";
  TempFolder tmp;
  const ProgramResult run = golden::test_support::run_program(
      "/bin/sh",
      {"-c", "exec 3>&- 4>&- 5>&- && ulimit -n 6 && exec \"$0\" --test-threads \"$1\"", GOLDEN_QUORL_EXE,
       golden::test_support::case_count()},
      golden::test_support::runner_env_with_default_tool({{"TMPDIR", tmp.path().string()}}));
  const std::string out = mask(run.out);
  for (const auto& name : kCaseNames) {
    const std::regex failed(
        "---- " + name + " stdout ----\n\nthread '" + name +
        R"(' \(<id>\) panicked at tests\\golden_quorl\.cpp:\d+:\d+:\n[^\n]*"Too many open files" \}\n)");
    EXPECT_TRUE(std::regex_search(out, failed)) << name << " in\n" << out;
  }
  EXPECT_NE(out.find("\ntest result: FAILED. 0 passed; " + golden::test_support::case_count() +
                     " failed; 0 ignored; 0 measured; 0 filtered out; finished in <time>\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind in the temporary folder";
}

#endif  // _WIN32

}  // namespace
