/*
 * Writes the selected cases to standard output in the chosen format and, if a log file was asked
 * for, one line per case to that file. Each case goes to the writer first and then to the log,
 * while a tally gathers the counts for the closing call. The first failure of either is returned
 * at once, so the listing then stays without its end.
 */
#include "program/listing.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "report/driver.h"
#include "report/sink.h"
#include "report/writer.h"
#include "runner/report_forms.h"
#include "runner/selection.h"

namespace golden {

IoResult<void> list_cases(const RunOptions& options, const std::vector<CaseDescriptor>& registry) {
  StdoutSink sink;
  // Listings are never coloured, whatever --color says.
  const std::unique_ptr<ListingWriter> writer = make_listing_writer(report_form(options.format).listing, sink);

  // Created (or emptied) before the first listed line, like the run's log.
  std::optional<FileWriter> log;
  if (options.logfile) {
    auto created = FileWriter::create(*options.logfile);
    if (!created) return fail(std::move(created.error()));
    log.emplace(std::move(*created));
  }

  if (auto begun = writer->begin_listing(); !begun) return begun;

  ListTally tally;
  for (const CaseDescriptor& descriptor : select_cases(registry, options)) {
    const std::string_view kind_word = is_benchmark(descriptor.function_kind) ? "benchmark" : "test";
    if (is_benchmark(descriptor.function_kind)) {
      ++tally.benchmarks;
    } else {
      ++tally.tests;
    }
    // Counted on top of the kind: an ignored test adds 1 to tests and 1 to ignored, yet only 1 to
    // the total.
    if (descriptor.ignore) ++tally.ignored;
    if (auto listed = writer->list_entry(descriptor, kind_word); !listed) return listed;
    if (log) {
      std::string line(kind_word);
      line += ' ';
      line += descriptor.name;
      line += '\n';
      if (auto logged = log->write(line); !logged) return logged;
    }
  }
  tally.total = tally.tests + tally.benchmarks;
  return writer->end_listing(tally);
}

}  // namespace golden
