// Running the ordered cases on worker threads and judging their outcomes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "runner/descriptor.h"
#include "runner/options.h"
#include "runner/outcome.h"

namespace golden {

using EventSink = std::function<IoResult<void>(const RunEvent&)>;

struct ExecutionSettings {
  // How long a case runs before its one LongRunning notice.
  std::chrono::nanoseconds long_running_period = std::chrono::seconds(60);
};

IoResult<void> run_cases(const RunOptions& options, const std::vector<CaseDescriptor>& cases,
                         const EventSink& sink, const ExecutionSettings& settings = {});

// GOLDEN_TEST_THREADS, else the processor count (1 when 0). An invalid variable
// fails the calling thread with "<variable> is `<value>`, should be a positive integer.".
std::size_t worker_count();

// A threshold variable: nothing when unset or not text; an invalid value fails the
// calling thread with its message.
std::optional<TimeThreshold> thresholds_from_env(const char* variable);

// How a case function ended.
struct CaseEnding {
  bool failed = false;
  // The failure's text payload; nothing when the payload is not text.
  std::optional<std::string> message;
  std::string payload_type;  // type identity of a non-text payload
};

CaseOutcome judge_outcome(const CaseDescriptor& descriptor, const CaseEnding& ending,
                          const std::optional<TimeOptions>& time_options,
                          const std::optional<std::chrono::nanoseconds>& exec_time);

// Thresholds of a case kind (fixed 60 s / 120 s for Unknown).
TimeThreshold thresholds_for(const TimeOptions& options, CaseKind kind);

// The crash hook around failures that cannot be contained: it flushes the
// failing thread's captured bytes to standard output first.
void install_crash_hook();
void remove_crash_hook();

}  // namespace golden
