// Every GOLDEN_ variable the program reads, each named once, here, in one list.
// The runner reads them all once, at the start of the entry (runner/settings.h);
// the test support clears each of them before a test runs, so that one left in
// a developer's shell cannot change a test's result; a variable a source names
// but this list lacks fails the test that scans for them.
#pragma once

#include <array>
#include <string_view>

namespace golden {

inline constexpr const char* kUnstableVariable = "GOLDEN_UNSTABLE";
inline constexpr const char* kNoCaptureVariable = "GOLDEN_NOCAPTURE";
inline constexpr const char* kShuffleVariable = "GOLDEN_SHUFFLE";
inline constexpr const char* kShuffleSeedVariable = "GOLDEN_SHUFFLE_SEED";
inline constexpr const char* kTestThreadsVariable = "GOLDEN_TEST_THREADS";
inline constexpr const char* kMinStackVariable = "GOLDEN_MIN_STACK";
inline constexpr const char* kTimeUnitVariable = "GOLDEN_TIME_UNIT";
inline constexpr const char* kTimeIntegrationVariable = "GOLDEN_TIME_INTEGRATION";
inline constexpr const char* kTimeDocVariable = "GOLDEN_TIME_DOC";
inline constexpr const char* kBacktraceVariable = "GOLDEN_BACKTRACE";
inline constexpr const char* kUpdateVariable = "GOLDEN_UPDATE";
inline constexpr const char* kKeepHomeVariable = "GOLDEN_KEEP_HOME";
inline constexpr const char* kDiffVariable = "GOLDEN_DIFF";
inline constexpr const char* kRepeatVariable = "GOLDEN_REPEAT";

inline constexpr auto kRunnerVariables = std::to_array<std::string_view>({
    kUnstableVariable,
    kNoCaptureVariable,
    kShuffleVariable,
    kShuffleSeedVariable,
    kTestThreadsVariable,
    kMinStackVariable,
    kTimeUnitVariable,
    kTimeDocVariable,
    kTimeIntegrationVariable,
    kBacktraceVariable,
    kUpdateVariable,
    kKeepHomeVariable,
    kDiffVariable,
    kRepeatVariable,
});

// Not the runner's own, and so not cleared for the tests: where a CI service
// sets it, the golden files are never approved by the run that checks them.
inline constexpr const char* kContinuousIntegrationVariable = "CI";

}  // namespace golden
