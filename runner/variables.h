// What the runner's own environment variables say: worker count, stack size and
// time thresholds, each worked out from the settings read at the start of the
// entry. An invalid value fails the calling thread with its message.
#pragma once

#include <cstddef>
#include <optional>

#include "runner/options.h"
#include "runner/settings.h"

namespace golden {

// Stack reservation of a worker: GOLDEN_MIN_STACK in bytes, else 2 MiB.
std::size_t worker_stack_bytes(const RunnerSettings& settings);

// GOLDEN_TEST_THREADS, else the processor count (1 when 0). An invalid variable
// fails the calling thread with "<variable> is `<value>`, should be a positive integer.".
std::size_t worker_count(const RunnerSettings& settings);
// The run's worker count: --test-threads, else worker_count(settings). The
// variable is looked at only when the command line left the count open, so an
// invalid value does not stop a run that does not need it.
std::size_t worker_count(const RunOptions& options, const RunnerSettings& settings);

// The threshold variable `variable` as `settings` hold it: nothing when unset or
// not text; an invalid value fails the calling thread with its message.
std::optional<TimeThreshold> thresholds_from_env(const char* variable, const RunnerSettings& settings);

}  // namespace golden
