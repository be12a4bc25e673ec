// Case outcomes and the run events that execution hands to the reports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/io_error.h"
#include "runner/descriptor.h"

namespace golden {

enum class OutcomeKind { Passed, Failed, FailedWithMessage, Ignored, TimeLimitExceeded, Benchmark };

struct BenchSamples {
  std::uint64_t median_ns = 0;
  std::uint64_t deviation_ns = 0;  // maximum minus minimum
  std::uint64_t sum_ns = 0;
  std::uint64_t mib_per_second = 0;
};

struct CaseOutcome {
  OutcomeKind kind = OutcomeKind::Passed;
  std::string message;  // FailedWithMessage
  BenchSamples bench;   // Benchmark

  bool is_failure() const {
    switch (kind) {
      case OutcomeKind::Failed:
      case OutcomeKind::FailedWithMessage:
      case OutcomeKind::TimeLimitExceeded: return true;
      case OutcomeKind::Passed:
      case OutcomeKind::Ignored:
      case OutcomeKind::Benchmark: return false;
    }
    return false;
  }
};

struct CompletionRecord {
  std::size_t id = 0;
  CaseDescriptor descriptor;
  CaseOutcome outcome;
  std::optional<std::chrono::nanoseconds> exec_time;
  std::string output;
};

struct FilteredOut {
  std::uint64_t count;
};
struct Planned {
  std::uint64_t count;
  std::optional<std::uint64_t> seed;
};
struct Started {
  CaseDescriptor descriptor;
};
struct LongRunning {
  CaseDescriptor descriptor;
};
struct Finished {
  CompletionRecord record;
};
using RunEvent = std::variant<FilteredOut, Planned, Started, LongRunning, Finished>;

// Where the run's events go, in the order they happen; an error stops the run.
using EventHandler = std::function<IoResult<void>(const RunEvent&)>;

}  // namespace golden
