/*
 * Carries a run from its events to a finished report. run_with_report makes the writer for the
 * chosen format and drive_report gives the event source a handler that feeds it. For a finished
 * case the handler notes the id, writes the log line, has the writer show the case, and only then
 * adds it to the tally. When the source returns without error, the tally gets its elapsed time and
 * goes to the writer's end_run. A failed log or report write goes back to the source as the
 * handler's result.
 */
#include "report/driver.h"

#include <chrono>
#include <utility>
#include <variant>

#include "platform/files.h"
#include "report/json.h"
#include "report/junit.h"
#include "report/pretty.h"
#include "report/terse.h"
#include "report/text_format.h"

namespace golden {

namespace {

// Inherits the call operators of several lambdas, so std::visit picks the one whose parameter
// matches the event. An event type that no lambda accepts is a compile error.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// The ignore message comes from the descriptor, the failure message from the outcome.
std::string log_word(const CompletionRecord& record) {
  const CaseOutcome& outcome = record.outcome;
  switch (outcome.kind) {
    case OutcomeKind::Passed: return "ok";
    case OutcomeKind::Failed: return "failed";
    case OutcomeKind::FailedWithMessage: return "failed: " + outcome.message;
    case OutcomeKind::Ignored:
      if (record.descriptor.ignore_message) return "ignored: " + *record.descriptor.ignore_message;
      return "ignored";
    case OutcomeKind::TimeLimitExceeded: return "failed (time limit exceeded)";
    case OutcomeKind::Benchmark: return bench_summary(outcome.bench);
  }
  return "failed";
}

// Takes its own copy of the record, so the descriptor and output can be moved into the tally's
// lists while the event stays intact.
void update_tally(RunTally& tally, CompletionRecord record) {
  // Empties the descriptor and output of the record, so it may run only once, after the last use
  // of either.
  auto entry = [&record] { return std::pair(std::move(record.descriptor), std::move(record.output)); };
  switch (record.outcome.kind) {
    case OutcomeKind::Passed:
      ++tally.passed;
      tally.successes.push_back(entry());
      break;
    case OutcomeKind::Ignored:
      ++tally.ignored;
      tally.ignores.push_back(entry());
      break;
    case OutcomeKind::Benchmark:
      // Metrics are keyed by name: a second benchmark of the same name replaces the first, though
      // measured counts both. The output of a benchmark is not kept.
      tally.benchmark_metrics[record.descriptor.name] = {record.outcome.bench.median_ns,
                                                         record.outcome.bench.deviation_ns};
      ++tally.measured;
      break;
    case OutcomeKind::Failed:
      ++tally.failed;
      tally.failures.push_back(entry());
      break;
    case OutcomeKind::FailedWithMessage:
      // For the failures section only: the writer has already had the output
      // without it, and the machine-readable forms carry the message on its own.
      ++tally.failed;
      // Must come before entry(), which moves the output away.
      record.output += "note: " + record.outcome.message;
      tally.failures.push_back(entry());
      break;
    case OutcomeKind::TimeLimitExceeded:
      // Counts as a failure like the others but goes into a list of its own.
      ++tally.failed;
      tally.time_failures.push_back(entry());
      break;
  }
}

}  // namespace

// The word comes first, with any message inside it: golden_a failing with "boom" gives "failed:
// boom golden_a". The time part is left out when no time was measured.
std::string log_line(const CompletionRecord& record) {
  std::string line = log_word(record) + " " + record.descriptor.name;
  if (record.exec_time) line += " <" + case_time_text(*record.exec_time) + ">";
  line += "\n";
  return line;
}

std::unique_ptr<ReportWriter> make_writer(const RunOptions& options, Sink& sink, bool use_colour,
                                          std::size_t name_width, bool multithreaded,
                                          std::string_view top_level_module) {
  // The values are matched to the fields of WriterSettings by position, so reordering the fields
  // there means reordering them here.
  WriterSettings settings{use_colour,          name_width,           multithreaded,
                          options.show_output, options.time_options, std::string(top_level_module)};
  switch (options.format) {
    case ReportFormat::Pretty: return std::make_unique<PrettyWriter>(sink, std::move(settings));
    case ReportFormat::Terse: return std::make_unique<TerseWriter>(sink, std::move(settings));
    case ReportFormat::Json: return std::make_unique<JsonWriter>(sink, std::move(settings));
    case ReportFormat::Junit: return std::make_unique<JunitWriter>(sink, std::move(settings));
  }
  return std::make_unique<PrettyWriter>(sink, std::move(settings));
}

// The Pretty and Terse writers get default settings, since a listing has no run to describe.
std::unique_ptr<ListingWriter> make_listing_writer(ListingForm form, Sink& sink) {
  switch (form) {
    case ListingForm::Pretty: return std::make_unique<PrettyWriter>(sink, WriterSettings{});
    case ListingForm::Terse: return std::make_unique<TerseWriter>(sink, WriterSettings{});
    case ListingForm::Json: return std::make_unique<JsonWriter>(sink);
  }
  return std::make_unique<PrettyWriter>(sink, WriterSettings{});
}

IoResult<bool> drive_report(const RunOptions& options, ReportWriter& writer, const EventSource& events,
                            RunSummary* summary) {
  RunTally tally;
  RunSummary received;
  std::optional<FileWriter> log;
  // The log file is created before any event is asked for, so a path that cannot be opened ends
  // the call with no case run. The summary is left untouched then.
  if (options.logfile) {
    auto created = FileWriter::create(*options.logfile);
    if (!created) return fail(created.error());
    log.emplace(std::move(*created));
  }

  // A steady clock keeps the elapsed time right if the system time is changed during the run. The
  // span includes the time spent writing the log and the report.
  const auto start = std::chrono::steady_clock::now();
  // Captures the locals of this call by reference, so the event source must not keep or call the
  // handler after it has returned.
  const EventHandler handle = [&](const RunEvent& event) -> IoResult<void> {
    return std::visit(
        Overloaded{
            [&](const FilteredOut& filtered) -> IoResult<void> {
              tally.filtered_out = filtered.count;
              return {};
            },
            [&](const Planned& planned) -> IoResult<void> {
              tally.total = planned.count;
              // Most cases pass. Room for all of them from the start means the list
              // is never copied as it grows, nor held twice over while it is; room
              // not yet filled costs address space, not memory.
              tally.successes.reserve(planned.count);
              return writer.begin_run(planned.count, planned.seed);
            },
            [&](const Started& started) -> IoResult<void> { return writer.case_started(started.descriptor); },
            [&](const LongRunning& long_running) -> IoResult<void> {
              return writer.case_long_running(long_running.descriptor);
            },
            [&](const Finished& finished) -> IoResult<void> {
              const CompletionRecord& record = finished.record;
              // Counted on arrival: a case whose line could not be written still ran.
              if (record.outcome.kind == OutcomeKind::Passed) ++received.passed;
              received.reported.push_back(record.id);
              if (log) {
                // The log comes before the report: if this write fails, the writer never shows the
                // case, although its id is already in the summary.
                if (auto written = log->write(log_line(record)); !written) return written;
              }
              if (auto written =
                      writer.case_finished(record.descriptor, record.outcome, record.exec_time, record.output, tally);
                  !written) {
                return written;
              }
              // Runs after the writer, so the tally passed to case_finished does not yet include
              // the case being shown.
              update_tally(tally, record);
              return {};
            },
        },
        event);
  };

  const IoResult<void> ran = events(handle);
  // Filled in before the error check, so a caller also learns how far a failed run got.
  if (summary != nullptr) *summary = std::move(received);
  if (!ran) return fail(ran.error());
  tally.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return writer.end_run(tally);
}

IoResult<bool> run_with_report(const RunOptions& options, const std::vector<CaseDescriptor>& cases, Sink& sink,
                               bool use_colour, std::size_t workers, std::string_view top_level_module,
                               const EventSource& events, RunSummary* summary) {
  // Two or more workers count as multithreaded. The name width is measured over all the cases
  // before the first one is shown.
  const auto writer = make_writer(options, sink, use_colour, name_width(cases), workers >= 2, top_level_module);
  return drive_report(options, *writer, events, summary);
}

}  // namespace golden
