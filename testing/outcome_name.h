// The name of an outcome kind as the tests write it in their expected event lines.
#pragma once

#include <string_view>

#include "runner/outcome.h"

namespace golden::test_support {

inline std::string_view outcome_name(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Passed: return "Passed";
    case OutcomeKind::Failed: return "Failed";
    case OutcomeKind::FailedWithMessage: return "FailedWithMessage";
    case OutcomeKind::Ignored: return "Ignored";
    case OutcomeKind::TimeLimitExceeded: return "TimeLimitExceeded";
    case OutcomeKind::Benchmark: return "Benchmark";
  }
  return "?";
}

}  // namespace golden::test_support
