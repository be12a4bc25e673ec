// What the runner's own environment variables say: worker count, stack size and
// time thresholds. An invalid value fails the calling thread with its message.
#pragma once

#include <cstddef>
#include <optional>

#include "runner/options.h"

namespace golden {

// Stack reservation of a worker: GOLDEN_MIN_STACK in bytes, else 2 MiB; read once per
// process.
std::size_t worker_stack_bytes();

// GOLDEN_TEST_THREADS, else the processor count (1 when 0). An invalid variable
// fails the calling thread with "<variable> is `<value>`, should be a positive integer.".
std::size_t worker_count();
// The run's worker count: --test-threads, else worker_count(). The variable is
// read only when the command line left the count open, so an invalid value does
// not stop a run that does not need it.
std::size_t worker_count(const RunOptions& options);

// A threshold variable: nothing when unset or not text; an invalid value fails the
// calling thread with its message.
std::optional<TimeThreshold> thresholds_from_env(const char* variable);

}  // namespace golden
