// The built program interrupted from outside while its cases' tools are at work:
// it ends with the signal that interrupted it, as it would without handling it,
// and leaves nothing behind: no isolated home in its temporary folder and no tool
// still running, nor anything a tool started. The tools are slow scripts
// (fixtures/faults) that tell the test their process ids.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/seen_process.h"
#include "support/waiting.h"
#include "testing/case_names.h"
#include "testing/read_file.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace fs = std::filesystem;
using golden::test_support::eventually;
using golden::test_support::kill_if_still_running;
using golden::test_support::read_file;
using golden::test_support::seen_process;
using golden::test_support::SeenProcess;
using golden::test_support::still_running;
using golden::test_support::TempFolder;

namespace {

// golden_quorl started in a process group of its own, as a shell starts a job, so
// that a signal to the group reaches it and its tools but not the test.
class Job {
 public:
  Job(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out,
      const fs::path& err)
      : Job(GOLDEN_QUORL_EXE, args, env, out, err) {}
  // Given `terminal` (a terminal's path), the program starts a session of its
  // own with that terminal as its standard input and controlling terminal, as a
  // login shell's job would have it, in the foreground.
  Job(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
      const fs::path& out, const fs::path& err, const std::optional<fs::path>& terminal = std::nullopt) {
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env;
    std::vector<char*> envp;
    for (std::string& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened after the new session is made, so that the terminal becomes its own.
    posix_spawn_file_actions_addopen(&actions, 0, terminal ? terminal->c_str() : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The signals at their defaults, whatever the test runner set for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             (terminal ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) | POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
    }
  }
  ~Job() {
    if (pid_ > 0 && !status_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Whether the program has ended; reaps it when it has.
  bool ended() {
    if (status_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = status;
    return true;
  }
  int status() const { return *status_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The inherited environment without the runner's variables and the ones the test
// sets, then those.
std::vector<std::string> job_environment(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("GOLDEN_") || text.starts_with("QUORL_BINARY=") || text.starts_with("TMPDIR=")) continue;
    env.emplace_back(text);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

// The tools (or helpers) that wrote their ids into `folder`, as they are now.
std::vector<SeenProcess> tool_pids(const fs::path& folder) {
  std::vector<SeenProcess> tools;
  for (const auto& entry : fs::directory_iterator(folder)) {
    tools.push_back(seen_process(std::stoi(entry.path().filename())));
  }
  return tools;
}

std::size_t entry_count(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

struct Interrupt {
  std::string_view what;
  int signal;
  bool to_group;  // else to the program alone: its tools must be ended by the program
};

// The cases that run the tool (all but the two pipelines), in start order with
// one worker.
const std::vector<std::string> kToolCases = {"--skip", "golden_deliver"};

// With one worker the pretty report shows the running case's name; with several,
// a line comes only when a case has finished, and none has.
std::string report_so_far(std::size_t workers) {
  std::string report = "\nrunning " + golden::test_support::case_count(2) + " tests\n";
  if (workers == 1) report += "test golden_cleanup_session_empty ... ";
  return report;
}

// One interrupted run of the seven tool cases with a slow tool: the program ends
// with the signal, its report stops where it stood, and neither a home nor a
// tool is left.
void expect_clean_interrupt(const Interrupt& interrupt, std::size_t workers, const std::vector<std::string>& settings) {
  TempFolder tmp;
  TempFolder pids;
  TempFolder output;
  std::vector<std::string> args = {"--test-threads", std::to_string(workers)};
  args.insert(args.end(), kToolCases.begin(), kToolCases.end());
  std::vector<std::string> env = {"TMPDIR=" + tmp.path().string(),
                                  "QUORL_BINARY=" + (fs::path(GOLDEN_FIXTURES_DIR) / "faults/slow_tool").string(),
                                  "SLOW_TOOL_PIDS=" + pids.path().string()};
  env.insert(env.end(), settings.begin(), settings.end());
  Job job(args, job_environment(env), output.path() / "out", output.path() / "err");
  ASSERT_TRUE(job.started());

  // Every worker's tool is at work, its state in its home.
  ASSERT_TRUE(eventually([&] { return entry_count(pids.path()) == workers || job.ended(); }));
  ASSERT_FALSE(job.ended()) << read_file(output.path() / "out") << read_file(output.path() / "err");
  EXPECT_EQ(entry_count(tmp.path()), workers) << "one home per running case";
  const std::vector<SeenProcess> tools = tool_pids(pids.path());

  ASSERT_EQ(::kill(interrupt.to_group ? -job.pid() : job.pid(), interrupt.signal), 0);
  ASSERT_TRUE(eventually([&] { return job.ended(); })) << "the program did not end";

  EXPECT_TRUE(WIFSIGNALED(job.status()) && WTERMSIG(job.status()) == interrupt.signal) << "status " << job.status();
  EXPECT_EQ(read_file(output.path() / "out"), report_so_far(workers));
  EXPECT_EQ(read_file(output.path() / "err"), "");
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind in the temporary folder";
  for (const SeenProcess& tool : tools) {
    EXPECT_TRUE(eventually([&] { return !still_running(tool); })) << "tool " << tool.pid << " outlived the program";
    kill_if_still_running(tool);
  }
}

TEST(Interrupted, EndsWithTheSignalAndLeavesNoHomeAndNoTool) {
  const Interrupt interrupts[] = {
      {"SIGINT to the process group", SIGINT, true},
      {"SIGTERM to the program alone", SIGTERM, false},
      {"SIGHUP to the program alone", SIGHUP, false},
  };
  for (const Interrupt& interrupt : interrupts) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(interrupt.what) + ", " + std::to_string(workers) + " worker(s)");
      expect_clean_interrupt(interrupt, workers, {});
    }
  }
}

// A program killed outright (SIGKILL: a CI time limit, the memory killer) has no
// chance to end its tools, which run in sessions of their own that a signal to
// the program's process group does not reach: they end with it all the same.
// Nobody removes the homes then; the test's own temporary folder takes them.
TEST(Interrupted, ToolsEndWhenTheProgramIsKilledOutright) {
  const Interrupt kills[] = {
      {"SIGKILL to the program alone", SIGKILL, false},
      {"SIGKILL to the process group", SIGKILL, true},
  };
  for (const Interrupt& kill : kills) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(kill.what) + ", " + std::to_string(workers) + " worker(s)");
      TempFolder tmp;
      TempFolder pids;
      TempFolder output;
      std::vector<std::string> args = {"--test-threads", std::to_string(workers)};
      args.insert(args.end(), kToolCases.begin(), kToolCases.end());
      Job job(args,
              job_environment({"TMPDIR=" + tmp.path().string(),
                               "QUORL_BINARY=" + (fs::path(GOLDEN_FIXTURES_DIR) / "faults/slow_tool").string(),
                               "SLOW_TOOL_PIDS=" + pids.path().string()}),
              output.path() / "out", output.path() / "err");
      ASSERT_TRUE(job.started());
      ASSERT_TRUE(eventually([&] { return entry_count(pids.path()) == workers || job.ended(); }));
      ASSERT_FALSE(job.ended()) << read_file(output.path() / "out") << read_file(output.path() / "err");
      const std::vector<SeenProcess> tools = tool_pids(pids.path());

      ASSERT_EQ(::kill(kill.to_group ? -job.pid() : job.pid(), SIGKILL), 0);
      ASSERT_TRUE(eventually([&] { return job.ended(); })) << "the program did not end";
      EXPECT_TRUE(WIFSIGNALED(job.status()) && WTERMSIG(job.status()) == SIGKILL) << "status " << job.status();
      // One wait for them all: a fault costs one wait, not one per tool and row.
      const auto survivors = [&] {
        std::vector<SeenProcess> running;
        for (const SeenProcess& tool : tools) {
          if (still_running(tool)) running.push_back(tool);
        }
        return running;
      };
      const bool all_ended = eventually([&] { return survivors().empty(); });
      const std::vector<SeenProcess> outlived = survivors();
      for (const SeenProcess& tool : outlived) kill_if_still_running(tool);
      ASSERT_TRUE(all_ended) << outlived.size() << " of " << tools.size() << " tools outlived the program";
    }
  }
}

// Whether `signal_number` is in the mask that /proc shows for `pid` on the line
// starting with `field` ("SigIgn:", "ShdPnd:", ...).
bool in_signal_mask(pid_t pid, std::string_view field, int signal_number) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find(std::string("\n") + std::string(field));
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + 1 + field.size()), nullptr, 16);
  return (mask >> (signal_number - 1) & 1) != 0;
}

TEST(Interrupted, ASecondSignalDuringTheCleanUpEndsTheProgramAtOnce) {
  // The runner is platform_probe "stuck-start": its clean-up waits for a tool
  // start that never ends, as it would for one that takes long.
  TempFolder tmp;
  TempFolder dir;
  TempFolder output;
  Job job((fs::path(GOLDEN_PROGRAMS_DIR) / "platform_probe").string(), {"stuck-start", dir.path().string()},
          job_environment({"TMPDIR=" + tmp.path().string()}), output.path() / "out", output.path() / "err");
  ASSERT_TRUE(job.started());
  ASSERT_TRUE(eventually([&] { return fs::exists(dir.path() / "ready") || job.ended(); }));
  ASSERT_FALSE(job.ended()) << read_file(output.path() / "err");

  ASSERT_EQ(::kill(job.pid(), SIGINT), 0);
  // Taken once it is no longer pending; the clean-up then waits for good.
  ASSERT_TRUE(eventually([&] {
    return job.ended() ||
           (!in_signal_mask(job.pid(), "ShdPnd:", SIGINT) && !in_signal_mask(job.pid(), "SigPnd:", SIGINT));
  }));
  ASSERT_FALSE(job.ended()) << "status " << job.status();

  ASSERT_EQ(::kill(job.pid(), SIGINT), 0);
  ASSERT_TRUE(eventually([&] { return job.ended(); })) << "the second signal did not end the program";
  EXPECT_TRUE(WIFSIGNALED(job.status()) && WTERMSIG(job.status()) == SIGINT) << "status " << job.status();
  EXPECT_EQ(read_file(output.path() / "err"), "");
  // Ended before its clean-up could run, the program leaves its home to the test (TempFolder).
}

TEST(Interrupted, ASignalIgnoredAtTheStartStaysIgnored) {
  // Started as nohup starts a program: SIGINT ignored. Ctrl-C at the terminal
  // (SIGINT to the whole group) neither ends the run nor its tools, which
  // inherit the same, and the run ends as it would have without it.
  TempFolder tmp;
  TempFolder pids;
  TempFolder gate;
  TempFolder output;
  std::vector<std::string> args = {"-c", "trap '' INT; exec \"$0\" \"$@\"", GOLDEN_QUORL_EXE, "--test-threads", "1"};
  args.insert(args.end(), kToolCases.begin(), kToolCases.end());
  Job job("/bin/sh", args,
          job_environment({"TMPDIR=" + tmp.path().string(),
                           "QUORL_BINARY=" + (fs::path(GOLDEN_FIXTURES_DIR) / "faults/gated_tool").string(),
                           "GATED_TOOL_PIDS=" + pids.path().string(),
                           "GATED_TOOL_GATE=" + (gate.path() / "open").string()}),
          output.path() / "out", output.path() / "err");
  ASSERT_TRUE(job.started());
  ASSERT_TRUE(eventually([&] { return entry_count(pids.path()) == 1 || job.ended(); }));
  ASSERT_FALSE(job.ended()) << read_file(output.path() / "out") << read_file(output.path() / "err");
  EXPECT_TRUE(in_signal_mask(job.pid(), "SigIgn:", SIGINT)) << "SIGINT is not ignored from the start";

  ASSERT_EQ(::kill(-job.pid(), SIGINT), 0);
  ASSERT_TRUE(eventually([&] {
    return job.ended() ||
           (!in_signal_mask(job.pid(), "ShdPnd:", SIGINT) && !in_signal_mask(job.pid(), "SigPnd:", SIGINT));
  }));
  ASSERT_FALSE(job.ended()) << "status " << job.status();
  EXPECT_TRUE(in_signal_mask(job.pid(), "SigIgn:", SIGINT)) << "SIGINT is no longer ignored";

  std::ofstream(gate.path() / "open").put('\n');
  ASSERT_TRUE(eventually([&] { return job.ended(); })) << "the run did not end";
  EXPECT_TRUE(WIFEXITED(job.status()) && WEXITSTATUS(job.status()) == 101) << "status " << job.status();
  const std::string out = read_file(output.path() / "out");
  EXPECT_NE(out.find("\ntest result: FAILED. "), std::string::npos) << out;
  EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind in the temporary folder";
}

// What a tool started ends with it when the run ends early, by a signal to the
// program alone or by --fail-fast: each tool (fixtures/faults/starts_a_helper)
// leaves a helper running, and no helper outlives the program. The failing case
// (golden_list_empty) fails only once every other tool's helper is at work.
TEST(Interrupted, WhatAToolStartedEndsWithTheRun) {
  struct Ending {
    std::string_view what;
    std::vector<std::string> args;
    std::vector<std::string> settings;
    std::optional<int> signal;  // else the run ends by itself, with status 101
  };
  const Ending endings[] = {
      {"SIGTERM to the program alone", {}, {}, SIGTERM},
      {"fail-fast", {"-Z", "unstable-options", "--fail-fast"}, {"GOLDEN_UNSTABLE=1"}, std::nullopt},
  };
  // The tool cases on as many workers: every tool but golden_list_empty's starts
  // a helper, that one fails.
  const std::size_t kHelpers = golden::test_support::case_names_without({"deliver"}).size() - 1;
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    TempFolder tmp;
    TempFolder helpers;
    TempFolder gate;
    TempFolder output;
    std::vector<std::string> args = {"--test-threads", golden::test_support::case_count(2), "--skip", "golden_deliver"};
    args.insert(args.end(), ending.args.begin(), ending.args.end());
    std::vector<std::string> env = {
        "TMPDIR=" + tmp.path().string(),
        "QUORL_BINARY=" + (fs::path(GOLDEN_FIXTURES_DIR) / "faults/starts_a_helper").string(),
        "HELPER_PIDS=" + helpers.path().string(), "HELPER_GATE=" + (gate.path() / "open").string()};
    env.insert(env.end(), ending.settings.begin(), ending.settings.end());
    Job job(args, job_environment(env), output.path() / "out", output.path() / "err");
    ASSERT_TRUE(job.started());
    ASSERT_TRUE(eventually([&] { return entry_count(helpers.path()) == kHelpers || job.ended(); }));
    ASSERT_FALSE(job.ended()) << read_file(output.path() / "out") << read_file(output.path() / "err");
    const std::vector<SeenProcess> started = tool_pids(helpers.path());
    for (const SeenProcess& helper : started) EXPECT_TRUE(still_running(helper)) << "helper " << helper.pid;

    if (ending.signal) {
      ASSERT_EQ(::kill(job.pid(), *ending.signal), 0);
    } else {
      std::ofstream(gate.path() / "open").put('\n');
    }
    ASSERT_TRUE(eventually([&] { return job.ended(); })) << "the program did not end";
    if (ending.signal) {
      EXPECT_TRUE(WIFSIGNALED(job.status()) && WTERMSIG(job.status()) == *ending.signal) << "status " << job.status();
    } else {
      EXPECT_TRUE(WIFEXITED(job.status()) && WEXITSTATUS(job.status()) == 101) << "status " << job.status();
    }
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind in the temporary folder";
    const auto survivors = [&] {
      std::vector<SeenProcess> running;
      for (const SeenProcess& helper : started) {
        if (still_running(helper)) running.push_back(helper);
      }
      return running;
    };
    EXPECT_TRUE(eventually([&] { return survivors().empty(); }))
        << survivors().size() << " of " << started.size() << " helpers outlived the program";
    for (const SeenProcess& helper : survivors()) kill_if_still_running(helper);
  }
}

// A pseudo-terminal, its secondary side set to stop a background job that
// writes to it (`stty tostop`).
class StopOnOutputTerminal {
 public:
  StopOnOutputTerminal() {
    primary_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (primary_ < 0 || ::grantpt(primary_) != 0 || ::unlockpt(primary_) != 0) return;
    path_ = ::ptsname(primary_);
    const int secondary = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (secondary < 0) return;
    termios settings{};
    ready_ = ::tcgetattr(secondary, &settings) == 0;
    settings.c_lflag |= TOSTOP;
    ready_ = ready_ && ::tcsetattr(secondary, TCSANOW, &settings) == 0;
    ::close(secondary);
  }
  ~StopOnOutputTerminal() {
    if (primary_ >= 0) ::close(primary_);
  }
  StopOnOutputTerminal(const StopOnOutputTerminal&) = delete;
  StopOnOutputTerminal& operator=(const StopOnOutputTerminal&) = delete;

  bool ready() const { return ready_; }
  const fs::path& path() const { return path_; }

 private:
  int primary_ = -1;
  fs::path path_;
  bool ready_ = false;
};

// A tool runs apart from the terminal's jobs: one that writes to the terminal
// or reads from it past its standard streams (fixtures/faults/uses_the_terminal)
// is never stopped for it, as a background job would be, so the run ends, with
// --nocapture as without it, and the case passes.
TEST(Terminal, AToolReachingForTheTerminalNeverHoldsTheRun) {
  for (const std::string_view use : {"write", "read"}) {
    for (const bool no_capture : {true, false}) {
      SCOPED_TRACE(std::string(use) + (no_capture ? ", --nocapture" : ""));
      const StopOnOutputTerminal terminal;
      ASSERT_TRUE(terminal.ready()) << "no pseudo-terminal";
      TempFolder tmp;
      TempFolder output;
      std::vector<std::string> args = {"--exact", "golden_setup"};
      if (no_capture) args.emplace_back("--nocapture");
      Job job(GOLDEN_QUORL_EXE, args,
              job_environment({"TMPDIR=" + tmp.path().string(),
                               "QUORL_BINARY=" + (fs::path(GOLDEN_FIXTURES_DIR) / "faults/uses_the_terminal").string(),
                               "REAL_QUORL=" GOLDEN_QUORL_TOOL, "TERMINAL_USE=" + std::string(use)}),
              output.path() / "out", output.path() / "err", terminal.path());
      ASSERT_TRUE(job.started());
      ASSERT_TRUE(eventually([&] { return job.ended(); })) << "the run did not end";
      EXPECT_TRUE(WIFEXITED(job.status()) && WEXITSTATUS(job.status()) == 0) << "status " << job.status();
      const std::string out = read_file(output.path() / "out");
      EXPECT_NE(out.find("\ntest golden_setup ... ok\n"), std::string::npos) << out;
      EXPECT_EQ(tmp.entries(), std::vector<std::string>{}) << "left behind in the temporary folder";
    }
  }
}

// Homes kept for failing cases are not kept for cases an interrupt ends: the
// tools the signal ends make their cases fail, and those homes go all the same.
TEST(Interrupted, KeepHomeKeepsNothingOfAnInterruptedRun) {
  const Interrupt interrupts[] = {
      {"SIGINT to the process group", SIGINT, true},
      {"SIGTERM to the program alone", SIGTERM, false},
  };
  for (const Interrupt& interrupt : interrupts) {
    SCOPED_TRACE(interrupt.what);
    expect_clean_interrupt(interrupt, 3, {"GOLDEN_KEEP_HOME=1"});
  }
}

// A process is known by its id and its start: an id that now names another
// process (here this test's own, with a start it never had) is not the process
// seen, and ending that process ends nothing. One seen running, ended and
// reaped, no longer runs.
TEST(SeenProcess, AnIdThatNamesAnotherProcessNowIsNeitherRunningNorEnded) {
  const SeenProcess self = seen_process(::getpid());
  ASSERT_FALSE(self.start.empty());
  EXPECT_TRUE(still_running(self));
  const SeenProcess stranger{::getpid(), self.start + "0"};
  EXPECT_FALSE(still_running(stranger));
  kill_if_still_running(stranger);  // ending it would end this test here

  char sleep_name[] = "sleep";
  char seconds[] = "600";
  char* argv[] = {sleep_name, seconds, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  const SeenProcess seen = seen_process(child);
  EXPECT_TRUE(eventually([&] { return read_file("/proc/" + std::to_string(child) + "/comm") == "sleep\n"; }));
  EXPECT_TRUE(still_running(seen));
  kill_if_still_running(seen);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_FALSE(still_running(seen));
}

}  // namespace

#endif  // _WIN32
