// The interface of the four report forms and the run tally they read.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io_error.h"
#include "runner/descriptor.h"
#include "runner/options.h"
#include "runner/outcome.h"

namespace golden {

struct ListTally {
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t total = 0;
  std::uint64_t ignored = 0;
};

struct RunTally {
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t filtered_out = 0;
  std::uint64_t measured = 0;
  std::vector<std::pair<CaseDescriptor, std::string>> successes;
  std::vector<std::pair<CaseDescriptor, std::string>> failures;
  std::vector<std::pair<CaseDescriptor, std::string>> time_failures;
  std::vector<std::pair<CaseDescriptor, std::string>> ignores;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> benchmark_metrics;
  std::optional<std::chrono::nanoseconds> elapsed;
  const RunOptions* options = nullptr;
};

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual IoResult<void> begin_listing() = 0;
  virtual IoResult<void> list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) = 0;
  virtual IoResult<void> end_listing(const ListTally& tally) = 0;
  virtual IoResult<void> begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) = 0;
  virtual IoResult<void> case_started(const CaseDescriptor& descriptor) = 0;
  virtual IoResult<void> case_long_running(const CaseDescriptor& descriptor) = 0;
  virtual IoResult<void> case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                       const std::optional<std::chrono::nanoseconds>& exec_time,
                                       std::string_view output, const RunTally& tally) = 0;
  // True when tally.failed is 0.
  virtual IoResult<bool> end_run(const RunTally& tally) = 0;
};

}  // namespace golden
