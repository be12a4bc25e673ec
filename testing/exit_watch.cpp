// Linked into every test program: once its tests are done, the program must end
// within a few seconds. CTest counts a test as passed when the program's output
// says so and the program ends, however late; a program that hangs at its exit
// (a runtime lock left held by a thread that ended badly) would pass its test
// after minutes. Past the limit the watch says so on standard error and ends the
// program with a status of its own, so the test fails.
//
// The watch is a thread of the program, which sees a stall in the exit handlers.
// On Windows the system's end of a process (ExitProcess) stops every other
// thread before it runs the detach callbacks, where the runtime's end can hang
// too: under Wine, the script that runs each test program (selftest/wine_test.sh)
// keeps the same watch from outside, from the moment the program says that its
// tests are done (it creates GOLDEN_TEST_DONE_FILE).
//   GOLDEN_TEST_EXIT_SECONDS   the limit (default 15 s, room for a loaded machine)
//   GOLDEN_TEST_STALL_AT_EXIT  makes the program stall at its exit, to show that
//                              the watch ends it (a test of the watch): `1` in
//                              its exit handlers; `detach`, on Windows, in the
//                              system's end of the process, once its other
//                              threads are stopped (testing/stall_at_detach.cpp)
//   GOLDEN_TEST_DONE_FILE      created once the tests are done
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/exit.h"
#include "platform/stdio.h"
#include "testing/exit_watch.h"
#include "text/path.h"

namespace {

constexpr int kDefaultLimitSeconds = 15;

int limit_seconds() {
  const char* value = std::getenv("GOLDEN_TEST_EXIT_SECONDS");
  if (value == nullptr) return kDefaultLimitSeconds;
  const int seconds = std::atoi(value);
  return seconds > 0 ? seconds : kDefaultLimitSeconds;
}

class ExitWatch final : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto limit = std::chrono::seconds(limit_seconds());
    std::thread([limit] {
      std::this_thread::sleep_for(limit);
      // Unbuffered, past the C streams, which the stall may hold.
      (void)golden::write_stderr(std::string(golden::test_support::kExitStalledMessage) + "\n");
      // Not the ordinary end: the stall may be a lock that it takes.
      golden::end_process_now(golden::test_support::kExitStalledStatus);
    }).detach();
    const char* stall = std::getenv("GOLDEN_TEST_STALL_AT_EXIT");
    if (stall != nullptr && std::string(stall) == "1") {
      std::atexit([] { std::this_thread::sleep_for(golden::test_support::kTestStall); });
    }
    if (const std::optional<std::string> done = golden::get_env("GOLDEN_TEST_DONE_FILE").text()) {
      std::ofstream(golden::path_from_utf8(*done));
    }
  }
};

[[maybe_unused]] ::testing::Environment* const watch = ::testing::AddGlobalTestEnvironment(new ExitWatch);

}  // namespace
