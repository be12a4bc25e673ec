// A runner on Windows that is ended from outside while a tool of its is at work:
// by a console control event it cleans up (the home removed, the tool ended) and
// ends with STATUS_CONTROL_C_EXIT; by TerminateProcess it cannot clean up, but its
// tool, in the runner's job, still does not outlive it. The runner is
// platform_probe "hold", which starts "linger" as its tool, or "console-break",
// which does the same on a console of its own and raises the event there itself.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <filesystem>
#include <optional>
#include <string>

#include "support/waiting.h"
#include "testing/read_file.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "testing/windows_wine.h"
#include "text/path.h"

namespace fs = std::filesystem;
using golden::test_support::eventually;
using golden::test_support::read_file;
using golden::test_support::TempFolder;

namespace {

constexpr DWORD kPatienceMs = 120'000;
constexpr DWORD kControlExitStatus = 0xC000013A;

// platform_probe with `arguments` after the mode, ended by the test if it is still
// running when the owner ends.
class Probe {
 public:
  Probe(const std::wstring& arguments, DWORD creation_flags) {
    const fs::path probe = fs::path(GOLDEN_PROGRAMS_DIR) / "platform_probe.exe";
    std::wstring command_line = L"\"" + probe.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(probe.c_str(), command_line.data(), nullptr, nullptr, FALSE, creation_flags, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "CreateProcessW failed with " << GetLastError();
      return;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    id_ = process.dwProcessId;
  }
  ~Probe() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool started() const { return process_ != nullptr; }
  HANDLE handle() const { return process_; }
  DWORD id() const { return id_; }

  // The exit status once it has ended; none when it did not end in time.
  std::optional<DWORD> status() const {
    if (process_ == nullptr || WaitForSingleObject(process_, kPatienceMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    return status;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

std::wstring quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// platform_probe "hold" in a process group of its own, so that a console event
// can be aimed at it alone.
class Holder : public Probe {
 public:
  explicit Holder(const fs::path& dir) : Probe(L"hold " + quoted(dir), CREATE_NEW_PROCESS_GROUP) {}
};

// A tool that is still there after its check fails the check, not the next test.
void end_and_close(HANDLE tool) {
  TerminateProcess(tool, 1);
  CloseHandle(tool);
}

// The tool of the holder once it is at work, opened to wait for its end; null
// when it never came.
HANDLE tool_of(const Holder& holder, const fs::path& dir) {
  if (!eventually(
          [&] { return fs::exists(dir / "tool") || WaitForSingleObject(holder.handle(), 0) == WAIT_OBJECT_0; })) {
    return nullptr;
  }
  const std::string id = read_file(dir / "tool");
  if (id.empty()) return nullptr;
  return OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(id)));
}

// A holder in a private folder, at work with its tool, which each test ends.
class HeldTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(holder.started());
    tool = tool_of(holder, dir.path());
    ASSERT_NE(tool, nullptr) << "the tool never started";
  }

  TempFolder dir;
  const Holder holder{dir.path()};
  HANDLE tool = nullptr;
};

using ToolJob = HeldTool;
using Interrupted = HeldTool;

TEST_F(ToolJob, ToolsDoNotOutliveARunnerEndedByTerminateProcess) {
  ASSERT_TRUE(TerminateProcess(holder.handle(), 1));
  EXPECT_EQ(WaitForSingleObject(tool, kPatienceMs), WAIT_OBJECT_0) << "the tool outlived its runner";
  end_and_close(tool);
  // Ended without a chance to clean up, the holder leaves its home to the test.
  std::error_code ignored;
  fs::remove_all(golden::path_from_utf8(read_file(dir.path() / "home")), ignored);
}

TEST_F(Interrupted, ConsoleBreakRemovesTheHomeAndEndsTheTool) {
  const fs::path home = golden::path_from_utf8(read_file(dir.path() / "home"));
  EXPECT_TRUE(fs::exists(home));

  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, holder.id())) {
    const DWORD error = GetLastError();
    end_and_close(tool);
    if (golden::test_support::running_under_wine()) {
      GTEST_SKIP() << "wine_no_console_events: Wine delivers no console control event to a process without a "
                      "console (GenerateConsoleCtrlEvent fails with "
                   << error << ")";
    }
    FAIL() << "GenerateConsoleCtrlEvent failed with " << error;
  }
  ASSERT_EQ(WaitForSingleObject(holder.handle(), kPatienceMs), WAIT_OBJECT_0) << "the runner did not end";
  DWORD status = 0;
  GetExitCodeProcess(holder.handle(), &status);
  EXPECT_EQ(status, kControlExitStatus);
  EXPECT_FALSE(fs::exists(home)) << "the home was left behind";
  EXPECT_EQ(WaitForSingleObject(tool, kPatienceMs), WAIT_OBJECT_0) << "the tool outlived its runner";
  end_and_close(tool);
}

// platform_probe "console-break" started without a console of the test's: it
// makes its own, where the event reaches it and its tool.
class ConsoleBreaker : public Probe {
 public:
  ConsoleBreaker(const fs::path& dir, bool slow)
      : Probe(L"console-break " + quoted(dir) + (slow ? L" slow" : L""), DETACHED_PROCESS) {}
};

// The console handler, the clean-up it runs and the status the run ends with,
// reached where a console event can be sent (Wine sends none to a process
// without a console): the home is removed, the tool ended, nothing reported.
// With "slow", the tool is ended by the event before the runner's handler has
// run, and the run still reports nothing about it. The tool ends itself with
// STATUS_CONTROL_C_EXIT as Windows's default handler does
// (wine_default_ctrl_handler_exits_0: Wine's ends it with 0).
TEST(ConsoleOfItsOwn, BreakRemovesTheHomeEndsTheToolAndReportsNothing) {
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "the runner's handler called a second after the tool's end" : "at once");
    TempFolder dir;
    const ConsoleBreaker breaker(dir.path(), slow);
    const std::optional<DWORD> status = breaker.status();
    ASSERT_TRUE(status.has_value()) << "the runner did not end";
    const std::string tool_id = read_file(dir.path() / "tool");
    ASSERT_NE(tool_id, "") << "the tool never started (status " << *status << ")";
    if (HANDLE tool = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(tool_id)))) {
      EXPECT_EQ(WaitForSingleObject(tool, kPatienceMs), WAIT_OBJECT_0) << "the tool outlived its runner";
      end_and_close(tool);
    }
    ASSERT_FALSE(fs::exists(dir.path() / "no-event"))
        << "GenerateConsoleCtrlEvent failed with " << read_file(dir.path() / "no-event");
    EXPECT_EQ(*status, kControlExitStatus);
    const fs::path home = golden::path_from_utf8(read_file(dir.path() / "home"));
    EXPECT_FALSE(home.empty() || fs::exists(home)) << "the home was left behind";
    // In the slow order the case sees its tool end by the event first (DIR/status)
    // and, held until the handler has run, goes no further.
    EXPECT_FALSE(fs::exists(dir.path() / "reported"))
        << "the run went on after the interrupt; the tool ended with " << read_file(dir.path() / "status");
    std::error_code ignored;
    if (!home.empty()) fs::remove_all(home, ignored);
  }
}

// platform_probe "console-colour" as the shell: on a console of its own that
// has no window (Wine makes such a console with a screen it can read, where
// AllocConsole without a display gives none), it runs golden_quorl.exe with
// colour from a terminfo entry (the one MSYSCON names), which turns on the
// console's escape sequences, and reads the console's mode and attributes
// before and after. "console-colour-break" raises Ctrl-C on that console while
// the program's tool lingers, and lives on through it itself.
class ColourShell : public Probe {
 public:
  ColourShell(const fs::path& dir, bool interrupt)
      : Probe(std::wstring(interrupt ? L"console-colour-break " : L"console-colour ") + quoted(dir) + L" " +
                  quoted(golden::path_from_utf8(GOLDEN_QUORL_EXE)) +
                  L" --exact golden_cleanup_session_empty --color always",
              CREATE_NO_WINDOW) {}
};

// The console the run shares with the user's shell is left as the run found it,
// however the run ends; the program's status is in DIR/status.
void expect_console_as_found(bool interrupt, const std::string& program_status) {
  TempFolder dir;
  TempFolder temp;
  golden::test_support::EnvChanges changes = {
      {"QUORL_BINARY", GOLDEN_PROGRAMS_DIR "/platform_probe.exe"},
      {"TERM", "golden-no-such-terminal"},
      {"MSYSCON", "mintty.exe"},
  };
  const golden::test_support::EnvChanges temp_variables = golden::test_support::temp_env(temp);
  changes.insert(changes.end(), temp_variables.begin(), temp_variables.end());
  std::optional<DWORD> status;
  {
    const golden::test_support::ScopedEnv env(golden::test_support::runner_env(changes));
    const ColourShell shell(dir.path(), interrupt);
    status = shell.status();
  }
  ASSERT_EQ(status, std::optional<DWORD>(0)) << "the shell did not end, or could not start the program";
  const std::string before = read_file(dir.path() / "before");
  ASSERT_NE(before, "") << "the console's mode and screen could not be read";
  ASSERT_FALSE(fs::exists(dir.path() / "no-event"))
      << "GenerateConsoleCtrlEvent failed with " << read_file(dir.path() / "no-event");
  EXPECT_EQ(read_file(dir.path() / "status"), program_status);
  EXPECT_EQ(read_file(dir.path() / "after"), before);
  if (interrupt) {
    const std::string tool_id = read_file(dir.path() / "tool");
    ASSERT_NE(tool_id, "") << "the tool never started";
    if (HANDLE tool = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(tool_id)))) {
      EXPECT_EQ(WaitForSingleObject(tool, kPatienceMs), WAIT_OBJECT_0) << "the tool outlived the program";
      end_and_close(tool);
    }
  }
  EXPECT_TRUE(temp.empty()) << "left behind in " << golden::path_to_utf8(temp.path());
}

// The probe as the tool fails the case.
TEST(ConsoleOfItsOwn, AColourRunLeavesTheConsoleAsItFoundIt) { expect_console_as_found(false, "101"); }

TEST(ConsoleOfItsOwn, AColourRunEndedByCtrlCLeavesTheConsoleAsItFoundIt) {
  expect_console_as_found(true, std::to_string(kControlExitStatus));
}

}  // namespace

#endif  // _WIN32
