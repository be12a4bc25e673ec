// The compact human-readable report: one character per case.
#pragma once

#include <optional>

#include "report/sink.h"
#include "report/writer.h"

namespace golden {

// Serves both as run reporter and as listing writer. It keeps state between calls, so one object
// fits one run: begin_run does not reset the counters.
class TerseWriter final : public ReportWriter, public ListingWriter {
 public:
  TerseWriter(Sink& sink, WriterSettings settings);
  IoResult<void> begin_listing() override;
  IoResult<void> list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) override;
  IoResult<void> end_listing(const ListTally& tally) override;
  IoResult<void> begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) override;
  IoResult<void> case_started(const CaseDescriptor& descriptor) override;
  IoResult<void> case_long_running(const CaseDescriptor& descriptor) override;
  IoResult<void> case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                               const std::optional<std::chrono::nanoseconds>& exec_time, std::string_view output,
                               const RunTally& tally) override;
  IoResult<bool> end_run(const RunTally& tally) override;

 private:
  // Held by reference, so the sink must outlive the writer.
  Sink& sink_;
  WriterSettings settings_;
  // Left side of the progress suffix; failures count here although they add no character.
  std::uint64_t done_ = 0;
  // Characters on the open line, 0 to 86 between calls; 0 means no line is open.
  std::uint64_t column_ = 0;
  std::uint64_t announced_ = 0;
};

}  // namespace golden
