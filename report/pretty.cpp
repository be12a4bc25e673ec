/*
 * Writes the listing and the run report for people to read, handing most wording to the `human`
 * helpers and composing the result line itself. The name of a case goes out at its start when
 * cases run one at a time and with its result otherwise; case_started and write_result_line test
 * the same setting, so the name appears once. Captured output waits until end_run, which takes it
 * from the tally. A failed write ends the method and its error goes to the caller.
 */
#include "report/pretty.h"

#include "report/text_format.h"
#include "runner/options.h"

namespace golden {

using human::write_coloured;
using human::write_plain;

namespace {

// The result line of a case: the name line first when several cases run at
// once, the outcome word, the time suffix, the line end.
IoResult<void> write_result_line(Sink& sink, bool use_colour, std::size_t name_width, bool multithreaded,
                                 const std::optional<TimeOptions>& time_options, const CaseDescriptor& descriptor,
                                 const CaseOutcome& outcome, const std::optional<std::chrono::nanoseconds>& exec_time) {
  if (multithreaded) {
    if (auto written = human::write_name_line(sink, descriptor, name_width); !written) return written;
  }

  IoResult<void> word;
  switch (outcome.kind) {
    case OutcomeKind::Passed: word = write_coloured(sink, use_colour, Colour::Green, "ok"); break;
    case OutcomeKind::Failed:
    case OutcomeKind::FailedWithMessage: word = write_coloured(sink, use_colour, Colour::Red, "FAILED"); break;
    case OutcomeKind::Ignored:
      word =
          write_coloured(sink, use_colour, Colour::Yellow,
                         descriptor.ignore_message ? "ignored, " + *descriptor.ignore_message : std::string("ignored"));
      break;
    case OutcomeKind::TimeLimitExceeded:
      word = write_coloured(sink, use_colour, Colour::Red, "FAILED (time limit exceeded)");
      break;
    case OutcomeKind::Benchmark:
      word = write_coloured(sink, use_colour, Colour::Cyan, "bench");
      // The summary is written only after the word succeeded, so an error from the first write is
      // not overwritten by the second.
      if (word) word = write_plain(sink, ": " + bench_summary(outcome.bench));
      break;
  }
  if (!word) return word;

  // A suffix needs both the time options and a measured time; when either is absent the line ends
  // right after the outcome.
  if (time_options && exec_time) {
    const std::string suffix = " <" + case_time_text(*exec_time) + ">";
    const TimeThreshold threshold = thresholds_for(*time_options, descriptor.case_kind);
    IoResult<void> written;
    // The critical bound comes first, because a time past both bounds would otherwise stop at
    // yellow. Both bounds are inclusive, and they colour the suffix alone: a slow case that passed
    // keeps its green "ok".
    if (use_colour && *exec_time >= threshold.critical) {
      written = write_coloured(sink, use_colour, Colour::Red, suffix);
    } else if (use_colour && *exec_time >= threshold.warn) {
      written = write_coloured(sink, use_colour, Colour::Yellow, suffix);
    } else {
      written = write_plain(sink, suffix);
    }
    if (!written) return written;
  }
  return write_plain(sink, "\n");
}

}  // namespace

// Sink is abstract and cannot be held by value, so the caller's sink must outlive the writer.
PrettyWriter::PrettyWriter(Sink& sink, WriterSettings settings) : sink_(sink), settings_(std::move(settings)) {}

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
  if (settings_.multithreaded) return {};
  return human::write_name_line(sink_, descriptor, settings_.name_width);
}

IoResult<void> PrettyWriter::case_long_running(const CaseDescriptor& descriptor) {
  return human::write_long_running(sink_, descriptor);
}

IoResult<void> PrettyWriter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                           const std::optional<std::chrono::nanoseconds>& exec_time,
                                           std::string_view /*output*/, const RunTally& /*tally*/) {
  // Without colour every piece of the line is plain text: gathered first, the
  // line reaches the sink in one write and one flush, the same bytes with one
  // system call instead of up to four per case.
  if (!settings_.use_colour || !sink_.is_colour_terminal()) {
    // StringSink is not a colour terminal either, so use_colour can be passed on unchanged and the
    // gathered line stays plain.
    StringSink line;
    if (auto written = write_result_line(line, settings_.use_colour, settings_.name_width, settings_.multithreaded,
                                         settings_.time_options, descriptor, outcome, exec_time);
        !written) {
      return written;
    }
    return write_plain(sink_, line.text);
  }
  // On a colour terminal the pieces go straight to the sink, since a console sets colours as
  // attributes between writes and a gathered string could not carry them.
  return write_result_line(sink_, settings_.use_colour, settings_.name_width, settings_.multithreaded,
                           settings_.time_options, descriptor, outcome, exec_time);
}

// The result has two layers: an error means the report could not be written, while a value of
// false means it was written and some case failed.
IoResult<bool> PrettyWriter::end_run(const RunTally& tally) {
  if (settings_.show_output) {
    if (auto written = human::write_section(sink_, tally.successes, "successes"); !written) {
      return fail(written.error());
    }
  }
  // Ordinary failures and exceeded time limits are kept in separate lists. Either can be empty
  // while the other is not, and an empty one gets no heading.
  if (tally.failed > 0) {
    if (!tally.failures.empty()) {
      if (auto written = human::write_section(sink_, tally.failures, "failures"); !written) {
        return fail(written.error());
      }
    }
    if (!tally.time_failures.empty()) {
      if (auto written = human::write_section(sink_, tally.time_failures, "failures (time limit exceeded)"); !written) {
        return fail(written.error());
      }
    }
  }
  if (auto written = human::write_summary(sink_, settings_.use_colour, tally); !written) return fail(written.error());
  return tally.failed == 0;
}

}  // namespace golden
