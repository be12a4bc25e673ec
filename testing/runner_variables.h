// The runner's own variables, every GOLDEN_ one the program reads: a test that
// does not set one must not inherit it from the developer's shell.
#pragma once

#include <array>
#include <string_view>

namespace golden::test_support {

inline constexpr std::array<std::string_view, 13> kGoldenVariables = {
    "GOLDEN_UNSTABLE",     "GOLDEN_NOCAPTURE", "GOLDEN_SHUFFLE",   "GOLDEN_SHUFFLE_SEED",
    "GOLDEN_TEST_THREADS", "GOLDEN_MIN_STACK", "GOLDEN_TIME_UNIT", "GOLDEN_TIME_INTEGRATION",
    "GOLDEN_TIME_DOC",     "GOLDEN_BACKTRACE", "GOLDEN_UPDATE",    "GOLDEN_KEEP_HOME",
    "GOLDEN_DIFF",
};

}  // namespace golden::test_support
