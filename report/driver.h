// The report driver every run goes through. It knows the runner's plain types
// only; whatever produces the run's events is handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_error.h"
#include "report/sink.h"
#include "report/writer.h"
#include "runner/descriptor.h"
#include "runner/options.h"
#include "runner/outcome.h"
#include "runner/report_forms.h"

namespace golden {

// The writer of a format for a run. `top_level_module` names the code under test
// (WriterSettings::top_level_module).
std::unique_ptr<ReportWriter> make_writer(const RunOptions& options, Sink& sink, bool use_colour,
                                          std::size_t name_width, bool multithreaded,
                                          std::string_view top_level_module);

// The writer of a listing form (report_form(format).listing), never coloured.
std::unique_ptr<ListingWriter> make_listing_writer(ListingForm form, Sink& sink);

// Whatever produces the run events: the execution engine in a real run, a
// made-up sequence in the driver's own tests.
using EventSource = std::function<IoResult<void>(const EventHandler&)>;

// What comes after the report needs of the run: how many cases passed, and the
// cases (their ids) in the order their results reached the report. As far as the
// run got when a write of the report failed.
struct RunSummary {
  std::uint64_t passed = 0;
  std::vector<std::size_t> reported;
};

// The part of a run after the writer exists: log file, start instant, the events
// with their log lines and tally updates, elapsed time, and the end of the run.
// The run's summary goes to `summary` when one is given.
IoResult<bool> drive_report(const RunOptions& options, ReportWriter& writer, const EventSource& events,
                            RunSummary* summary = nullptr);

// Reports the run that `events` makes of `cases` on `workers` workers to `sink`; true when
// every selected case passed. `top_level_module` names the code under test. The
// run's summary goes to `summary` when one is given.
IoResult<bool> run_with_report(const RunOptions& options, const std::vector<CaseDescriptor>& cases, Sink& sink,
                               bool use_colour, std::size_t workers, std::string_view top_level_module,
                               const EventSource& events, RunSummary* summary = nullptr);

// "ok golden_setup <0.034s>" and a line end: what the log file holds for a case.
std::string log_line(const CompletionRecord& record);

}  // namespace golden
