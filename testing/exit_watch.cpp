// Linked into every test program: once its tests are done, the program must end
// within a few seconds. CTest counts a test as passed when the program's output
// says so and the program ends, however late; a program that hangs at its exit
// (a runtime lock left held by a thread that ended badly) would pass its test
// after minutes. Past the limit the watch says so on standard error and ends the
// program with a status of its own, so the test fails.
//   GOLDEN_TEST_EXIT_SECONDS   the limit (default 15 s, room for a loaded machine)
//   GOLDEN_TEST_STALL_AT_EXIT  set to 1: the program stalls at its exit, to show
//                              that the watch ends it (a test of the watch)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "testing/exit_watch.h"

namespace {

constexpr int kDefaultLimitSeconds = 15;
// The longest a stall of the watch's own test lasts, so that a watch that never
// fires fails that test instead of hanging it.
constexpr auto kTestStall = std::chrono::seconds(120);

int limit_seconds() {
  const char* value = std::getenv("GOLDEN_TEST_EXIT_SECONDS");
  if (value == nullptr) return kDefaultLimitSeconds;
  const int seconds = std::atoi(value);
  return seconds > 0 ? seconds : kDefaultLimitSeconds;
}

// Straight to the handle: the C streams may be what the stall holds.
[[noreturn]] void end_stalled_program() {
  const std::string line = std::string(golden::test_support::kExitStalledMessage) + "\n";
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  // Not ExitProcess: the stall may be a lock that the process's own end takes.
  TerminateProcess(GetCurrentProcess(), golden::test_support::kExitStalledStatus);
#else
  (void)!::write(STDERR_FILENO, line.data(), line.size());
#endif
  std::_Exit(golden::test_support::kExitStalledStatus);
}

class ExitWatch final : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto limit = std::chrono::seconds(limit_seconds());
    std::thread([limit] {
      std::this_thread::sleep_for(limit);
      end_stalled_program();
    }).detach();
    const char* stall = std::getenv("GOLDEN_TEST_STALL_AT_EXIT");
    if (stall != nullptr && std::string(stall) == "1") {
      std::atexit([] { std::this_thread::sleep_for(kTestStall); });
    }
  }
};

[[maybe_unused]] ::testing::Environment* const watch = ::testing::AddGlobalTestEnvironment(new ExitWatch);

}  // namespace
