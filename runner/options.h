// Everything the command line and its environment variables settle for one run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/descriptor.h"

namespace golden {

// Normal leaves the ignore flag of a selected case as it is. Include and Only clear it so the case
// runs, and Only also drops the cases that did not carry it.
enum class IgnoredMode { Normal, Include, Only };
enum class ColorChoice { Auto, Always, Never };
// The numeric value indexes kReportForms, so a new format needs its row at the same position.
enum class ReportFormat { Pretty, Terse, Json, Junit };

struct TimeThreshold {
  std::chrono::nanoseconds warn;
  std::chrono::nanoseconds critical;
};

struct TimeOptions {
  bool error_on_excess = false;  // --ensure-time
  TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeThreshold doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
};

// Thresholds of a case kind (fixed 60 s / 120 s for Unknown).
TimeThreshold thresholds_for(const TimeOptions& options, CaseKind kind);

struct RunOptions {
  bool list = false;
  // Empty lets every name through; otherwise one matching pattern is enough. The exact flag
  // governs skip as well.
  std::vector<std::string> filters;
  bool exact = false;
  bool force_run_in_process = false;
  bool exclude_should_panic = false;
  IgnoredMode ignored_mode = IgnoredMode::Normal;
  bool run_plain_cases = true;
  bool run_benchmarks = false;
  std::optional<std::filesystem::path> logfile;
  bool no_capture = false;
  ColorChoice color = ColorChoice::Auto;
  ReportFormat format = ReportFormat::Pretty;
  bool shuffle = false;
  // A seed given here shuffles even when shuffle is false, and is used instead of the clock.
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<std::uint64_t> test_threads;
  std::vector<std::string> skip;
  std::optional<TimeOptions> time_options;
  bool show_output = false;
  bool fail_fast = false;
};

}  // namespace golden
