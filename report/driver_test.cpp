/*
 * Runs scripted event streams, and once a real run, through drive_report and checks what reaches
 * the writer, the sink, the log file and the caller. A test builds a Script or a hand-written
 * event source, passes it in with a writer, then compares text or recorded calls. The result has
 * two layers: an IoResult that holds an error when a write or the source fails, and inside it a
 * bool that is true when no case failed. Two orders are pinned down: a finished case reaches the
 * writer before it is counted in the tally, and its log line is written before its outcome is
 * shown.
 */
#include "report/driver.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/json.h"
#include "report/junit.h"
#include "report/pretty.h"
#include "testing/report_test_util.h"
#include "testing/temp_folder.h"
#include "report/terse.h"
#include "runner/capture.h"
#include "runner/execution.h"
#include "runner/run.h"
#include "runner/variables.h"
#include "testing/outcome_name.h"

namespace golden {
namespace {

using namespace test_support;

// Holds just the counts, which are the same on each run. The elapsed time varies, so it and the
// lists of cases are checked on final_tally instead.
std::string counters(const RunTally& tally) {
  std::ostringstream out;
  out << "total=" << tally.total << " passed=" << tally.passed << " failed=" << tally.failed
      << " ignored=" << tally.ignored << " measured=" << tally.measured << " filtered_out=" << tally.filtered_out;
  return out.str();
}

// Writes down every call with the tally as the writer sees it.
class RecordingWriter final : public ReportWriter {
 public:
  IoResult<void> begin_run(std::uint64_t count, std::optional<std::uint64_t> seed) override {
    // The seed part appears only when a seed is given: "begin_run 6" without one, "begin_run 1
    // seed 99" with one.
    return note("begin_run " + std::to_string(count) + (seed ? " seed " + std::to_string(*seed) : ""));
  }
  IoResult<void> case_started(const CaseDescriptor& descriptor) override { return note("started " + descriptor.name); }
  IoResult<void> case_long_running(const CaseDescriptor& descriptor) override {
    return note("long_running " + descriptor.name);
  }
  IoResult<void> case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                               const std::optional<std::chrono::nanoseconds>& exec_time, std::string_view output,
                               const RunTally& tally) override {
    // A missing time leaves out its field, so Ignored is followed directly by the bracketed
    // output. visible() turns a line feed into \x0A, which keeps one call on one line of the
    // record.
    return note("finished " + descriptor.name + " " + std::string(test_support::outcome_name(outcome.kind)) +
                (exec_time ? " " + std::to_string(exec_time->count()) + "ns" : "") + " [" + visible(output) + "] " +
                counters(tally));
  }
  IoResult<bool> end_run(const RunTally& tally) override {
    // Copied because the tests read it after drive_report has returned, when the referenced tally
    // need no longer exist.
    final_tally = tally;
    if (auto noted = note("end_run " + counters(tally)); !noted) return fail(noted.error());
    // This bool is what drive_report hands back as the verdict when nothing went wrong with the
    // writing.
    return tally.failed == 0;
  }

  std::string calls;
  RunTally final_tally;

 private:
  IoResult<void> note(std::string call) {
    // The line feed after each call is what lets a test cut out the first call with find('\n').
    calls += call + "\n";
    return {};
  }
};

// Each finished line shows the tally without the case it reports: golden_setup passes while
// passed=0, and passed=1 first shows at the next case.
TEST(ReportDriver, EventsReachTheWriterAndUpdateTheTallyAfterwards) {
  CaseOutcome bench = outcome_of(OutcomeKind::Benchmark);
  // The first two values are the median and the deviation in nanoseconds; they come back below as
  // the metrics pair (1000, 30).
  bench.bench = {1000, 30, 9000, 0};
  Script script = mixed_script();
  // Comes after golden_setup has already finished. The driver passes the event on and leaves the
  // tally alone.
  script.long_running(make_case("golden_setup"));
  // Added with finished() and not run(), so no "started bench_parse" line is expected.
  script.finished(record_of(make_case("bench_parse"), bench));
  RunOptions options;
  RecordingWriter writer;
  const auto result = drive_report(options, writer, script.source());
  ASSERT_TRUE(result);
  // The run itself worked, so the outer result holds a value; the inner false comes from the three
  // failed cases.
  EXPECT_FALSE(*result);

  // A case over its time limit counts as failed, which takes failed from 2 to 3 before the
  // benchmark line. total stays 6 although seven results arrive, since it is the planned number
  // and not a count of arrivals.
  const std::string expected =
      "begin_run 6\n"
      "started golden_setup\n"
      "finished golden_setup Passed 34000000ns [setup said hello\\x0A] total=6 passed=0 failed=0 ignored=0 measured=0 "
      "filtered_out=3\n"
      "started golden_unknown_cmd\n"
      "finished golden_unknown_cmd Failed 2000000ns [unknown command output\\x0A] total=6 passed=1 failed=0 ignored=0 "
      "measured=0 filtered_out=3\n"
      "started golden_deliver\n"
      // The writer gets the output as captured; the note comes only afterwards.
      "finished golden_deliver FailedWithMessage 10000000ns [checking exit code\\x0A] total=6 passed=1 failed=1 "
      "ignored=0 measured=0 filtered_out=3\n"
      "started golden_list_empty\n"
      "finished golden_list_empty Ignored [] total=6 passed=1 failed=2 ignored=0 measured=0 filtered_out=3\n"
      "started golden_stop_all\n"
      "finished golden_stop_all Ignored [] total=6 passed=1 failed=2 ignored=1 measured=0 filtered_out=3\n"
      "started golden_stop_nonexistent\n"
      "finished golden_stop_nonexistent TimeLimitExceeded 1500000000ns [slow\\x0A] total=6 passed=1 failed=2 ignored=2 "
      "measured=0 filtered_out=3\n"
      "long_running golden_setup\n"
      "finished bench_parse Benchmark [] total=6 passed=1 failed=3 ignored=2 measured=0 filtered_out=3\n"
      "end_run total=6 passed=1 failed=3 ignored=2 measured=1 filtered_out=3\n";
  EXPECT_TRUE(same_text(expected, writer.calls));

  const RunTally& tally = writer.final_tally;
  EXPECT_TRUE(tally.elapsed.has_value());
  // Puts a list into one string, so that membership, order and stored output are checked together.
  // The closing "|" keeps a case with empty output visible, as in "golden_list_empty=|".
  const auto names_and_outputs = [](const std::vector<std::pair<CaseDescriptor, std::string>>& list) {
    std::string text;
    for (const auto& [descriptor, output] : list) text += descriptor.name + "=" + output + "|";
    return text;
  };
  EXPECT_EQ(names_and_outputs(tally.successes), "golden_setup=setup said hello\n|");
  // The stored output of golden_deliver ends with its message as a note, while the writer was
  // given the captured text alone.
  EXPECT_EQ(names_and_outputs(tally.failures),
            "golden_unknown_cmd=unknown command output\n|"
            "golden_deliver=checking exit code\nnote: golden exit code mismatch|");
  // Timed-out cases have a list of their own and are absent from failures: failed=3 is the two
  // entries above plus this one.
  EXPECT_EQ(names_and_outputs(tally.time_failures), "golden_stop_nonexistent=slow\n|");
  EXPECT_EQ(names_and_outputs(tally.ignores), "golden_list_empty=|golden_stop_all=|");
  // Must stop the test when the entry is missing, as at() below would throw.
  ASSERT_EQ(tally.benchmark_metrics.count("bench_parse"), 1u);
  EXPECT_EQ(tally.benchmark_metrics.at("bench_parse"), (std::pair<std::uint64_t, std::uint64_t>(1000, 30)));
}

// planned(1, 99) announces one case and the shuffle seed 99. With that case passed and none
// failed, the inner value is true.
TEST(ReportDriver, ShuffleSeedAndAllPassing) {
  Script script;
  script.filtered_out(0).planned(1, 99).run(record_of(make_case("golden_setup"), outcome_of(OutcomeKind::Passed)));
  RecordingWriter writer;
  const auto result = drive_report(RunOptions{}, writer, script.source());
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  // Compares the first recorded call alone; the later ones are covered by the test above.
  EXPECT_EQ(writer.calls.substr(0, writer.calls.find('\n')), "begin_run 1 seed 99");
}

TEST(ReportDriver, LogFileLines) {
  TempFolder folder;
  const auto path = folder.path() / "run.log";
  {
    // The old text is longer than the new log, so a driver that appended to the file or overwrote
    // it without truncating would leave some of it behind and fail the comparison. The block
    // closes the stream, and so flushes it, before the driver opens the same path.
    std::ofstream old(path);
    old << "left over from an earlier run, longer than what comes now............................................"
           "................................................................................................\n";
  }
  RunOptions options;
  options.logfile = path;
  options.time_options = TimeOptions{};
  StringSink sink;
  auto writer = make_writer(options, sink, false, 0, true, "quorl");
  ASSERT_TRUE(drive_report(options, *writer, mixed_script().source()));
  EXPECT_TRUE(same_text(testdata("mixed.log"), read_file(path)));
  // The console gets its own form of the result: the 34000000 ns of golden_setup are shown as
  // 0.034s.
  EXPECT_NE(sink.text.find("test golden_setup ... ok <0.034s>\n"), std::string::npos);

  CaseOutcome bench = outcome_of(OutcomeKind::Benchmark);
  // Median 1234567 and deviation 12345 come out with digits grouped in threes, and the last value
  // becomes the 45 MB/s.
  bench.bench = {1234567, 12345, 0, 45};
  EXPECT_EQ(log_line(record_of(make_case("bench_parse"), bench)),
            "     1,234,567 ns/iter (+/- 12,345) = 45 MB/s bench_parse\n");
  EXPECT_EQ(log_line(record_of(make_case("golden_setup"), outcome_of(OutcomeKind::Passed))), "ok golden_setup\n");
}

// The log must be opened before the event source is called. Otherwise cases would run, and output
// would appear, for a run that cannot be logged.
TEST(ReportDriver, LogFileThatCannotBeCreatedStopsBeforeAnyOutput) {
  TempFolder folder;
  RunOptions options;
  // Nothing creates the folder "missing", so opening a file inside it fails with NotFound.
  options.logfile = folder.path() / "missing" / "run.log";
  StringSink sink;
  auto writer = make_writer(options, sink, false, 0, true, "quorl");
  bool ran = false;
  // Sends no events; it records only whether the driver got as far as calling it.
  const auto result = drive_report(options, *writer, [&](const EventHandler&) -> IoResult<void> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::NotFound);
  EXPECT_FALSE(ran);
  EXPECT_EQ(sink.text, "");
}

TEST(ReportDriver, LogWriteErrorEndsTheRun) {
  // /dev/full is a Linux device that opens normally and fails each write with "no space left",
  // which arrives here as StorageFull. Systems without it cannot produce the error this way.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fail writes";
  RunOptions options;
  options.logfile = "/dev/full";
  StringSink sink;
  auto writer = make_writer(options, sink, false, 0, false, "quorl");
  // The expected console text fixes an order in the driver: the log line goes out before the
  // writer is told of the outcome. Reversed, the result of golden_setup would already be on the
  // console when the log write fails.
  const auto result = drive_report(options, *writer, one_failure_script().source());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::StorageFull);
  // The first case's name line went out; its outcome and the summary did not.
  EXPECT_EQ(sink.text, "\nrunning 9 tests\ntest golden_setup ... ");
}

// Tries a failure at each write of each format, so that no write in a writer can have its error
// dropped.
TEST(ReportDriver, SinkWriteErrorEndsTheRunWithThatError) {
  for (const ReportFormat format :
       {ReportFormat::Pretty, ReportFormat::Terse, ReportFormat::Json, ReportFormat::Junit}) {
    RunOptions options;
    options.format = format;
    // Count the writes of a complete report, then fail at each one in turn.
    FailingSink unlimited(1'000'000);
    auto full_writer = make_writer(options, unlimited, false, 0, true, "quorl");
    ASSERT_TRUE(drive_report(options, *full_writer, one_failure_script().source()));
    // With no writes counted, the loop below would run only its succeeding round and prove nothing
    // about errors.
    ASSERT_GT(unlimited.writes, 0);
    // The budget is the number of writes that succeed. For a report of N writes, 0 to N-1 must
    // each end in an error, and N must succeed, which also confirms that the count was exact.
    for (int budget = 0; budget <= unlimited.writes; ++budget) {
      FailingSink sink(budget);
      auto writer = make_writer(options, sink, false, 0, true, "quorl");
      int events_after_error = 0;
      bool failed = false;
      const Script script = one_failure_script();
      // A hand-written source in place of script.source(), so that the test sees the result of
      // each single event.
      const auto result = drive_report(options, *writer, [&](const EventHandler& events) -> IoResult<void> {
        for (const auto& event : script.events) {
          if (failed) ++events_after_error;
          if (auto handled = events(event); !handled) {
            failed = true;
            // The source has to give the error back and send nothing more.
            return handled;
          }
        }
        return {};
      });
      if (budget == unlimited.writes) {
        EXPECT_TRUE(result.has_value());
        continue;
      }
      // Names the format and the budget, since one failed check could come from many rounds.
      ASSERT_FALSE(result.has_value()) << "format " << static_cast<int>(format) << " budget " << budget;
      // The sink's own error kind must come through unchanged.
      EXPECT_EQ(result.error().kind(), ErrorKind::BrokenPipe);
      EXPECT_EQ(events_after_error, 0);
      // What was written stays written, and is the start of the full report.
      EXPECT_EQ(sink.writes, budget);
      // The two reports come from separate runs whose times differ, so both are masked first. The
      // cut uses the masked length too, because masking may change the length of the text.
      EXPECT_EQ(mask_run_time(unlimited.text).substr(0, mask_run_time(sink.text).size()), mask_run_time(sink.text));
    }
  }
}

// What comes after the report learns from the driver how many cases passed and
// which cases reached the report, in the order they did: every case that
// arrived counts, also the one whose line could not be written.
TEST(ReportDriver, SummaryCountsPassesAndListsTheReportedCasesInOrder) {
  Script script;
  script.filtered_out(0).planned(4);
  // Pairs of case id and outcome. The ids arrive as 3, 0, 2, 1, so a summary sorted by id would
  // not pass for one in order of arrival.
  const std::pair<std::size_t, OutcomeKind> arrivals[] = {
      {3, OutcomeKind::Passed}, {0, OutcomeKind::Failed}, {2, OutcomeKind::Passed}, {1, OutcomeKind::Ignored}};
  for (const auto& [id, kind] : arrivals) {
    CompletionRecord record = record_of(make_case("case_" + std::to_string(id)), outcome_of(kind));
    // Set by hand because the summary lists cases by this id and not by name.
    record.id = id;
    script.run(std::move(record));
  }
  // The first budget is far more than the report needs. With 2, the third write fails, and that is
  // the result of case 0.
  for (const int budget : {1'000'000, 2}) {
    SCOPED_TRACE(budget);
    FailingSink sink(budget);
    RunOptions options;
    options.format = ReportFormat::Terse;
    auto writer = make_writer(options, sink, false, 0, true, "quorl");
    RunSummary summary;
    // The summary is an output argument and has to be filled in even when the returned result is
    // an error.
    const auto result = drive_report(options, *writer, script.source(), &summary);
    if (budget == 2) {
      // The run's start and the first dot went out; the second result did not.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(summary.passed, 1u);
      // Case 0 is listed though its line failed; passed stays 1 because its outcome was Failed.
      // Cases 2 and 1 never arrived.
      EXPECT_EQ(summary.reported, (std::vector<std::size_t>{3, 0}));
      continue;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(summary.passed, 2u);
    EXPECT_EQ(summary.reported, (std::vector<std::size_t>{3, 0, 2, 1}));
  }
}

// The source fails before it sends an event. Its error is returned as it is, and the writer gets
// neither begin_run nor end_run.
TEST(ReportDriver, RunnerErrorIsReturned) {
  RecordingWriter writer;
  const auto result = drive_report(RunOptions{}, writer, [](const EventHandler&) -> IoResult<void> {
    return fail(IoError::with_message(ErrorKind::WouldBlock, "no thread"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::WouldBlock);
  EXPECT_EQ(writer.calls, "");
}

TEST(ReportDriver, WriterByFormat) {
  StringSink sink;
  RunOptions options;
  const auto made = [&](ReportFormat format) {
    options.format = format;
    return make_writer(options, sink, false, 0, true, "quorl");
  };
  // Listings are chosen through report_form, so the writer for a listing can differ from the
  // writer for a run in the same format.
  const auto listing = [&](ReportFormat format) { return make_listing_writer(report_form(format).listing, sink); };
  // dynamic_cast gives null for a writer of another type. The temporary that owns the writer lives
  // until the end of the statement, so the pointer is valid while it is compared.
  EXPECT_NE(dynamic_cast<PrettyWriter*>(made(ReportFormat::Pretty).get()), nullptr);
  EXPECT_NE(dynamic_cast<TerseWriter*>(made(ReportFormat::Terse).get()), nullptr);
  EXPECT_NE(dynamic_cast<JsonWriter*>(made(ReportFormat::Json).get()), nullptr);
  EXPECT_NE(dynamic_cast<JsonWriter*>(listing(ReportFormat::Json).get()), nullptr);
  EXPECT_NE(dynamic_cast<JunitWriter*>(made(ReportFormat::Junit).get()), nullptr);
  // A JUnit run is listed by the pretty writer, unlike JSON, which uses the same writer for both.
  EXPECT_NE(dynamic_cast<PrettyWriter*>(listing(ReportFormat::Junit).get()), nullptr);
}

// The whole road with the real execution: a small registry on one worker.
TEST(ReportDriver, RunsRealCases) {
  CaseDescriptor passing = make_case("case_passes");
  // A case body passes by returning nullopt and fails by returning a text.
  passing.run = []() -> std::optional<std::string> {
    print_out("hello from the case\n");
    return std::nullopt;
  };
  CaseDescriptor must_panic = make_case("case_must_panic");
  // The body returns normally, which is the failure for a case that must panic. The start line and
  // column set below end up in its note as "12:1".
  must_panic.should_panic = ShouldPanicYes{};
  must_panic.start_line = 12;
  must_panic.start_col = 1;
  must_panic.run = []() -> std::optional<std::string> { return std::nullopt; };
  CaseDescriptor failing = make_case("case_returns_error");
  failing.run = []() -> std::optional<std::string> { return "it went wrong"; };
  CaseDescriptor ignored = make_case("case_skipped");
  ignored.ignore = true;
  ignored.run = []() -> std::optional<std::string> { return std::nullopt; };

  TempFolder folder;
  RunOptions options;
  // One worker makes the cases finish in registry order, which the expected text and the log both
  // depend on.
  options.test_threads = 1;
  // Adds the successes sections to the report; they hold the captured greeting of case_passes.
  options.show_output = true;
  options.logfile = folder.path() / "run.log";
  StringSink sink;
  const std::vector<CaseDescriptor> cases = {passing, must_panic, failing, ignored};
  // Comes before the report because the writer is built with the run's worker count.
  const auto run = Run::prepare(options, RunnerSettings::from_environment());
  ASSERT_TRUE(run.has_value()) << run.error();
  // Here run_with_report builds the writer from the options, and the lambda joins the real
  // execution to the driver as its event source.
  const auto result = run_with_report(options, cases, sink, false, (*run)->worker_count(), "quorl",
                                      [&](const EventHandler& events) { return run_cases(**run, cases, events); });
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_FALSE(*result);
  // The finishing time varies, so both sides are masked and the 0.00s stands for any time.
  // case_returns_error printed nothing, so it appears in the list of failed names but has no
  // stdout section.
  EXPECT_TRUE(same_text(mask_run_time("\nrunning 4 tests\n"
                                      "test case_passes ... ok\n"
                                      "test case_must_panic - should panic ... FAILED\n"
                                      "test case_returns_error ... FAILED\n"
                                      "test case_skipped ... ignored\n"
                                      "\nsuccesses:\n\n---- case_passes stdout ----\nhello from the case\n\n"
                                      "\nsuccesses:\n    case_passes\n"
                                      "\nfailures:\n\n---- case_must_panic stdout ----\n"
                                      "note: test did not panic as expected at tests\\golden_quorl.cpp:12:1\n"
                                      "\nfailures:\n    case_must_panic\n    case_returns_error\n"
                                      "\ntest result: FAILED. 1 passed; 2 failed; 1 ignored; 0 measured; 0 filtered "
                                      "out; finished in 0.00s\n\n"),
                        mask_run_time(sink.text)));
  // The log has one line per case, with the outcome before the name. A failure message set by the
  // runner is put between the two.
  EXPECT_EQ(read_file(*options.logfile),
            "ok case_passes\n"
            "failed: test did not panic as expected at tests\\golden_quorl.cpp:12:1 case_must_panic\n"
            "failed case_returns_error\n"
            "ignored case_skipped\n");
}

}  // namespace
}  // namespace golden
