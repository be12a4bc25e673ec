// The outcome of a case from how its function ended, its expected-failure mode
// and its time limit. Used by the case worker and the run, and by their tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "runner/descriptor.h"
#include "runner/options.h"
#include "runner/outcome.h"

namespace golden {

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

// A failure whose reason is `message`.
CaseOutcome failed_with_message(std::string message);

}  // namespace golden
