// The interfaces of the four report forms and the run tally they read.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io_error.h"
#include "report/sink.h"
#include "runner/descriptor.h"
#include "runner/options.h"
#include "runner/outcome.h"

namespace golden {

struct ListTally {
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t total = 0;
  std::uint64_t ignored = 0;
};

struct RunTally {
  std::uint64_t total = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  std::uint64_t filtered_out = 0;
  std::uint64_t measured = 0;
  std::vector<std::pair<CaseDescriptor, std::string>> successes;
  std::vector<std::pair<CaseDescriptor, std::string>> failures;
  std::vector<std::pair<CaseDescriptor, std::string>> time_failures;
  std::vector<std::pair<CaseDescriptor, std::string>> ignores;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> benchmark_metrics;
  std::optional<std::chrono::nanoseconds> elapsed;
};

// What a writer takes from the run's options and its shape, settled once when the
// writer is made.
struct WriterSettings {
  bool use_colour = false;
  std::size_t name_width = 0;               // of pad-on-right names (name_width below)
  bool multithreaded = false;               // results arrive out of start order
  bool show_output = false;                 // --show-output: passing cases' output too
  std::optional<TimeOptions> time_options;  // --report-time
  // The JUnit form's class name for a unit case at the top level of the code
  // under test: the program names that code, the writer does not.
  std::string top_level_module;
};

// The --list forms.
class ListingWriter {
 public:
  virtual ~ListingWriter() = default;
  virtual IoResult<void> begin_listing() = 0;
  virtual IoResult<void> list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) = 0;
  virtual IoResult<void> end_listing(const ListTally& tally) = 0;
};

// The forms of a run.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual IoResult<void> begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) = 0;
  virtual IoResult<void> case_started(const CaseDescriptor& descriptor) = 0;
  virtual IoResult<void> case_long_running(const CaseDescriptor& descriptor) = 0;
  virtual IoResult<void> case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                       const std::optional<std::chrono::nanoseconds>& exec_time,
                                       std::string_view output, const RunTally& tally) = 0;
  // True when tally.failed is 0.
  virtual IoResult<bool> end_run(const RunTally& tally) = 0;
};

// The greatest name length among the benchmark entries (0 when there are none);
// pad-on-right names are padded to it.
std::size_t name_width(const std::vector<CaseDescriptor>& cases);

// "  1,234,567 ns/iter (+/- 1,234)" and " = R MB/s" when there is a throughput.
std::string bench_summary(const BenchSamples& samples);

// Pieces shared by the pretty and terse forms (report/writer.cpp). Every write is
// followed by a flush, so that progress shows at once.
namespace human {

IoResult<void> write_plain(Sink& sink, std::string_view piece);
// Coloured only when asked for and the sink can change colours.
IoResult<void> write_coloured(Sink& sink, bool use_colour, Colour colour, std::string_view piece);
// The name, padded with spaces to `name_width` when it pads on the right.
std::string padded_name(const CaseDescriptor& descriptor, std::size_t name_width);
// "test <name> ... ", with the mode label between when there is one.
IoResult<void> write_name_line(Sink& sink, const CaseDescriptor& descriptor, std::size_t name_width);
// "\nrunning 9 tests\n", with the shuffle seed when there is one.
IoResult<void> write_run_start(Sink& sink, std::uint64_t count, std::optional<std::uint64_t> seed);
IoResult<void> write_long_running(Sink& sink, const CaseDescriptor& descriptor);
// Captured outputs in completion order, then the names sorted.
IoResult<void> write_section(Sink& sink, const std::vector<std::pair<CaseDescriptor, std::string>>& list,
                             std::string_view title);
// "\ntest result: ok. 9 passed; ...; finished in 1.27s\n\n"
IoResult<void> write_summary(Sink& sink, bool use_colour, const RunTally& tally);
// Listing: "<name>: <kind>\n", and the count line of the pretty form.
IoResult<void> write_list_entry(Sink& sink, const CaseDescriptor& descriptor, std::string_view kind_word);
IoResult<void> write_list_counts(Sink& sink, const ListTally& tally);

}  // namespace human

}  // namespace golden
