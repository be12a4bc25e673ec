// The one-line JUnit XML document, written when the run ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/sink.h"
#include "report/writer.h"

namespace golden {

class JunitWriter final : public ReportWriter {
 public:
  explicit JunitWriter(Sink& sink, WriterSettings settings = {});
  IoResult<void> begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) override;
  IoResult<void> case_started(const CaseDescriptor& descriptor) override;
  IoResult<void> case_long_running(const CaseDescriptor& descriptor) override;
  IoResult<void> case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                               const std::optional<std::chrono::nanoseconds>& exec_time, std::string_view output,
                               const RunTally& tally) override;
  IoResult<bool> end_run(const RunTally& tally) override;

 private:
  struct StoredResult {
    CaseDescriptor descriptor;
    CaseOutcome outcome;
    std::chrono::nanoseconds duration{0};
    std::string output;  // a copy of the captured output when the document shows it, else empty
  };
  Sink& sink_;
  WriterSettings settings_;
  std::vector<StoredResult> results_;
};

}  // namespace golden

namespace golden {
// The captured output as CDATA sections, kept well-formed XML 1.0 whatever it holds.
std::string junit_cdata(std::string_view output);
// A failure message as an attribute value.
std::string junit_attribute(std::string_view text);
}  // namespace golden
