/*
 * Writes a test run as a stream of single characters, while failures and benchmarks get whole
 * lines. begin_run stores the announced count that the progress suffix and end_run read later, so
 * it has to come first. Passed and ignored cases extend an open line, and a failure closes that
 * line before it writes its own. end_run prints the sections and the summary from the tally passed
 * in, not from the counters kept here. A failed write ends the current call and is returned to the
 * caller.
 */
#include "report/terse.h"

namespace golden {

using human::write_coloured;
using human::write_plain;

namespace {
// A full line holds 87 result characters, then the progress suffix.
constexpr std::uint64_t kLineLength = 88;
}  // namespace

TerseWriter::TerseWriter(Sink& sink, WriterSettings settings) : sink_(sink), settings_(std::move(settings)) {}

IoResult<void> TerseWriter::begin_listing() { return {}; }

IoResult<void> TerseWriter::list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) {
  return human::write_list_entry(sink_, descriptor, kind_word);
}

IoResult<void> TerseWriter::end_listing(const ListTally& /*tally*/) { return {}; }

IoResult<void> TerseWriter::begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) {
  announced_ = count;
  return human::write_run_start(sink_, count, seed);
}

IoResult<void> TerseWriter::case_started(const CaseDescriptor& descriptor) {
  // Benchmarks print a line of their own; plain cases are one character each.
  if (settings_.multithreaded) return {};
  // The padding setting picks the cases that get a name line, not the kind of function. In a
  // multithreaded run the name waits until case_finished, so that lines of parallel cases do not
  // mix.
  switch (descriptor.padding) {
    case NamePadding::PadOnRight: return human::write_name_line(sink_, descriptor, settings_.name_width);
    case NamePadding::None: return {};
  }
  return {};
}

IoResult<void> TerseWriter::case_long_running(const CaseDescriptor& descriptor) {
  return human::write_long_running(sink_, descriptor);
}

IoResult<void> TerseWriter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                          const std::optional<std::chrono::nanoseconds>& /*exec_time*/,
                                          std::string_view /*output*/, const RunTally& /*tally*/) {
  // Ends the open line with the count so far, such as " 87/200", and sets the column back to 0 for
  // the next character.
  const auto progress = [this]() -> IoResult<void> {
    column_ = 0;
    return write_plain(sink_, " " + std::to_string(done_) + "/" + std::to_string(announced_) + "\n");
  };
  const auto result_character = [&](Colour colour, std::string_view character) -> IoResult<void> {
    // The counters move only after the character is written, so a failed write is not counted.
    if (auto written = write_coloured(sink_, settings_.use_colour, colour, character); !written) return written;
    ++done_;
    ++column_;
    // With a line length of 88 this holds at column 87. progress then resets the column, so the
    // suffix takes the place of the 88th character.
    if (column_ % kLineLength == kLineLength - 1) return progress();
    return {};
  };

  switch (outcome.kind) {
    case OutcomeKind::Passed: return result_character(Colour::Green, ".");
    case OutcomeKind::Ignored: return result_character(Colour::Yellow, "i");
    case OutcomeKind::Failed:
    case OutcomeKind::FailedWithMessage:
    case OutcomeKind::TimeLimitExceeded: {
      // The suffix is written before the failure is counted: after one pass and one ignored case
      // of three, the line closes with " 2/3". At column 0 no line is open, and a suffix would
      // stand alone.
      if (column_ != 0) {
        if (auto written = progress(); !written) return written;
      }
      ++done_;
      if (auto written = write_plain(sink_, descriptor.name + " --- "); !written) return written;
      if (auto written = write_coloured(sink_, settings_.use_colour, Colour::Red, "FAILED"); !written) return written;
      return write_plain(sink_, "\n");
    }
    case OutcomeKind::Benchmark: {
      // Single-threaded runs already wrote the name in case_started, so only the result is missing
      // there.
      if (settings_.multithreaded) {
        if (auto written = human::write_name_line(sink_, descriptor, settings_.name_width); !written) return written;
      }
      if (auto written = write_coloured(sink_, settings_.use_colour, Colour::Cyan, "bench"); !written) return written;
      return write_plain(sink_, ": " + bench_summary(outcome.bench) + "\n");
    }
  }
  return {};
}

IoResult<bool> TerseWriter::end_run(const RunTally& tally) {
  if (settings_.show_output) {
    if (auto written = human::write_section(sink_, tally.successes, "successes"); !written) {
      return fail(written.error());
    }
  }
  // Time-limit failures have no list of their own in this form.
  if (tally.failed > 0) {
    if (auto written = human::write_section(sink_, tally.failures, "failures"); !written) {
      return fail(written.error());
    }
  }
  if (auto written = human::write_summary(sink_, settings_.use_colour, tally); !written) return fail(written.error());
  // The message is shown only when the run announced exactly one case and that case was ignored
  // with a message.
  if (announced_ == 1 && tally.ignores.size() == 1 && tally.ignores.front().first.ignore_message) {
    const auto& descriptor = tally.ignores.front().first;
    if (auto written =
            write_plain(sink_, "test: " + descriptor.name + ", ignore_message: " + *descriptor.ignore_message + "\n\n");
        !written) {
      return fail(written.error());
    }
  }
  // The value is the verdict of the run; a write failure travels separately as the error.
  return tally.failed == 0;
}

}  // namespace golden
