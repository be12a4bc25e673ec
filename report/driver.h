// The report driver every run goes through.
#pragma once

#include <memory>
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

}  // namespace golden
