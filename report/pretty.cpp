#include "report/pretty.h"

#include "report/text_format.h"
#include "runner/execution.h"

namespace golden {

using human::write_coloured;
using human::write_plain;

PrettyWriter::PrettyWriter(Sink& sink, bool use_colour, std::size_t name_width, bool multithreaded,
                           std::optional<TimeOptions> time_options)
    : sink_(sink),
      use_colour_(use_colour),
      name_width_(name_width),
      multithreaded_(multithreaded),
      time_options_(std::move(time_options)) {}

IoResult<void> PrettyWriter::begin_listing() { return {}; }

IoResult<void> PrettyWriter::list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) {
  return human::write_list_entry(sink_, descriptor, kind_word);
}

IoResult<void> PrettyWriter::end_listing(const ListTally& tally) { return human::write_list_counts(sink_, tally); }

IoResult<void> PrettyWriter::begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) {
  return human::write_run_start(sink_, count, seed);
}

IoResult<void> PrettyWriter::case_started(const CaseDescriptor& descriptor) {
  // With several workers the name waits for the outcome, so that cases running
  // side by side do not split each other's lines.
  if (multithreaded_) return {};
  return human::write_name_line(sink_, descriptor, name_width_);
}

IoResult<void> PrettyWriter::case_long_running(const CaseDescriptor& descriptor) {
  return human::write_long_running(sink_, descriptor);
}

IoResult<void> PrettyWriter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                           const std::optional<std::chrono::nanoseconds>& exec_time,
                                           std::string_view /*output*/, const RunTally& /*tally*/) {
  if (multithreaded_) {
    if (auto written = human::write_name_line(sink_, descriptor, name_width_); !written) return written;
  }

  IoResult<void> word;
  switch (outcome.kind) {
    case OutcomeKind::Passed:
      word = write_coloured(sink_, use_colour_, Colour::Green, "ok");
      break;
    case OutcomeKind::Failed:
    case OutcomeKind::FailedWithMessage:
      word = write_coloured(sink_, use_colour_, Colour::Red, "FAILED");
      break;
    case OutcomeKind::Ignored:
      word = write_coloured(sink_, use_colour_, Colour::Yellow,
                            descriptor.ignore_message ? "ignored, " + *descriptor.ignore_message
                                                      : std::string("ignored"));
      break;
    case OutcomeKind::TimeLimitExceeded:
      word = write_coloured(sink_, use_colour_, Colour::Red, "FAILED (time limit exceeded)");
      break;
    case OutcomeKind::Benchmark:
      word = write_coloured(sink_, use_colour_, Colour::Cyan, "bench");
      if (word) word = write_plain(sink_, ": " + bench_summary(outcome.bench));
      break;
  }
  if (!word) return word;

  if (time_options_ && exec_time) {
    const std::string suffix = " <" + case_time_text(*exec_time) + ">";
    const TimeThreshold threshold = thresholds_for(*time_options_, descriptor.case_kind);
    IoResult<void> written;
    if (use_colour_ && *exec_time >= threshold.critical) {
      written = write_coloured(sink_, use_colour_, Colour::Red, suffix);
    } else if (use_colour_ && *exec_time >= threshold.warn) {
      written = write_coloured(sink_, use_colour_, Colour::Yellow, suffix);
    } else {
      written = write_plain(sink_, suffix);
    }
    if (!written) return written;
  }
  return write_plain(sink_, "\n");
}

IoResult<bool> PrettyWriter::end_run(const RunTally& tally) {
  const bool show_output = tally.options != nullptr && tally.options->show_output;
  if (show_output) {
    if (auto written = human::write_section(sink_, tally.successes, "successes"); !written) {
      return fail(written.error());
    }
  }
  if (tally.failed > 0) {
    if (!tally.failures.empty()) {
      if (auto written = human::write_section(sink_, tally.failures, "failures"); !written) {
        return fail(written.error());
      }
    }
    if (!tally.time_failures.empty()) {
      if (auto written = human::write_section(sink_, tally.time_failures, "failures (time limit exceeded)");
          !written) {
        return fail(written.error());
      }
    }
  }
  if (auto written = human::write_summary(sink_, use_colour_, tally); !written) return fail(written.error());
  return tally.failed == 0;
}

}  // namespace golden
