// The runner's own variables, every GOLDEN_ one the program reads: a test that
// does not set one must not inherit it from the developer's shell. The list is
// the program's own.
#pragma once

#include "runner/variable_names.h"

namespace golden::test_support {

inline constexpr const auto& kGoldenVariables = kRunnerVariables;

}  // namespace golden::test_support
