// What a test program says and the status it ends with when it does not end
// within its limit after its tests (testing/exit_watch.cpp).
#pragma once

#include <chrono>

namespace golden::test_support {

inline constexpr const char* kExitStalledMessage =
    "exit watch: the tests are done, but the program did not end within its limit (stalled at its exit)";
inline constexpr int kExitStalledStatus = 87;

// The longest a stall of the watch's own test lasts (GOLDEN_TEST_STALL_AT_EXIT),
// so that a watch that never fires fails that test instead of hanging it.
inline constexpr auto kTestStall = std::chrono::seconds(120);

}  // namespace golden::test_support
