// Fast path, kept for bench/reports.cpp (JSON report of 1,000 cases x 100 KiB): a line buffer kept from line to line.
#include "report/json.h"

#include <string>

#include "report/fast_escape.h"
#include "report/text_format.h"

namespace golden {

namespace {

// One JSON line, its members in the order they are added, built in the writer's
// buffer: a line may carry a large output, and a buffer kept from line to line is
// not faulted in anew for each.
class Line {
  // 1 << 20 is 1,048,576 bytes. A buffer that has grown beyond this is released after its line is
  // written.
  static constexpr std::size_t kKeptCapacity = 1 << 20;

 public:
  // clear() drops the text and in practice keeps the memory. Since the buffer is shared, a writer
  // can have just one Line in use at a time: a second one would wipe the first.
  explicit Line(std::string& buffer) : body_(buffer) { body_.clear(); }

  Line& text(std::string_view key, std::string_view value) {
    // Lossy decoding: a name or message holding invalid UTF-8 must not make the
    // whole line unreadable for a JSON reader.
    member(key);
    // The quotes are added here because append_json_string writes only what goes between them; an
    // empty value gives "".
    body_ += '"';
    append_json_string(body_, value);
    body_ += '"';
    return *this;
  }
  Line& number(std::string_view key, std::uint64_t value) { return raw(key, std::to_string(value)); }
  // JSON has no infinity or NaN, so the value must be finite. A whole number gets no fraction:
  // 1234567.0 is written as 1234567.
  Line& real(std::string_view key, double value) { return raw(key, shortest_double(value)); }
  Line& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }

  // Closes the object and hands the whole line to the sink in a single write. It must be the last
  // call on a Line.
  IoResult<void> write_to(Sink& sink) {
    body_ += " }\n";
    // The result is kept until the buffer has been dealt with, so an oversized buffer is released
    // after a failed write too.
    IoResult<void> written = sink.write(body_);
    // A rare huge output is not held on to for the rest of the run.
    if (body_.capacity() > kKeptCapacity) std::string().swap(body_);
    return written;
  }

 private:
  // The first member opens the object and later ones add a comma, as in { "type": "suite",
  // "total": 3 }. The key is not escaped, so it must be a plain literal.
  void member(std::string_view key) {
    body_ += first_ ? "{ \"" : ", \"";
    first_ = false;
    body_ += key;
    body_ += "\": ";
  }
  // The value goes in without quotes or escaping, so callers may pass only finished JSON such as
  // digits, true or false.
  Line& raw(std::string_view key, std::string_view value) {
    member(key);
    body_ += value;
    return *this;
  }

  // Belongs to the JsonWriter and outlives the Line.
  std::string& body_;
  bool first_ = true;
};

}  // namespace

JsonWriter::JsonWriter(Sink& sink, WriterSettings settings) : sink_(sink), settings_(std::move(settings)) {}

IoResult<void> JsonWriter::begin_listing() {
  // The temporary Line lives until the end of the statement, so the chain may return references to
  // it.
  return Line(line_).text("type", "suite").text("event", "discovery").write_to(sink_);
}

// The ignore message is written even when there is none, as "", so entries have the same members.
// case_finished leaves it out instead.
IoResult<void> JsonWriter::list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) {
  return Line(line_)
      .text("type", kind_word)
      .text("event", "discovered")
      .text("name", descriptor.name)
      .boolean("ignore", descriptor.ignore)
      .text("ignore_message", descriptor.ignore_message.value_or(""))
      .text("source_path", descriptor.source_path)
      .number("start_line", descriptor.start_line)
      .number("start_col", descriptor.start_col)
      .number("end_line", descriptor.end_line)
      .number("end_col", descriptor.end_col)
      .write_to(sink_);
}

// Nothing is added up here: total has to arrive already consistent with the other counts.
IoResult<void> JsonWriter::end_listing(const ListTally& tally) {
  return Line(line_)
      .text("type", "suite")
      .text("event", "completed")
      .number("tests", tally.tests)
      .number("benchmarks", tally.benchmarks)
      .number("total", tally.total)
      .number("ignored", tally.ignored)
      .write_to(sink_);
}

IoResult<void> JsonWriter::begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) {
  // A named Line, since the seed is added only when the cases were shuffled with one.
  Line line(line_);
  line.text("type", "suite").text("event", "started").number("test_count", count);
  if (seed) line.number("shuffle_seed", *seed);
  return line.write_to(sink_);
}

IoResult<void> JsonWriter::case_started(const CaseDescriptor& descriptor) {
  return Line(line_).text("type", "test").text("event", "started").text("name", descriptor.name).write_to(sink_);
}

// The event is called "timeout", but the case has not ended: its own result line can still follow.
IoResult<void> JsonWriter::case_long_running(const CaseDescriptor& descriptor) {
  return Line(line_).text("type", "test").text("event", "timeout").text("name", descriptor.name).write_to(sink_);
}

// Benchmarks leave early with a line of their own form. Other outcomes share one order of members:
// type, name, event, then exec_time, stdout and a message or reason where they apply.
IoResult<void> JsonWriter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                         const std::optional<std::chrono::nanoseconds>& exec_time,
                                         std::string_view output, const RunTally& /*tally*/) {
  Line line(line_);
  std::string_view event;
  // An outcome kind added later must set event here, or its line would carry an empty one.
  switch (outcome.kind) {
    case OutcomeKind::Benchmark:
      line.text("type", "bench")
          .text("name", descriptor.name)
          .real("median", static_cast<double>(outcome.bench.median_ns))
          .real("deviation", static_cast<double>(outcome.bench.deviation_ns));
      // Zero stands for no throughput measured, and the member is left out.
      if (outcome.bench.mib_per_second != 0) line.number("mib_per_second", outcome.bench.mib_per_second);
      return line.write_to(sink_);
    case OutcomeKind::Passed: event = "ok"; break;
    case OutcomeKind::Failed:
    case OutcomeKind::FailedWithMessage:
    case OutcomeKind::TimeLimitExceeded: event = "failed"; break;
    case OutcomeKind::Ignored: event = "ignored"; break;
  }

  line.text("type", "test").text("name", descriptor.name).text("event", event);
  if (exec_time) line.real("exec_time", duration_seconds(*exec_time));
  // The output of a passed case needs show_output; other outcomes carry theirs regardless. Empty
  // output adds no member.
  if (!output.empty() && (settings_.show_output || outcome.kind != OutcomeKind::Passed)) line.text("stdout", output);
  // A second switch, because these members have to come after stdout.
  switch (outcome.kind) {
    case OutcomeKind::FailedWithMessage: line.text("message", outcome.message); break;
    case OutcomeKind::Ignored:
      if (descriptor.ignore_message) line.text("message", *descriptor.ignore_message);
      break;
    case OutcomeKind::TimeLimitExceeded: line.text("reason", "time limit exceeded"); break;
    case OutcomeKind::Passed:
    case OutcomeKind::Failed:
    case OutcomeKind::Benchmark: break;
  }
  return line.write_to(sink_);
}

IoResult<bool> JsonWriter::end_run(const RunTally& tally) {
  Line line(line_);
  line.text("type", "suite")
      .text("event", tally.failed == 0 ? "ok" : "failed")
      .number("passed", tally.passed)
      .number("failed", tally.failed)
      .number("ignored", tally.ignored)
      .number("measured", tally.measured)
      .number("filtered_out", tally.filtered_out);
  if (tally.elapsed) line.real("exec_time", duration_seconds(*tally.elapsed));
  // A failed write takes precedence over the verdict; the bool is returned only once the line is
  // out.
  if (auto written = line.write_to(sink_); !written) return fail(written.error());
  return tally.failed == 0;
}

}  // namespace golden
