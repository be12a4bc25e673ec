// Golden files rewritten from what the tool does now (GOLDEN_UPDATE), the homes
// of failing cases kept (GOLDEN_KEEP_HOME), and the difference view of failing
// comparisons (GOLDEN_DIFF). The program runs the nine cases against a private
// copy of the project (golden_quorl_relocated), so that its golden folder may be
// rewritten; the changed tool reports failure from setup and ends its listing
// with one line break more, and the tool with three mismatches also confirms a
// stop on standard output. Repeated attempts (GOLDEN_REPEAT) run tools that
// change from one call to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "support/golden_report.h"
#include "support/nobody.h"
#include "testing/run_program.h"
#include "support/whole_run.h"
#include "text/path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#endif

namespace golden {
namespace {

namespace fs = std::filesystem;
using test_support::EnvChanges;
using test_support::expected_report;
using test_support::failure;
using test_support::kExe;
using test_support::mask;
using test_support::ProgramResult;
using test_support::TempFolder;

enum class Tool {
  Reference,
  Changed,
  ThreeMismatches,
  FinishOutOfOrder,
  ListAlternates,
  StderrCounts,
  SetupSlowSecond
};

// The tool as the run names it: a mode of the Windows stand-in, a script elsewhere.
const char* tool_choice(Tool tool) {
#ifdef _WIN32
  switch (tool) {
    case Tool::Reference: return "none";
    case Tool::Changed: return "changed";
    case Tool::ThreeMismatches: return "three_mismatches";
    case Tool::FinishOutOfOrder: return "finish_out_of_order";
    case Tool::ListAlternates: return "list_alternates";
    case Tool::StderrCounts: return "stderr_counts";
    case Tool::SetupSlowSecond: return "setup_slow_second";
  }
  return "none";
#else
  switch (tool) {
    case Tool::Reference: return GOLDEN_QUORL_TOOL;
    case Tool::Changed: return GOLDEN_FIXTURES_DIR "/tools/changed";
    case Tool::ThreeMismatches: return GOLDEN_FIXTURES_DIR "/tools/three_mismatches";
    case Tool::FinishOutOfOrder: return GOLDEN_FIXTURES_DIR "/tools/finish_out_of_order";
    case Tool::ListAlternates: return GOLDEN_FIXTURES_DIR "/tools/list_alternates";
    case Tool::StderrCounts: return GOLDEN_FIXTURES_DIR "/tools/stderr_counts";
    case Tool::SetupSlowSecond: return GOLDEN_FIXTURES_DIR "/tools/setup_slow_second";
  }
  return GOLDEN_QUORL_TOOL;
#endif
}

const std::string kSetupMismatch = failure("golden_setup", "202:5",
                                           "assertion `left == right` failed: exit code mismatch for setup\n"
                                           "  left: 1\n"
                                           " right: 0");
const std::string kListMismatch = failure("golden_list_empty", "101:5",
                                          "assertion `left == right` failed\n"
                                          "  left: [10]\n"
                                          " right: []");

std::string file_bytes(const fs::path& path) {
  auto bytes = read_file(path);
  return bytes ? *bytes : "<unreadable>";
}

// Every entry of a folder by name, with the bytes of the files.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    contents[path_to_utf8(entry.path().filename())] = file_bytes(entry.path());
  }
  return contents;
}

// A copy of the project in a folder of its own, gone again with the owner.
class Project {
 public:
  // `top`: the folder that holds the copy; a folder of its own when none is given.
  explicit Project(const std::optional<fs::path>& top = std::nullopt)
      : top_(top ? *top : own_.path()), root_(top_ / "proj") {
    test_support::copy_golden_project(root_);
    original_ = golden();
  }
  fs::path golden_dir() const { return root_ / "tests/golden/quorl"; }
  fs::path golden_file(const std::string& name) const { return golden_dir() / path_from_utf8(name); }
  std::map<std::string, std::string> golden() const { return folder_contents(golden_dir()); }
  // The golden folder as it was copied, with `changes` laid over it.
  std::map<std::string, std::string> original(const std::map<std::string, std::string>& changes = {}) const {
    std::map<std::string, std::string> expected = original_;
    for (const auto& [name, bytes] : changes) expected[name] = bytes;
    return expected;
  }
  const fs::path& top() const { return top_; }
  const fs::path& root() const { return root_; }

 private:
  TempFolder own_;
  fs::path top_;
  fs::path root_;
  std::map<std::string, std::string> original_;
};

// The environment of a run against the copy: its root, the tool, a private
// temporary folder and, under Wine, the stand-in shell for the pipelines.
EnvChanges project_env(const Project& project, Tool tool, const TempFolder& temp, const EnvChanges& changes) {
  EnvChanges env = test_support::temp_env(temp);
  env.emplace_back("GOLDEN_FAULTS_ROOT", path_to_utf8(project.root()));
  env.emplace_back("CI", std::nullopt);
  env.emplace_back("REAL_QUORL", GOLDEN_QUORL_TOOL);
#ifdef _WIN32
  env.emplace_back("QUORL_BINARY", GOLDEN_PROGRAMS_DIR "/broken_quorl.exe");
  env.emplace_back("BROKEN_QUORL", tool_choice(tool));
  const EnvChanges standin = test_support::with_bash_standin(project.top() / "bash.log", std::nullopt);
  env.insert(env.end(), standin.begin(), standin.end());
#else
  env.emplace_back("QUORL_BINARY", tool_choice(tool));
#endif
  env.insert(env.end(), changes.begin(), changes.end());
  return test_support::runner_env(env);
}

fs::path relocated_program() {
  return path_from_utf8(std::string(GOLDEN_PROGRAMS_DIR "/golden_quorl_relocated") + kExe);
}

// The homes that the lines after a run name as kept, by the name each line
// gives their case.
std::map<std::string, fs::path> kept_homes(const std::string& err) {
  std::map<std::string, fs::path> kept;
  const std::regex line("kept the home of ([^:]+): (.*)\n");
  for (std::sregex_iterator match(err.begin(), err.end(), line), end; match != end; ++match) {
    kept[(*match)[1]] = path_from_utf8((*match)[2].str());
  }
  return kept;
}

// One run of the nine cases on one worker; the temporary folder must be empty again afterwards.
ProgramResult run_cases(const Project& project, Tool tool, const EnvChanges& changes,
                        const std::vector<std::string>& arguments = {"--test-threads", "1"}) {
  TempFolder temp;
  ProgramResult run =
      test_support::run_program(relocated_program(), arguments, project_env(project, tool, temp, changes));
  run.out = mask(run.out);
  EXPECT_TRUE(temp.empty()) << "left behind in " << path_to_utf8(temp.path());
  return run;
}

#ifndef _WIN32
// One run of the nine cases on one worker as nobody when the tests run as the
// superuser, who passes every permission check whatever the modes say: the
// project lies in `reach`, and so do copies of the program, the tools and the
// temporary folder, which must be empty again afterwards.
ProgramResult run_cases_as_nobody(const test_support::NobodyReach& reach, const Project& project, Tool tool,
                                  EnvChanges changes) {
  fs::path program = relocated_program();
  std::vector<std::string> arguments = {"--test-threads", "1"};
  reach.run_as_nobody(program, arguments);
  const fs::path tmp = reach.open_folder("tmp");
  const char* tool_program = tool == Tool::Changed ? GOLDEN_FIXTURES_DIR "/tools/changed" : GOLDEN_QUORL_TOOL;
  changes.emplace_back("QUORL_BINARY", path_to_utf8(reach.program(tool_program)));
  changes.emplace_back("REAL_QUORL", path_to_utf8(reach.program(GOLDEN_QUORL_TOOL)));
  changes.emplace_back("TMPDIR", path_to_utf8(tmp));
  TempFolder temp;
  ProgramResult run = test_support::run_program(program, arguments, project_env(project, tool, temp, changes));
  run.out = mask(run.out);
  EXPECT_EQ(test_support::folder_entries(tmp), std::vector<std::string>{}) << "left behind in " << path_to_utf8(tmp);
  return run;
}
#endif

const std::string kPassed = expected_report({});
const std::string kBothMismatches =
    expected_report({{"golden_list_empty", kListMismatch}, {"golden_setup", kSetupMismatch}});

// Unset, empty and "0" change nothing: the report of today, nothing on standard
// error, no file touched.
TEST(GoldenUpdate, OffChangesNothing) {
  const Project project;
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("0")}) {
    SCOPED_TRACE(value.value_or("<unset>"));
    const ProgramResult run = run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", value}});
    EXPECT_TRUE(run.out == kBothMismatches) << test_support::text_diff(kBothMismatches, run.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(project.golden(), project.original());
  }
}

// An update run with the changed tool: every case passes, exactly the two files
// that differ are rewritten, and both are named.
void expect_both_rewritten(const Project& project, const ProgramResult& run) {
  EXPECT_TRUE(run.out == kPassed) << test_support::text_diff(kPassed, run.out);
  EXPECT_EQ(run.err,
            "updated tests/golden/quorl/list_empty.stdout\n"
            "updated tests/golden/quorl/setup.exitcode: 0 -> 1\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(project.golden(), project.original({{"list_empty.stdout", "\n"}, {"setup.exitcode", "1\n"}}));
}

// "all" writes exactly the two files that differ and names them; a second run
// finds nothing to write.
TEST(GoldenUpdate, AllRewritesExactlyTheDifferingFiles) {
  const Project project;
  expect_both_rewritten(project, run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", "all"}}));

  const ProgramResult again = run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", "all"}});
  EXPECT_TRUE(again.out == kPassed) << test_support::text_diff(kPassed, again.out);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(project.golden(), project.original({{"list_empty.stdout", "\n"}, {"setup.exitcode", "1\n"}}));

  // The files now hold what the tool does: without the variable the cases pass.
  const ProgramResult checked = run_cases(project, Tool::Changed, {});
  EXPECT_TRUE(checked.out == kPassed) << test_support::text_diff(kPassed, checked.out);
  EXPECT_EQ(checked.err, "");
}

// An exit code file that trims to the observed number already means it: left
// as it is, though its bytes are not the ones an update writes.
TEST(GoldenUpdate, ExitCodeFileMeaningTheSameNumberStays) {
  const Project project;
  ASSERT_TRUE(write_file(project.golden_file("stop_all.exitcode"), " 0\r\n\r\n").has_value());
  const ProgramResult run = run_cases(project, Tool::Reference, {{"GOLDEN_UPDATE", "all"}});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_bytes(project.golden_file("stop_all.exitcode")), " 0\r\n\r\n");
}

// "new" writes only the missing file; differences still fail with the texts of
// today, at the positions of today.
TEST(GoldenUpdate, NewWritesOnlyAMissingFile) {
  const Project project;
  fs::remove(project.golden_file("stop_all.exitcode"));
  const ProgramResult run = run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", "new"}});
  EXPECT_TRUE(run.out == kBothMismatches) << test_support::text_diff(kBothMismatches, run.out);
  EXPECT_EQ(run.err, "created tests/golden/quorl/stop_all.exitcode\n");
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(project.golden(), project.original());
}

// On CI, "new" and "all" are refused before anything runs; "force" goes ahead.
TEST(GoldenUpdate, ContinuousIntegrationRefusesAllAndAcceptsForce) {
  const Project project;
  for (const char* mode : {"new", "all"}) {
    SCOPED_TRACE(mode);
    const ProgramResult run = run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", mode}, {"CI", "true"}});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: GOLDEN_UPDATE=" + std::string(mode) +
                           " is refused where CI is set: a CI job must never approve its own output "
                           "(GOLDEN_UPDATE=force rewrites the golden files all the same)\n");
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(project.golden(), project.original());
  }
  // Empty, "0" and "false" mean no CI.
  for (const char* ci : {"", "0", "false"}) {
    SCOPED_TRACE(ci);
    const ProgramResult run = run_cases(project, Tool::Reference, {{"GOLDEN_UPDATE", "all"}, {"CI", ci}});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  expect_both_rewritten(project, run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", "force"}, {"CI", "true"}}));
}

// Any other value stops the run before it reports anything (the report's first
// line comes before the first case), with one line naming the accepted values.
// A listing runs no case and is not refused.
TEST(GoldenUpdate, UnknownValueIsRefusedBeforeAnyCaseRuns) {
  const Project project;
  for (const char* value : {"yes", "ALL", "1", " all"}) {
    SCOPED_TRACE(value);
    const ProgramResult run = run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", value}});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: GOLDEN_UPDATE is \"" + std::string(value) +
                           "\", should be `new`, `all` or `force` (empty or `0`: off)\n");
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(project.golden(), project.original());
  }
  const ProgramResult listed = run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", "yes"}}, {"--list"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("golden_setup: test\n"), std::string::npos) << listed.out;
}

// Files that no case read are named, and left where they are, only after an
// update of every file in which every case ran.
TEST(GoldenUpdate, UnusedFilesAreListedOnlyAfterAnUnfilteredRun) {
  const Project project;
  ASSERT_TRUE(write_file(project.golden_file("old.exitcode"), "0\n").has_value());
  const ProgramResult run = run_cases(project, Tool::Reference, {{"GOLDEN_UPDATE", "all"}});
  EXPECT_TRUE(run.out == kPassed) << test_support::text_diff(kPassed, run.out);
  EXPECT_EQ(run.err, "unused tests/golden/quorl/old.exitcode\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(project.golden(), project.original({{"old.exitcode", "0\n"}}));

  const ProgramResult filtered =
      run_cases(project, Tool::Reference, {{"GOLDEN_UPDATE", "all"}}, {"--test-threads", "1", "--skip", "deliver"});
  EXPECT_EQ(filtered.err, "");
  EXPECT_EQ(filtered.status, 0);
  const ProgramResult only_new = run_cases(project, Tool::Reference, {{"GOLDEN_UPDATE", "new"}});
  EXPECT_EQ(only_new.err, "");
  EXPECT_EQ(only_new.status, 0);
  EXPECT_EQ(project.golden(), project.original({{"old.exitcode", "0\n"}}));
}

// A golden file that cannot be replaced stays whole, no temporary file is left
// beside it, and the case fails naming the file and the failed call.
TEST(GoldenUpdate, FailedWriteLeavesTheOldFileWhole) {
  const EnvChanges changes = {{"GOLDEN_UPDATE", "all"}};
#ifdef _WIN32
  const Project project;
  // A file held open without leave to delete it refuses to be replaced, whoever
  // runs the program; the program may still read it.
  std::vector<HANDLE> held;
  for (const char* name : {"setup.exitcode", "list_empty.stdout"}) {
    held.push_back(CreateFileW(project.golden_file(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }
  struct Release {
    std::vector<HANDLE>& handles;
    ~Release() {
      for (const HANDLE handle : handles) CloseHandle(handle);
    }
  } release{held};
  const std::string call = "CreateFileW: ";
  const ProgramResult run = run_cases(project, Tool::Changed, changes);
#else
  // A folder without write permission takes no new file.
  const test_support::NobodyReach reach;
  const Project project(reach.path());
  fs::permissions(project.top(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(project.golden_dir(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const ProgramResult run = run_cases_as_nobody(reach, project, Tool::Changed, changes);
  fs::permissions(project.golden_dir(), fs::perms::owner_write, fs::perm_options::add);
  const std::string call = "open: ";
#endif
  for (const std::string name : {"setup.exitcode", "list_empty.stdout"}) {
    const std::string start = "failed to write tests/golden/quorl/" + name + ": " + call;
    EXPECT_NE(run.out.find(start), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("test result: FAILED. " + test_support::case_count(2) + " passed; 2 failed;"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(project.golden(), project.original());
}

// A golden file with a second name is not rewritten, which would part it from
// that name: its case fails naming it, and both names keep the old bytes; the
// other changed file is rewritten as usual.
TEST(GoldenUpdate, FileWithAnotherNameIsRefused) {
  const Project project;
  const TempFolder store;
  const fs::path setup = project.golden_file("setup.exitcode");
  fs::create_hard_link(setup, store.path() / "setup.exitcode");
  const ProgramResult run = run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", "all"}});
  const std::string expected = expected_report(
      {{"golden_setup",
        failure("golden_setup", "202:5",
                "failed to write tests/golden/quorl/setup.exitcode: " + path_display(setup) +
                    " has 2 names (hard links): a new file in its place would part it from the others")}});
  EXPECT_TRUE(run.out == expected) << test_support::text_diff(expected, run.out);
  EXPECT_EQ(run.err, "updated tests/golden/quorl/list_empty.stdout\n");
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(project.golden(), project.original({{"list_empty.stdout", "\n"}}));
  EXPECT_EQ(file_bytes(store.path() / "setup.exitcode"), "0\n");
  // Still one file: bytes written through one name show through the other.
  ASSERT_TRUE(write_file(store.path() / "setup.exitcode", "7\n").has_value());
  EXPECT_EQ(file_bytes(setup), "7\n");
}

#ifndef _WIN32
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A rewritten golden file keeps what it was: a link stays a link, and the file it
// leads to (outside the golden folder, inside the project) gets the new bytes
// with nothing left beside it; a private or a read-only file keeps its mode.
TEST(GoldenUpdate, RewriteKeepsLinksAndModes) {
  struct Row {
    const char* what;
    bool link;
    mode_t mode;
  };
  for (const Row row : {Row{"a link, and a private file", true, 0600}, Row{"read-only files", false, 0444}}) {
    SCOPED_TRACE(row.what);
    const Project project;
    const fs::path store = project.root() / "shared";
    fs::create_directory(store);
    const fs::path setup = project.golden_file("setup.exitcode");
    const fs::path list = project.golden_file("list_empty.stdout");
    const fs::path real = store / "setup.exitcode";
    if (row.link) {
      fs::copy_file(setup, real);
      fs::remove(setup);
      fs::create_symlink(real, setup);
    } else {
      ASSERT_EQ(::chmod(setup.c_str(), row.mode), 0);
    }
    ASSERT_EQ(::chmod(list.c_str(), row.mode), 0);
    expect_both_rewritten(project, run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", "all"}}));
    EXPECT_EQ(mode_of(list), row.mode);
    if (row.link) {
      EXPECT_TRUE(fs::is_symlink(setup));
      EXPECT_EQ(fs::read_symlink(setup), real);
      EXPECT_EQ(file_bytes(real), "1\n");
      EXPECT_EQ(test_support::folder_entries(store), std::vector<std::string>{"setup.exitcode"});
    } else {
      EXPECT_EQ(mode_of(setup), row.mode);
    }
  }
}

// A golden file that is a link out of the project (a link checked in that leads
// to a file in the user's home) is not written through: its case fails naming
// the file and where it leads, that file keeps its bytes and gets nothing
// beside it, and the other changed file is rewritten as usual.
TEST(GoldenUpdate, ALinkOutOfTheProjectIsRefused) {
  const Project project;
  const TempFolder outside;
  const fs::path setup = project.golden_file("setup.exitcode");
  const fs::path real = outside.path() / "setup.exitcode";
  fs::copy_file(setup, real);
  fs::remove(setup);
  fs::create_symlink(fs::relative(real, setup.parent_path()), setup);
  const ProgramResult run = run_cases(project, Tool::Changed, {{"GOLDEN_UPDATE", "all"}});
  const std::string expected = expected_report(
      {{"golden_setup", failure("golden_setup", "202:5",
                                "failed to write tests/golden/quorl/setup.exitcode: " + path_display(setup) +
                                    " leads to " + path_display(fs::canonical(real)) + ", outside " +
                                    path_display(project.root()) + ": only a file inside it is rewritten")}});
  EXPECT_TRUE(run.out == expected) << test_support::text_diff(expected, run.out);
  EXPECT_EQ(run.err, "updated tests/golden/quorl/list_empty.stdout\n");
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(project.golden(), project.original({{"list_empty.stdout", "\n"}}));
  EXPECT_TRUE(fs::is_symlink(setup));
  EXPECT_EQ(file_bytes(real), "0\n");
  EXPECT_EQ(outside.entries(), std::vector<std::string>{"setup.exitcode"});
}

// A golden file that cannot be read (a folder, a link to itself, a file its
// reader may not open) fails its case with GOLDEN_UPDATE=all exactly as without
// it, and stays as it was.
TEST(GoldenUpdate, UnreadableFileFailsAsWithoutTheUpdate) {
  struct Row {
    const char* what;
    void (*spoil)(const fs::path& file);
  };
  const Row rows[] = {
      {"a folder",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
         ASSERT_TRUE(write_file(file / "inside", "0\n").has_value());
       }},
      {"a link to itself",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_symlink(file.filename(), file);
       }},
      {"unreadable", [](const fs::path& file) { fs::permissions(file, fs::perms::none); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const test_support::NobodyReach reach;
    const Project project(reach.path());
    const fs::path setup = project.golden_file("setup.exitcode");
    row.spoil(setup);
    const std::vector<std::string> before = test_support::folder_entries(project.golden_dir());
    const std::map<std::string, std::string> bytes_before = project.golden();
    const ProgramResult off = run_cases_as_nobody(reach, project, Tool::Reference, {});
    const ProgramResult all = run_cases_as_nobody(reach, project, Tool::Reference, {{"GOLDEN_UPDATE", "all"}});
    EXPECT_NE(off.out.find("Failed to read " + path_display(setup) + ": "), std::string::npos) << off.out;
    EXPECT_TRUE(all.out == off.out) << test_support::text_diff(off.out, all.out);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.status, 101);
    EXPECT_EQ(test_support::folder_entries(project.golden_dir()), before);
    EXPECT_EQ(project.golden(), bytes_before);
    EXPECT_EQ(fs::is_symlink(setup), std::string(row.what) == "a link to itself");
  }
}
#endif

// An early end (fail-fast) or an interrupt while a golden file is being
// rewritten leaves the old file, and nothing beside it: the new file goes with
// the clean-up that removes the cases' homes. The probe holds the rewrite once
// the new bytes are written.
TEST(GoldenUpdate, EndDuringARewriteLeavesTheOldFileAlone) {
  struct Ending {
    std::string argument;
    std::optional<int> status;
    std::optional<int> signal;
  };
  std::vector<Ending> endings = {{"early-end", 101, std::nullopt}};
#ifndef _WIN32
  for (const auto& [name, number] : {std::pair{"TERM", SIGTERM}, std::pair{"INT", SIGINT}, std::pair{"HUP", SIGHUP}}) {
    endings.push_back({name, std::nullopt, number});
  }
#endif
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.argument);
    const TempFolder golden;
    const TempFolder temp;
    const fs::path file = golden.path() / "setup.exitcode";
    ASSERT_TRUE(write_file(file, "0\n").has_value());
    const ProgramResult run =
        test_support::run_program(path_from_utf8(std::string(GOLDEN_PROGRAMS_DIR "/rewrite_probe") + kExe),
                                  {path_to_utf8(file), ending.argument}, test_support::temp_env(temp));
    EXPECT_EQ(run.status, ending.status) << run.err;
    EXPECT_EQ(run.signal, ending.signal);
    EXPECT_EQ(golden.entries(), std::vector<std::string>{"setup.exitcode"});
    EXPECT_EQ(file_bytes(file), "0\n");
    EXPECT_TRUE(temp.empty());
  }
}

// The homes of the failing cases stay, with the tool's files in them, and are
// named after the run; every other home goes as always.
TEST(GoldenKeepHome, FailingCasesKeepTheirHomes) {
  const Project project;
  TempFolder temp;
  const ProgramResult run =
      test_support::run_program(relocated_program(), {"--test-threads", "1"},
                                project_env(project, Tool::Changed, temp, {{"GOLDEN_KEEP_HOME", "1"}}));
  EXPECT_TRUE(mask(run.out) == kBothMismatches) << test_support::text_diff(kBothMismatches, mask(run.out));
  EXPECT_EQ(run.status, 101);
  std::map<std::string, fs::path> kept = kept_homes(run.err);
  ASSERT_EQ(kept.size(), 2u) << run.err;
  const fs::path setup = kept["golden_setup"];
  const fs::path list = kept["golden_list_empty"];
  EXPECT_EQ(run.err, "kept the home of golden_list_empty: " + path_to_utf8(list) +
                         "\nkept the home of golden_setup: " + path_to_utf8(setup) + "\n");
  EXPECT_TRUE(fs::equivalent(setup.parent_path(), temp.path()));
  EXPECT_TRUE(fs::exists(setup / ".vqm/quorlery/testid/ready"));
  EXPECT_TRUE(fs::exists(setup / ".claude/settings.json"));
  EXPECT_TRUE(fs::exists(list / ".claude/settings.json"));
  // Nothing else is left: the passing cases' homes went.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  std::vector<fs::path> named = {setup.filename(), list.filename()};
  std::sort(named.begin(), named.end());
  EXPECT_EQ(left, named);
}

// Passing cases leave nothing, and "0" keeps nothing.
TEST(GoldenKeepHome, NothingKeptWhenAllPassOrWhenOff) {
  const Project project;
  const ProgramResult passing = run_cases(project, Tool::Reference, {{"GOLDEN_KEEP_HOME", "1"}});
  EXPECT_TRUE(passing.out == kPassed) << test_support::text_diff(kPassed, passing.out);
  EXPECT_EQ(passing.err, "");
  const ProgramResult off = run_cases(project, Tool::Changed, {{"GOLDEN_KEEP_HOME", "0"}});
  EXPECT_TRUE(off.out == kBothMismatches) << test_support::text_diff(kBothMismatches, off.out);
  EXPECT_EQ(off.err, "");
}

}  // namespace
}  // namespace golden

namespace golden {
namespace {

// The difference view (GOLDEN_DIFF=1): a stale listing with
// a CR too many, a wrong exit code and a missing marker each get a section on
// standard error, in the order of the report; the report itself is untouched.
TEST(GoldenDiff, SectionsFollowTheReportOnStandardError) {
  const Project project;
  ASSERT_TRUE(write_file(project.golden_file("list_empty.stdout"), "\r\n").has_value());
  const ProgramResult plain = run_cases(project, Tool::ThreeMismatches, {});
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.status, 101);
  for (const std::optional<std::string>& off : {std::optional<std::string>(""), std::optional<std::string>("0")}) {
    const ProgramResult run = run_cases(project, Tool::ThreeMismatches, {{"GOLDEN_DIFF", off}});
    EXPECT_TRUE(run.out == plain.out) << test_support::text_diff(plain.out, run.out);
    EXPECT_EQ(run.err, "");
  }

  const ProgramResult run = run_cases(project, Tool::ThreeMismatches, {{"GOLDEN_DIFF", "1"}});
  EXPECT_TRUE(run.out == plain.out) << test_support::text_diff(plain.out, run.out);
  EXPECT_EQ(run.status, 101);
  const std::string expected =
      "golden difference in golden_list_empty: tests/golden/quorl/list_empty.stdout (-) against standard output (+)\n"
      "first difference: line 1, column 1, byte offset 0 (golden 2 bytes, observed 1 byte)\n"
      "- 1   | \\r\n"
      "+   1 | \n"
      "golden difference in golden_setup: tests/golden/quorl/setup.exitcode: exit code 0 expected, 1 observed\n"
      "golden difference in golden_stop_nonexistent: marker missing from standard error\n"
      "  marker: STOPPED:nosuchid\n"
      "standard error, 2 lines, 22 bytes:\n"
      "closest lines (holding STOPPED, case ignored):\n"
      "+   1 | Stopped:nosuchid\\r\n"
      "all of it:\n"
      "    1 | Stopped:nosuchid\\r\n"
      "    2 | \\e[0m\n"
      "  \\ ends without a line feed\n";
  EXPECT_TRUE(run.err == expected) << test_support::text_diff(expected, run.err);
  EXPECT_EQ(project.golden(), project.original({{"list_empty.stdout", "\r\n"}}));
}

// After an update the sections come before the lines that name what was
// written; a value other than the accepted ones stops the run before any case.
TEST(GoldenDiff, SectionsComeBeforeTheLinesAfterTheRunAndBadValuesStop) {
  const Project project;
  const ProgramResult run = run_cases(project, Tool::ThreeMismatches, {{"GOLDEN_DIFF", "1"}, {"GOLDEN_UPDATE", "new"}});
  EXPECT_TRUE(run.err.starts_with("golden difference in golden_list_empty:")) << run.err;
  EXPECT_TRUE(run.err.ends_with("  \\ ends without a line feed\n")) << run.err;

  fs::remove(project.golden_file("stop_all.exitcode"));
  const ProgramResult created =
      run_cases(project, Tool::ThreeMismatches, {{"GOLDEN_DIFF", "1"}, {"GOLDEN_UPDATE", "new"}});
  EXPECT_TRUE(created.err.ends_with("  \\ ends without a line feed\ncreated tests/golden/quorl/stop_all.exitcode\n"))
      << created.err;

  const ProgramResult refused = run_cases(project, Tool::ThreeMismatches, {{"GOLDEN_DIFF", "yes"}});
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "error: GOLDEN_DIFF is \"yes\", should be `1` (empty or `0`: off)\n");
  EXPECT_EQ(refused.status, 101);
}

// The failed cases in the order a report lists them, and in the order of the
// sections on standard error.
std::vector<std::string> failed_cases(const std::string& text, const std::regex& line) {
  std::vector<std::string> names;
  for (std::sregex_iterator match(text.begin(), text.end(), line), end; match != end; ++match) {
    names.push_back((*match)[1].str());
  }
  return names;
}

// With two workers, the listing's case finds its mismatch first and setup's
// case only once the listing's home is being removed, which takes long (a
// chain of folders; on Windows a wide tree): setup's case may then finish first,
// and wherever the report lists each case, the sections on standard error
// follow it, not the order in which the cases found their mismatches.
TEST(GoldenDiff, SectionsFollowTheReportWhenCasesFinishOutOfOrder) {
  const Project project;
  TempFolder order;
  const ProgramResult run =
      run_cases(project, Tool::FinishOutOfOrder, {{"GOLDEN_DIFF", "1"}, {"ORDER_DIR", path_to_utf8(order.path())}},
                {"--test-threads", "2", "list_empty", "setup"});
  EXPECT_EQ(run.status, 101);
  const std::vector<std::string> reported =
      failed_cases(run.out, std::regex("(?:^|\n)test (golden_[a-z_]+) \\.\\.\\. FAILED(?=\n)"));
  ASSERT_EQ(std::set<std::string>(reported.begin(), reported.end()),
            (std::set<std::string>{"golden_list_empty", "golden_setup"}))
      << run.out;
  const std::map<std::string, std::string> sections = {
      {"golden_list_empty",
       "golden difference in golden_list_empty: tests/golden/quorl/list_empty.stdout (-) against standard output (+)\n"
       "first difference: line 1, column 1, byte offset 0 (golden 0 bytes, observed 1 byte)\n"
       "+   1 | \n"},
      {"golden_setup",
       "golden difference in golden_setup: tests/golden/quorl/setup.exitcode: exit code 0 expected, 1 observed\n"},
  };
  std::string expected;
  for (const std::string& name : reported) expected += sections.at(name);
  EXPECT_TRUE(run.err == expected) << test_support::text_diff(expected, run.err);
  EXPECT_EQ(failed_cases(run.err, std::regex("(?:^|\n)golden difference in (golden_[a-z_]+):")), reported);
}

}  // namespace
}  // namespace golden

namespace golden {
namespace {

// The ways a case comes to run in place, on the runner's own thread: a system
// that refuses its thread for now. Linux refuses a stack that no mapping can
// hold; the relocated program's seam refuses every thread the way such a system
// does, on every platform.
struct InPlace {
  std::string how;
  EnvChanges env;
};

std::vector<InPlace> in_place_runs() {
  std::vector<InPlace> runs = {{"every case thread refused", {{"GOLDEN_FAULTS_IN_PLACE", "1"}}}};
#ifndef _WIN32
  runs.push_back({"a stack no mapping can hold", {{"GOLDEN_MIN_STACK", "18446744073709551615"}}});
#endif
  return runs;
}

// A case run in place reports as the runner's thread, and every line after the
// report still names the case it is about: the difference view and the kept
// homes of two failing cases.
TEST(CasesInPlace, EveryLineAfterTheReportNamesItsCase) {
  for (const InPlace& way : in_place_runs()) {
    SCOPED_TRACE(way.how);
    const Project project;
    TempFolder temp;
    EnvChanges changes = way.env;
    changes.emplace_back("GOLDEN_DIFF", "1");
    changes.emplace_back("GOLDEN_KEEP_HOME", "1");
    const ProgramResult run = test_support::run_program(relocated_program(), {"--test-threads", "2"},
                                                        project_env(project, Tool::Changed, temp, changes));
    const std::string expected =
        expected_report({{"golden_list_empty", failure("main", "101:5",
                                                       "assertion `left == right` failed\n"
                                                       "  left: [10]\n"
                                                       " right: []")},
                         {"golden_setup", failure("main", "202:5",
                                                  "assertion `left == right` failed: exit code mismatch for setup\n"
                                                  "  left: 1\n"
                                                  " right: 0")}});
    EXPECT_TRUE(mask(run.out) == expected) << test_support::text_diff(expected, mask(run.out));
    EXPECT_EQ(run.status, 101);

    std::map<std::string, fs::path> kept = kept_homes(run.err);
    ASSERT_EQ(kept.size(), 2u) << run.err;
    const std::string expected_err =
        "golden difference in golden_list_empty: tests/golden/quorl/list_empty.stdout (-) against standard output "
        "(+)\n"
        "first difference: line 1, column 1, byte offset 0 (golden 0 bytes, observed 1 byte)\n"
        "+   1 | \n"
        "golden difference in golden_setup: tests/golden/quorl/setup.exitcode: exit code 0 expected, 1 observed\n"
        "kept the home of golden_list_empty: " +
        path_to_utf8(kept["golden_list_empty"]) +
        "\nkept the home of golden_setup: " + path_to_utf8(kept["golden_setup"]) + "\n";
    EXPECT_TRUE(run.err == expected_err) << test_support::text_diff(expected_err, run.err);
    // Each home is the one its case made: only setup's holds the ready entry.
    EXPECT_TRUE(fs::exists(kept["golden_setup"] / ".vqm/quorlery/testid/ready"));
    EXPECT_FALSE(fs::exists(kept["golden_list_empty"] / ".vqm"));
  }
}

// Two cases run in place one after the other on the same thread are still two
// cases: the second that compares a golden file the first has written fails by
// the shared-file rule, naming both, and the file keeps what the first wrote.
TEST(CasesInPlace, TwoComparingOneGoldenFileFailByTheSharedFileRule) {
  std::vector<std::string> names = test_support::kCaseNames;
  names.insert(std::find(names.begin(), names.end(), "golden_setup") + 1, "golden_setup_again");
  const std::string expected = expected_report(
      {{"golden_setup_again",
        "\nthread 'main' (<id>) panicked at selftest\\programs\\golden_quorl_relocated.cpp:43:3:\n"
        "tests/golden/quorl/setup.exitcode is the golden file of both golden_setup and golden_setup_again: two cases "
        "never write one file, so golden_setup_again does not write it\n"}},
      names);
  for (const InPlace& way : in_place_runs()) {
    SCOPED_TRACE(way.how);
    const Project project;
    EnvChanges changes = way.env;
    changes.emplace_back("GOLDEN_FAULTS_SHARED_FILE", "1");
    changes.emplace_back("GOLDEN_UPDATE", "all");
    const ProgramResult run = run_cases(project, Tool::Changed, changes);
    EXPECT_TRUE(run.out == expected) << test_support::text_diff(expected, run.out);
    EXPECT_EQ(run.err,
              "updated tests/golden/quorl/list_empty.stdout\n"
              "updated tests/golden/quorl/setup.exitcode: 0 -> 1\n");
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(project.golden(), project.original({{"list_empty.stdout", "\n"}, {"setup.exitcode", "1\n"}}));
  }
}

}  // namespace
}  // namespace golden

namespace golden {
namespace {

// Repeated attempts (GOLDEN_REPEAT): the stand-in tools that change from one
// call to the next count their calls in REPEAT_COUNTER, a file of the test's.
class Counter {
 public:
  EnvChanges env() const { return {{"REPEAT_COUNTER", path_to_utf8(file_)}}; }
  // The calls counted so far.
  std::size_t calls() const {
    const std::string bytes = file_bytes(file_);
    return bytes == "<unreadable>" ? 0 : static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  }

 private:
  TempFolder folder_;
  fs::path file_ = folder_.path() / "calls";
};

EnvChanges repeated(const char* attempts, const Counter& counter, EnvChanges more = {}) {
  EnvChanges env = counter.env();
  env.emplace_back("GOLDEN_REPEAT", attempts);
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The tool's program name, as the section labels its standard error.
std::string tool_name(Tool tool) {
#ifdef _WIN32
  (void)tool;
  return "broken_quorl.exe";
#else
  return path_to_utf8(path_from_utf8(tool_choice(tool)).filename());
#endif
}

// The thread ids masked, and the size of a captured output that holds one
// taken as the size it has with the id "<id>".
std::string masked_err(std::string err) {
  const std::regex id(R"(\((\d+)\) panicked at )");
  std::smatch found;
  if (std::regex_search(err, found, id)) {
    const std::string digits = found[1];
    err = std::regex_replace(err, id, "(<id>) panicked at ");
    const std::regex sized(R"(attempt (\d+): (\d+) bytes\))");
    std::string out;
    auto from = err.cbegin();
    for (std::sregex_iterator match(err.begin(), err.end(), sized), end; match != end; ++match) {
      const std::size_t size = std::stoul((*match)[2]);
      out.append(from, (*match)[0].first);
      out += "attempt " + (*match)[1].str() + ": " + std::to_string(size + 4 - digits.size()) + " bytes)";
      from = (*match)[0].second;
    }
    out.append(from, err.cend());
    err = out;
  }
  return err;
}

// A listing with one line break more on every second call: the case fails with
// its first failing attempt's text, and after the report the section names the
// failing attempts and shows the first difference, at byte 0, in what the tool
// wrote and in what the case wrote.
TEST(GoldenRepeat, AlternatingOutputFailsAndShowsTheFirstDifference) {
  const Project project;
  const Counter counter;
  const ProgramResult run = run_cases(project, Tool::ListAlternates, repeated("4", counter));
  const std::string expected = expected_report({{"golden_list_empty", kListMismatch}});
  EXPECT_TRUE(run.out == expected) << test_support::text_diff(expected, run.out);
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(counter.calls(), 4u);
  const std::string captured = kListMismatch;
  std::string captured_rows;
  std::size_t row = 0;
  for (std::size_t start = 0; start < captured.size(); start = captured.find('\n', start) + 1) {
    const std::string line = captured.substr(start, captured.find('\n', start) - start);
    std::string shown = std::regex_replace(line, std::regex(R"(\\)"), "\\\\");
    captured_rows += "+   " + std::to_string(++row) + " | " + shown + "\n";
  }
  const std::string expected_err =
      "attempts of golden_list_empty differ: 2 of 4 attempts failed: 2, 4\n"
      "the tool's output differs between attempts: attempts 2, 4 against attempt 1\n"
      "standard output (tests/golden/quorl/list_empty.stdout): attempt 1 (-) against attempt 2 (+)\n"
      "first difference: line 1, column 1, byte offset 0 (attempt 1: 0 bytes, attempt 2: 1 byte)\n"
      "+   1 | \n"
      "the case's captured output: attempt 1 (-) against attempt 2 (+)\n"
      "first difference: line 1, column 1, byte offset 0 (attempt 1: 0 bytes, attempt 2: " +
      std::to_string(captured.size()) + " bytes)\n" + captured_rows;
  const std::string err = masked_err(run.err);
  EXPECT_TRUE(err == expected_err) << test_support::text_diff(expected_err, err);
  EXPECT_EQ(project.golden(), project.original());
}

// A tool whose standard error names its call and its home: the run passes, the
// section says that every attempt passed and what differs, and each attempt's
// home is the same text, [HOME]. A tool that is the same every time adds
// nothing, and the report is the report of a run without the variable.
TEST(GoldenRepeat, OutputThatChangesBetweenPassingAttemptsIsShownAndPasses) {
  const Project project;
  const Counter counter;
  const std::vector<std::string> resume = {"--test-threads", "1", "--exact", "golden_session_resume_empty"};
  const ProgramResult once = run_cases(project, Tool::StderrCounts, counter.env(), resume);
  const ProgramResult run = run_cases(project, Tool::StderrCounts, repeated("3", counter), resume);
  EXPECT_TRUE(run.out == once.out) << test_support::text_diff(once.out, run.out);
  EXPECT_EQ(once.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(counter.calls(), 4u);
  const std::string expected_err =
      "attempts of golden_session_resume_empty differ: all 3 attempts passed, and their output differs\n"
      "the tool's output differs between attempts: attempts 2, 3 against attempt 1\n"
      "standard error of " +
      tool_name(Tool::StderrCounts) +
      ": attempt 1 (-) against attempt 2 (+)\n"
      "first difference: line 1, column 25, byte offset 24 (attempt 1: 26 bytes, attempt 2: 26 bytes)\n"
      "- 1   | resumed in [HOME], call 2\n"
      "+   1 | resumed in [HOME], call 3\n";
  EXPECT_TRUE(run.err == expected_err) << test_support::text_diff(expected_err, run.err);

  const ProgramResult same = run_cases(project, Tool::Reference, repeated("3", counter));
  EXPECT_TRUE(same.out == kPassed) << test_support::text_diff(kPassed, same.out);
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(same.status, 0);
}

// The second setup sleeps past the time limit with the same output: the case
// fails with that attempt's verdict, and the section says the output was the
// same and the verdict was not.
TEST(GoldenRepeat, SameOutputAnotherVerdict) {
  const Project project;
  const Counter counter;
  const ProgramResult run =
      run_cases(project, Tool::SetupSlowSecond,
                repeated("3", counter, {{"GOLDEN_UNSTABLE", "1"}, {"GOLDEN_TIME_INTEGRATION", "1000,2000"}}),
                {"--test-threads", "1", "--exact", "golden_setup", "-Z", "unstable-options", "--ensure-time"});
  const std::string out = std::regex_replace(run.out, std::regex(R"(<\d+\.\d{3}s>)"), "<time>");
  const std::string expected =
      "\nrunning 1 test\n"
      "test golden_setup ... FAILED (time limit exceeded) <time>\n\n"
      "failures (time limit exceeded):\n\n"
      "failures (time limit exceeded):\n"
      "    golden_setup\n\n"
      "test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; " +
      test_support::case_count(1) + " filtered out; finished in <time>\n\n";
  EXPECT_TRUE(out == expected) << test_support::text_diff(expected, out);
  EXPECT_EQ(run.err,
            "attempts of golden_setup differ: 1 of 3 attempts failed: 2\n"
            "the tool's output was the same in every attempt, the verdict was not: attempt 2 exceeded its time "
            "limit\n");
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(counter.calls(), 3u);
}

// An update never approves a flaky output: with an alternating listing the
// file stays as it was and the case fails naming it; the home of the first
// failing attempt is kept, and only that one. Files every attempt agrees on are
// written once.
TEST(GoldenRepeat, UpdateWritesOnlyWhatEveryAttemptObserved) {
  const Project project;
  const Counter counter;
  TempFolder temp;
  const ProgramResult run = test_support::run_program(
      relocated_program(), {"--test-threads", "1"},
      project_env(project, Tool::ListAlternates, temp,
                  repeated("3", counter, {{"GOLDEN_UPDATE", "all"}, {"GOLDEN_KEEP_HOME", "1"}})));
  const std::string expected = expected_report(
      {{"golden_list_empty",
        failure("golden_list_empty", "101:5",
                "tests/golden/quorl/list_empty.stdout was observed differently by attempts 1 and 2 of "
                "golden_list_empty: a golden file is written only when every attempt observes the same bytes, so it "
                "is not written")}});
  EXPECT_TRUE(mask(run.out) == expected) << test_support::text_diff(expected, mask(run.out));
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(project.golden(), project.original());
  const std::string err = masked_err(run.err);
  EXPECT_TRUE(err.starts_with("attempts of golden_list_empty differ: 1 of 3 attempts failed: 2\n")) << err;
  const std::regex kept_line("\nkept the home of golden_list_empty \\(attempt 2\\): (.*)\n$");
  std::smatch kept;
  ASSERT_TRUE(std::regex_search(err, kept, kept_line)) << err;
  const fs::path home = path_from_utf8(kept[1].str());
  const std::string name = path_to_utf8(home.filename());
  EXPECT_EQ(test_support::folder_entries(temp.path()),
            (std::vector<std::string>{name, name + "/.claude", name + "/.claude/settings.json"}));
  fs::remove_all(home);

  expect_both_rewritten(project, run_cases(project, Tool::Changed, repeated("3", counter, {{"GOLDEN_UPDATE", "all"}})));
}

// Fail-fast ends the run at the first failing attempt: no later attempt runs,
// and the section says where the run ended.
TEST(GoldenRepeat, FailFastEndsAtTheFirstFailingAttempt) {
  const Project project;
  const Counter counter;
  const ProgramResult run =
      run_cases(project, Tool::ListAlternates, repeated("5", counter, {{"GOLDEN_UNSTABLE", "1"}}),
                {"--test-threads", "1", "--exact", "golden_list_empty", "-Z", "unstable-options", "--fail-fast"});
  EXPECT_NE(run.out.find("\ntest result: FAILED. 0 passed; 1 failed;"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(counter.calls(), 2u);
  EXPECT_TRUE(
      run.err.starts_with("attempts of golden_list_empty differ: 1 of 2 attempts failed: 2 (fail-fast ended the run "
                          "at attempt 2 of 5)\n"))
      << run.err;
}

// Unset, empty and 1 run each case once; any value other than a whole number
// from 1 to 1000 stops the run before any case runs. A listing runs no case and
// is not refused.
TEST(GoldenRepeat, ValuesOutsideTheRangeStopTheRun) {
  const Project project;
  const Counter counter;
  for (const char* once : {"", "1"}) {
    SCOPED_TRACE(once);
    const ProgramResult run = run_cases(project, Tool::StderrCounts, repeated(once, counter));
    EXPECT_TRUE(run.out == kPassed) << test_support::text_diff(kPassed, run.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(counter.calls(), 2u);
  for (const char* value : {"0", "1001", "99999999999999999999", "-1", "+3", " 3", "3 ", "3.0", "three", "0x10"}) {
    SCOPED_TRACE(value);
    const ProgramResult run = run_cases(project, Tool::StderrCounts, repeated(value, counter));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: GOLDEN_REPEAT is \"" + std::string(value) +
                           "\", should be a whole number from 1 to 1000 (empty: 1)\n");
    EXPECT_EQ(run.status, 101);
  }
  EXPECT_EQ(counter.calls(), 2u);
  const ProgramResult listed = run_cases(project, Tool::StderrCounts, repeated("0", counter), {"--list"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.status, 0);
}

// Every report form writes on standard output what it writes without the
// variable when the tool is the same every time. A test a form, so that the
// forms' runs share the test slots.
class ReportFormsRepeated : public ::testing::TestWithParam<const char*> {};

TEST_P(ReportFormsRepeated, KeepTheirBytes) {
  const Project project;
  const Counter counter;
  const auto times = [](std::string text) {
    text = std::regex_replace(text, std::regex(R"("exec_time": [0-9.e-]+)"), "\"exec_time\": <time>");
    return std::regex_replace(text, std::regex(R"(time="[0-9.e-]+")"), "time=\"<time>\"");
  };
  const std::vector<std::string> arguments = {"--test-threads", "1", "-Z", "unstable-options", "--format", GetParam()};
  const ProgramResult once = run_cases(project, Tool::Reference, {{"GOLDEN_UNSTABLE", "1"}}, arguments);
  const ProgramResult run =
      run_cases(project, Tool::Reference, repeated("3", counter, {{"GOLDEN_UNSTABLE", "1"}}), arguments);
  EXPECT_TRUE(times(run.out) == times(once.out)) << test_support::text_diff(times(once.out), times(run.out));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(GoldenRepeat, ReportFormsRepeated, ::testing::Values("pretty", "terse", "json", "junit"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace golden
