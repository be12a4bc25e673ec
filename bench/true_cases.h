// A registry of cases that each run /bin/true through the runner's process
// command, as a case that starts a process does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/descriptor.h"

namespace golden::bench {

// Runs /bin/true once; a failure message when it could not be started or failed.
std::optional<std::string> run_true_once();

// `count` cases named "true_0000".., in ascending byte order.
std::vector<CaseDescriptor> true_registry(std::size_t count);

inline constexpr std::size_t kTrueCases = 1000;

}  // namespace golden::bench
