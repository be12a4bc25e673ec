// The report driver every run goes through.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "report/sink.h"
#include "report/writer.h"
#include "runner/descriptor.h"
#include "runner/execution.h"
#include "runner/options.h"

namespace golden {

// Runs the cases and reports them; true when every selected case passed.
IoResult<bool> run_with_report(const RunOptions& options, const std::vector<CaseDescriptor>& cases);

// The same with the sink and execution settings chosen by the caller (self-tests).
IoResult<bool> run_with_report(const RunOptions& options, const std::vector<CaseDescriptor>& cases,
                               Sink& sink, bool use_colour, const ExecutionSettings& settings);

// The writer of a format, for runs and listings.
std::unique_ptr<ReportWriter> make_writer(const RunOptions& options, Sink& sink, bool use_colour,
                                          std::size_t name_width, bool multithreaded);

// Whatever produces the run events: run_cases in a real run, a made-up sequence
// in the driver's own tests.
using CaseRunner = std::function<IoResult<void>(const EventSink&)>;

// The part of a run after the writer exists: log file, start instant, the events
// with their log lines and tally updates, elapsed time, and the end of the run.
IoResult<bool> drive_report(const RunOptions& options, ReportWriter& writer, const CaseRunner& run);

// "ok golden_setup <0.034s>" and a line end: what the log file holds for a case.
std::string log_line(const CompletionRecord& record);

}  // namespace golden
