// Every GOLDEN_ variable the program reads, in one list. The test support
// clears each of them before a test runs, so that one left in a developer's
// shell cannot change a test's result; a variable a source names but this list
// lacks fails the test that scans for them.
#pragma once

#include <array>
#include <string_view>

#include "runner/failure.h"
#include "runner/golden_differences.h"
#include "runner/golden_update.h"
#include "runner/options.h"

namespace golden {

inline constexpr std::array<std::string_view, 13> kRunnerVariables = {
    kUnstableVariable, kNoCaptureVariable, kShuffleVariable, kShuffleSeedVariable,     kTestThreadsVariable,
    kMinStackVariable, kTimeUnitVariable,  kTimeDocVariable, kTimeIntegrationVariable, kBacktraceVariable,
    kUpdateVariable,   kKeepHomeVariable,  kDiffVariable,
};

}  // namespace golden
