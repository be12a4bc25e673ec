// Every variable the program reads from its environment besides those of the
// system: a whole-program test clears each it does not set, so that what the
// developer's shell holds never reaches the program under test.
#pragma once

#include <array>
#include <string_view>

namespace golden::test_support {

inline constexpr std::array<std::string_view, 13> kRunnerVariables = {
    "GOLDEN_UNSTABLE", "GOLDEN_NOCAPTURE",   "GOLDEN_SHUFFLE",   "GOLDEN_SHUFFLE_SEED", "GOLDEN_TEST_THREADS",
    "GOLDEN_MIN_STACK", "GOLDEN_TIME_UNIT",  "GOLDEN_TIME_INTEGRATION", "GOLDEN_TIME_DOC", "GOLDEN_BACKTRACE",
    "GOLDEN_UPDATE",    "GOLDEN_KEEP_HOME", "QUORL_BINARY",
};

}  // namespace golden::test_support
