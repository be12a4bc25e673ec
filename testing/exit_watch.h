// What a test program says and the status it ends with when it does not end
// within its limit after its tests (testing/exit_watch.cpp).
#pragma once

namespace golden::test_support {

inline constexpr const char* kExitStalledMessage =
    "exit watch: the tests are done, but the program did not end within its limit (stalled at its exit)";
inline constexpr int kExitStalledStatus = 87;

}  // namespace golden::test_support
