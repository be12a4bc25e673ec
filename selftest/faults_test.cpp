// The built program when the world around it misbehaves: tools that die, linger
// or flood their pipes, a temporary folder or golden files that cannot be used,
// standard output or the log file that cannot be written, and command lines of
// unusual size or encoding. Each run shows its exact result, ends (no crash, no
// hang) and leaves nothing in its private temporary folder. The broken tools are
// scripts under fixtures/faults that wrap the reference tool (REAL_QUORL).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/golden_report.h"
#include "support/nobody.h"
#include "support/waiting.h"
#include "support/whole_run.h"
#include "testing/run_program.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;
using golden::test_support::EnvChanges;
using golden::test_support::ProgramResult;
using golden::test_support::TempFolder;
#ifndef _WIN32
using golden::test_support::NobodyReach;
#endif

namespace {

// The broken tools are shell scripts, and standard streams are redirected
// through the shell; the Windows build has its own whole-program run.
#ifndef _WIN32

using golden::test_support::case_count;
using golden::test_support::failure;
using golden::test_support::kNote;
using golden::test_support::mask;
const std::string kUnwrap = "called unwrap on a result that holds an error";

fs::path fixture(std::string_view name) { return fs::path(GOLDEN_FIXTURES_DIR) / "faults" / name; }

// Runs a golden program with the runner's variables removed, the reference tool
// as REAL_QUORL and a private temporary folder, which must be empty again when
// the program has ended. Given `as_nobody`, the program runs as nobody (when the
// tests run as the superuser) with its temporary folder inside that reach.
ProgramResult run_golden(fs::path program, std::vector<std::string> args, EnvChanges env = {},
                         const NobodyReach* as_nobody = nullptr) {
  TempFolder own;
  fs::path tmp = own.path();
  if (as_nobody != nullptr) {
    tmp = as_nobody->open_folder("tmp");
    as_nobody->run_as_nobody(program, args);
  }
  env.push_back({"TMPDIR", tmp.string()});
  env.push_back({"REAL_QUORL", GOLDEN_QUORL_TOOL});
  ProgramResult run =
      golden::test_support::run_program(program, args, golden::test_support::runner_env_with_default_tool(env));
  EXPECT_EQ(golden::test_support::folder_entries(tmp), std::vector<std::string>{})
      << "left behind in the temporary folder";
  return run;
}

// Bash runs `script`, in which "$0" is golden_quorl and "$@" its arguments, so
// that its standard streams can be redirected; a private temporary folder as above.
ProgramResult run_redirected(const std::string& script, std::vector<std::string> args, EnvChanges env = {}) {
  std::vector<std::string> shell = {"-c", script, GOLDEN_QUORL_EXE};
  shell.insert(shell.end(), args.begin(), args.end());
  TempFolder tmp;
  env.push_back({"TMPDIR", tmp.path().string()});
  ProgramResult run =
      golden::test_support::run_program("/bin/bash", shell, golden::test_support::runner_env_with_default_tool(env));
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind in the temporary folder";
  return run;
}

// The pretty report of a run of the one case `name` (the others filtered out),
// passed, or failed with the captured output `output` (which carries the note).
std::string one_case_report(std::string_view name, const std::optional<std::string>& output = std::nullopt) {
  std::string report = "\nrunning 1 test\ntest " + std::string(name) + " ... " + (output ? "FAILED" : "ok") + "\n";
  if (output) {
    report += "\nfailures:\n\n---- " + std::string(name) + " stdout ----\n" + *output + kNote + "\n";
    report += "\nfailures:\n    " + std::string(name) + "\n";
  }
  report += std::string("\ntest result: ") + (output ? "FAILED. 0 passed; 1 failed" : "ok. 1 passed; 0 failed") +
            "; 0 ignored; 0 measured; " + case_count(1) + " filtered out; finished in <time>\n\n";
  return report;
}

const std::vector<std::string> kSetupOnly = {"golden_setup", "--exact", "--test-threads", "1"};

// --- what the parent leaves the program with -----------------------------------

// A parent that ignores SIGCHLD (`env --ignore-signal=CHLD`, some service
// managers) hands that on across exec. Kept, the system would reap every tool as
// it ends, so that no wait could learn how it ended: "No child processes" for
// every case. The program takes its children's statuses back, and the nine cases
// pass, on one worker and on several.
TEST(Parent, ChildSignalIgnoredChangesNothing) {
  for (const char* workers : {"1", "4"}) {
    SCOPED_TRACE(std::string(workers) + " worker(s)");
    const ProgramResult run =
        run_golden("/usr/bin/env", {"--ignore-signal=CHLD", GOLDEN_QUORL_EXE, "--test-threads", workers});
    EXPECT_NE(mask(run.out).find("\ntest result: ok. 9 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out;"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// --- tools that misbehave -----------------------------------------------------

// Whatever the signal, a tool ended by one has the observed exit code -1.
TEST(FaultyTool, EndedBySignalHasExitCodeMinusOne) {
  for (const char* signal : {"KILL", "TERM", "SEGV", "ABRT", "PIPE"}) {
    SCOPED_TRACE(signal);
    const ProgramResult run =
        run_golden(GOLDEN_QUORL_EXE, kSetupOnly,
                   {{"QUORL_BINARY", fixture("killed_by_signal").string()}, {"FAULT_SIGNAL", signal}});
    EXPECT_EQ(mask(run.out),
              one_case_report("golden_setup", failure("golden_setup", "202:5",
                                                      "assertion `left == right` failed: exit code mismatch for setup\n"
                                                      "  left: -1\n"
                                                      " right: 0")));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 101);
  }
}

// The marker comes only from a background child after the tool has ended: the
// pipes are read to their end, so it is there and the case passes.
TEST(FaultyTool, BackgroundChildHoldingThePipesIsWaitedForAndHeard) {
  const ProgramResult run =
      run_golden(GOLDEN_QUORL_EXE, kSetupOnly, {{"QUORL_BINARY", fixture("background_holds_pipes").string()}});
  EXPECT_EQ(mask(run.out), one_case_report("golden_setup"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// 100 MiB on each stream at once: both are drained together, so neither the
// tool nor the runner blocks, and the marker written after them is found.
// A tool that passes may leave work in the background
// (fixtures/faults/leaves_a_late_helper), which would write into its home after
// the home is gone and bring it back: what it left ends with its case. The
// helpers wait for the test's word before they write, and none is left to hear it.
TEST(FaultyTool, WhatAPassingToolLeftRunningEndsWithItsCase) {
  for (const char* workers : {"1", "3"}) {
    SCOPED_TRACE(std::string(workers) + " worker(s)");
    TempFolder tmp;
    TempFolder helpers;
    TempFolder gate;
    const ProgramResult run = golden::test_support::run_program(
        GOLDEN_QUORL_EXE, {"--test-threads", workers},
        golden::test_support::runner_env_with_default_tool({{"TMPDIR", tmp.path().string()},
                                                            {"REAL_QUORL", GOLDEN_QUORL_TOOL},
                                                            {"QUORL_BINARY", fixture("leaves_a_late_helper").string()},
                                                            {"HELPER_PIDS", helpers.path().string()},
                                                            {"HELPER_GATE", (gate.path() / "open").string()}}));
    EXPECT_NE(mask(run.out).find("\ntest result: ok. 9 passed;"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> started = helpers.entries();
    EXPECT_FALSE(started.empty()) << "no tool left a helper";
    std::ofstream(gate.path() / "open").put('\n');
    const auto survivors = [&] {
      std::vector<std::string> running;
      for (const std::string& pid : started) {
        if (golden::test_support::still_running(std::stoi(pid))) running.push_back(pid);
      }
      return running;
    };
    EXPECT_TRUE(golden::test_support::eventually([&] { return survivors().empty(); }))
        << survivors().size() << " of " << started.size() << " helpers still at work";
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "a home came back after its case";
  }
}

TEST(FaultyTool, HundredMebibytesOnBothStreamsAreCapturedWhole) {
  const ProgramResult run =
      run_golden(GOLDEN_QUORL_EXE, kSetupOnly, {{"QUORL_BINARY", fixture("floods_both_streams").string()}});
  EXPECT_EQ(mask(run.out), one_case_report("golden_setup"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// --- the temporary folder -------------------------------------------------------

TEST(TemporaryFolder, UnusableFolderFailsTheCaseAtItsHome) {
  const NobodyReach reach;
  const fs::path parent = reach.open_folder("parent");
  const fs::path file = parent / "a-file";
  std::ofstream(file) << "not a folder\n";
  const fs::path read_only = parent / "read-only";
  fs::create_directory(read_only);
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
  struct Row {
    fs::path tmpdir;
    std::string error;
    bool needs_permissions;
  };
  const Row rows[] = {
      {parent / "missing", "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }", false},
      {file, "Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }", false},
      {read_only, "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tmpdir.string());
    fs::path program = GOLDEN_QUORL_EXE;
    std::vector<std::string> args = kSetupOnly;
    if (row.needs_permissions) reach.run_as_nobody(program, args);
    const ProgramResult run = golden::test_support::run_program(
        program, args, golden::test_support::runner_env_with_default_tool({{"TMPDIR", row.tmpdir.string()}}));
    EXPECT_EQ(mask(run.out),
              one_case_report("golden_setup", failure("golden_setup", "33:35", kUnwrap + ": " + row.error)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 101);
  }
  fs::permissions(read_only, fs::perms::owner_all);
  EXPECT_EQ(golden::test_support::folder_entries(parent), (std::vector<std::string>{"a-file", "read-only"}));
}

// --- golden files -------------------------------------------------------------

// A project root of its own for the relocated program: the real golden files and
// the reference tool, one file then spoiled by the test.
class ProjectCopy {
 public:
  // `for_nobody`: inside that reach, and readable by other users too.
  explicit ProjectCopy(const NobodyReach* for_nobody = nullptr)
      : root_(for_nobody != nullptr ? for_nobody->open_folder("project") : own_.path()) {
    fs::create_directories(golden_dir());
    for (const auto& entry : fs::directory_iterator(fs::path(GOLDEN_SOURCE_DIR) / "tests/golden/quorl")) {
      fs::copy_file(entry.path(), golden_dir() / entry.path().filename());
    }
    fs::create_directories(root_ / "target/debug");
    fs::create_symlink(for_nobody != nullptr ? for_nobody->program(GOLDEN_QUORL_TOOL) : fs::path(GOLDEN_QUORL_TOOL),
                       root_ / "target/debug/quorl.exe");
    if (for_nobody != nullptr) {
      const auto readable = fs::perms::others_read | fs::perms::others_exec;
      fs::permissions(root_, readable, fs::perm_options::add);
      for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        if (!entry.is_symlink()) fs::permissions(entry.path(), readable, fs::perm_options::add);
      }
    }
  }
  ~ProjectCopy() {
    // A file made unreadable must become removable again.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::path golden_dir() const { return root_ / "tests/golden/quorl"; }
  const fs::path& root() const { return root_; }

 private:
  TempFolder own_;
  fs::path root_;
};

const fs::path kRelocated = fs::path(GOLDEN_PROGRAMS_DIR) / "golden_quorl_relocated";

TEST(GoldenFiles, TheProjectCopyPassesAsItIs) {
  const ProjectCopy project;
  const ProgramResult run =
      run_golden(kRelocated, {"--test-threads", "1"}, {{"GOLDEN_FAULTS_ROOT", project.root().string()}});
  EXPECT_NE(mask(run.out).find("test result: ok. " + case_count() + " passed; 0 failed;"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// Each spoiled golden file fails its case with the read failure at its position;
// the display text is the platform's own.
TEST(GoldenFiles, UnusableFilesFailTheirCaseWithTheReadFailure) {
  struct Row {
    std::string_view what;
    std::string_view file;
    std::string_view case_name;
    std::string_view position;
    std::string display;
    bool needs_permissions = false;
  };
  const Row rows[] = {
      {"a folder", "setup.exitcode", "golden_setup", "70:29", "Is a directory (os error 21)"},
      {"not UTF-8", "setup.exitcode", "golden_setup", "70:29", "stream did not contain valid UTF-8"},
      {"unreadable", "setup.exitcode", "golden_setup", "70:29", "Permission denied (os error 13)", true},
      {"a link to itself", "setup.exitcode", "golden_setup", "70:29",
       "Too many levels of symbolic links (os error 40)"},
      {"a folder", "list_empty.stdout", "golden_list_empty", "78:29", "Is a directory (os error 21)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " is " + std::string(row.what));
    const NobodyReach reach;
    const ProjectCopy project(row.needs_permissions ? &reach : nullptr);
    const fs::path file = project.golden_dir() / row.file;
    fs::remove(file);
    if (row.what == "a folder") {
      fs::create_directory(file);
    } else if (row.what == "not UTF-8") {
      std::ofstream(file, std::ios::binary) << "0\xff\n";
    } else if (row.what == "unreadable") {
      std::ofstream(file) << "0\n";
      fs::permissions(file, fs::perms::none);
    } else {
      fs::create_symlink(file.filename(), file);
    }
    const std::string message = "Failed to read " + file.string() + ": " + row.display;
    const ProgramResult run =
        run_golden(kRelocated, {std::string(row.case_name), "--exact", "--test-threads", "1"},
                   {{"GOLDEN_FAULTS_ROOT", project.root().string()}}, row.needs_permissions ? &reach : nullptr);
    EXPECT_EQ(mask(run.out), one_case_report(row.case_name, failure(row.case_name, row.position, message)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 101);
  }
}

// --- standard output and the log file -------------------------------------------

std::string io_error_line(int code, std::string_view kind, std::string_view message) {
  return "error: io error when listing tests: Os { code: " + std::to_string(code) + ", kind: " + std::string(kind) +
         ", message: \"" + std::string(message) + "\" }\n";
}

// A report that cannot be written ends the run with the error line and status
// 101, at the first write that fails, whatever is still running; never a crash,
// a hang or status 0.
TEST(ReportOutput, WriteFailuresEndTheRunWithTheErrorLine) {
  struct Row {
    std::string_view what;
    std::string script;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    EnvChanges env = {};
  };
  // The broken pipe's reader reads the first line and lets go of the pipe, and
  // only then may the tools end (the gate): no case finishes, and so no report
  // line after the first is written, while the pipe still has its reader.
  TempFolder gate;
  TempFolder tool_pids;
  const EnvChanges gated_tools = {{"QUORL_BINARY", fixture("gated_tool").string()},
                                  {"GATED_TOOL_PIDS", tool_pids.path().string()},
                                  {"GATED_TOOL_GATE", (gate.path() / "reader-gone").string()}};
  const Row rows[] = {
      {"standard output closed",
       "exec \"$0\" \"$@\" >&-",
       {},
       "",
       io_error_line(9, "Uncategorized", "Bad file descriptor")},
      {"standard output on /dev/full",
       "exec \"$0\" \"$@\" >/dev/full",
       {},
       "",
       io_error_line(28, "StorageFull", "No space left on device")},
      // The reader goes away after the first line; the first report line after
      // it fails while other cases still run.
      {"a broken pipe",
       "\"$0\" \"$@\" | { head -n 1 >/dev/null; exec <&-; : >\"$GATED_TOOL_GATE\"; }; exit \"${PIPESTATUS[0]}\"",
       {},
       "",
       io_error_line(32, "BrokenPipe", "Broken pipe"),
       gated_tools},
      // The log line of the first case to finish comes before its report line.
      {"the log file on /dev/full",
       "exec \"$0\" \"$@\"",
       {"--logfile", "/dev/full"},
       "warning: `--logfile` is deprecated\nrunning " + case_count() + " tests\n",
       io_error_line(28, "StorageFull", "No space left on device")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Several workers, so that cases are still at work when the run ends.
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--test-threads", case_count()});
    const ProgramResult run =
        run_redirected(row.script, args, golden::test_support::abandoned_workers_watched(row.env));
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, 101);
  }
}

// --- command lines ------------------------------------------------------------

std::string listing(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + ": test\n";
  if (!names.empty()) text += "\n";
  return text + std::to_string(names.size()) + (names.size() == 1 ? " test" : " tests") + ", 0 benchmarks\n";
}

TEST(CommandLineSize, ThousandsOfFiltersAndSkipsAndVeryLongArguments) {
  std::vector<std::string> filters = {"--list"};
  for (int i = 0; i < 5000; ++i) filters.push_back("no_such_case_" + std::to_string(i));
  filters.push_back("golden_setup");
  std::vector<std::string> skips = {"--list"};
  for (int i = 0; i < 5000; ++i) skips.insert(skips.end(), {"--skip", "zz" + std::to_string(i)});
  skips.insert(skips.end(), {"--skip", "golden_s"});
  // One argument may hold up to 128 KiB on Linux.
  const std::string long_text(120 * 1024, 'q');
  struct Row {
    std::string_view what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const Row rows[] = {
      {"5001 filters", filters, listing({"golden_setup"}), "", 0},
      {"5001 skips", skips, listing(golden::test_support::case_names_without({"golden_s"})), "", 0},
      {"a long filter", {"--list", long_text}, listing({}), "", 0},
      {"a long skip", {"--list", "--skip", long_text, "golden_setup"}, listing({"golden_setup"}), "", 0},
      {"a long unknown option", {"--" + long_text}, "", "error: Unrecognized option: '" + long_text + "'\n", 101},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ProgramResult run = run_golden(GOLDEN_QUORL_EXE, row.args);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, row.status);
  }
}

// Nothing is parsed from a command line that is not text, wherever the bytes
// stand; the message names the argument by its position, the program being 0.
TEST(CommandLineSize, ArgumentsThatAreNotUnicode) {
  const std::string replacement = "\xef\xbf\xbd";
  struct Row {
    std::string_view what;
    std::string script;
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {"an option value",
       "exec \"$0\" \"$@\"",
       {"--list", "--color", "\xff"},
       "error: argument 3 of the command line is not valid Unicode text: \"" + replacement + "\"\n"},
      {"a skip value",
       "exec \"$0\" \"$@\"",
       {"--skip", "a\xc3(b", "--list"},
       "error: argument 2 of the command line is not valid Unicode text: \"a" + replacement + "(b\"\n"},
      {"the program name",
       "exec -a $'golden\\xfe' \"$0\" \"$@\"",
       {"--list"},
       "error: argument 0 of the command line is not valid Unicode text: \"golden" + replacement + "\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ProgramResult run = run_redirected(row.script, row.args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.status, 101);
  }
}

// --- fail-fast ----------------------------------------------------------------

// The first failure ends the run while the other cases' tools are still at work
// (they wait for the runner to go, then write into their homes). Those tools are
// ended and their homes removed before the process ends: nothing is left, not
// even a while later.
TEST(FailFast, CasesStillRunningLeaveNothingBehind) {
  TempFolder tmp;
  TempFolder pids;
  const ProgramResult run = golden::test_support::run_program(
      GOLDEN_QUORL_EXE,
      {"-Z", "unstable-options", "--fail-fast", "--test-threads", case_count(2), "--skip", "golden_deliver"},
      golden::test_support::runner_env_with_default_tool(golden::test_support::abandoned_workers_watched(
          {{"TMPDIR", tmp.path().string()},
           {"REAL_QUORL", GOLDEN_QUORL_TOOL},
           {"QUORL_BINARY", fixture("setup_fails_others_outlive").string()},
           {"OUTLIVE_PIDS", pids.path().string()},
           {"GOLDEN_UNSTABLE", "1"}})));
  EXPECT_EQ(mask(run.out), "\nrunning " + case_count(2) + " tests\n" +
                               "test golden_setup ... FAILED\n"
                               "\nfailures:\n\n"
                               "---- golden_setup stdout ----\n" +
                               failure("golden_setup", "202:5",
                                       "assertion `left == right` failed: exit code mismatch for setup\n"
                                       "  left: 1\n"
                                       " right: 0") +
                               kNote +
                               "\n"
                               "\nfailures:\n"
                               "    golden_setup\n"
                               "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 2 filtered out; "
                               "finished in <time>\n\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind when the runner ended";
  // Every tool the run started is ended, so none can write into its home later
  // (a case that had not started its tool by the failure never does): once each
  // is gone, the folder is checked again.
  const std::vector<std::string> tools = pids.entries();
  for (const std::string& tool : tools) {
    EXPECT_TRUE(golden::test_support::eventually([&] { return !golden::test_support::still_running(std::stoi(tool)); }))
        << "tool " << tool << " outlived the runner";
  }
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "written by a tool that outlived the runner";
}

// A run that ends at its first failure does not wait for the cases it leaves
// behind: their tools would sleep for 30 s, and the run ends long before (the
// bound is generous for a loaded machine; it only tells an end from a wait).
TEST(FailFast, EndsWithoutWaitingForTheCasesItLeaves) {
  TempFolder tmp;
  const auto started = std::chrono::steady_clock::now();
  const ProgramResult run = golden::test_support::run_program(
      GOLDEN_QUORL_EXE, {"-Z", "unstable-options", "--fail-fast", "--test-threads", "4", "--skip", "golden_deliver"},
      golden::test_support::runner_env_with_default_tool(golden::test_support::abandoned_workers_watched(
          {{"TMPDIR", tmp.path().string()},
           {"QUORL_BINARY", fixture("setup_fails_others_sleep").string()},
           {"GOLDEN_UNSTABLE", "1"}})));
  const auto took = std::chrono::steady_clock::now() - started;
  golden::test_support::expect_early_end_within(run, took, std::chrono::seconds(20));
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind when the runner ended";
}

#endif  // _WIN32

}  // namespace
