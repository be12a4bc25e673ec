// A runner on Windows that is ended from outside while a tool of its is at work:
// by a console control event it cleans up (the home removed, the tool ended) and
// ends with STATUS_CONTROL_C_EXIT; by TerminateProcess it cannot clean up, but its
// tool, in the runner's job, still does not outlive it. The runner is
// platform_probe "hold", which starts "linger" as its tool.
#include <gtest/gtest.h>

#ifdef _WIN32

#include <filesystem>
#include <string>

#include "selftest/support/golden_run.h"
#include "selftest/support/windows_wine.h"
#include "text/path.h"

namespace fs = std::filesystem;
using golden_selftest::eventually;
using golden_selftest::PrivateDir;
using golden_selftest::read_file;

namespace {

constexpr DWORD kPatienceMs = 120'000;
constexpr DWORD kControlExitStatus = 0xC000013A;

// platform_probe "hold" in a process group of its own, so that a console event
// can be aimed at it alone.
class Holder {
 public:
  explicit Holder(const fs::path& dir) {
    const fs::path probe = fs::path(GOLDEN_PROGRAMS_DIR) / "platform_probe.exe";
    std::wstring command_line = L"\"" + probe.wstring() + L"\" hold \"" + dir.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(probe.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &process)) {
      ADD_FAILURE() << "CreateProcessW failed with " << GetLastError();
      return;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    id_ = process.dwProcessId;
  }
  ~Holder() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool started() const { return process_ != nullptr; }
  HANDLE handle() const { return process_; }
  DWORD id() const { return id_; }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// A tool that is still there after its check fails the check, not the next test.
void end_and_close(HANDLE tool) {
  TerminateProcess(tool, 1);
  CloseHandle(tool);
}

// The tool of the holder once it is at work, opened to wait for its end; null
// when it never came.
HANDLE tool_of(const Holder& holder, const fs::path& dir) {
  if (!eventually([&] { return fs::exists(dir / "tool") || WaitForSingleObject(holder.handle(), 0) == WAIT_OBJECT_0; })) {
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

  PrivateDir dir;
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
    if (golden::testing_support::running_under_wine()) {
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

}  // namespace

#endif  // _WIN32
