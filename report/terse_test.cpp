/*
 * Checks the compact report byte for byte, apart from the run time, which is masked on both sides.
 * Most run tests feed a scripted list of events through terse_report, which builds the writer and
 * the driver around a StringSink and returns the text. The colour and listing tests call a
 * TerseWriter directly, because they need their own settings and, for colours, a sink that shows
 * the colour changes as tags.
 */
#include "report/terse.h"

#include <gtest/gtest.h>

#include "report/driver.h"
#include "testing/report_test_util.h"

namespace golden {
namespace {

using namespace test_support;

// Takes the options by value, so setting the format does not change the caller's copy. The verdict
// goes out through the result pointer when one is given.
std::string terse_report(RunOptions options, const Script& script, bool multithreaded,
                         IoResult<bool>* result = nullptr) {
  options.format = ReportFormat::Terse;
  StringSink sink;
  auto writer = make_writer(options, sink, false, 0, multithreaded, "quorl");
  auto ran = drive_report(options, *writer, script.source());
  // Only says that driving the report gave no error. A run with failed cases still has a value,
  // namely false.
  EXPECT_TRUE(ran.has_value());
  if (result != nullptr) *result = ran;
  return sink.text;
}

TEST(TerseReport, WholeOutputs) {
  RunOptions plain;
  RunOptions mixed;
  // Turns on the successes section, which the two plain cases leave out.
  mixed.show_output = true;
  mixed.time_options = TimeOptions{};
  const struct {
    const char* baseline;
    RunOptions options;
    Script script;
    bool passed;
  } cases[] = {
      {"terse_all_pass.txt", plain, all_pass_script(), true},
      {"terse_failure_after_four.txt", plain, failure_after_four_script(), false},
      {"terse_mixed.txt", mixed, mixed_script(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseline);
    IoResult<bool> result = false;
    // Runs as multithreaded, so a benchmark's name would be written together with its result and
    // not at its start.
    const std::string text = terse_report(c.options, c.script, true, &result);
    // Has to stop the test here, since the next line reads the value.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.passed);
    EXPECT_TRUE(same_text(mask_run_time(testdata(c.baseline)), mask_run_time(text)));
  }
}

// 200 results split into 87, 87 and 26. The last line is not full and gets no suffix; the newline
// after it is the one that opens the summary.
TEST(TerseReport, LinesHoldEightySevenResults) {
  Script script;
  script.filtered_out(0).planned(200);
  for (int i = 0; i < 200; ++i) {
    script.run(record_of(make_case("case_" + std::to_string(i)), outcome_of(OutcomeKind::Passed)));
  }
  const std::string expected = "\nrunning 200 tests\n" + std::string(87, '.') + " 87/200\n" + std::string(87, '.') +
                               " 174/200\n" + std::string(26, '.') +
                               "\ntest result: ok. 200 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
                               "finished in 0.00s\n\n";
  EXPECT_TRUE(same_text(mask_run_time(expected), mask_run_time(terse_report(RunOptions{}, script, false))));
}

TEST(TerseReport, IgnoredAndFailuresAcrossLineEnds) {
  // 86 passes, an ignored one completing the line, then a failure at column 0.
  Script script;
  script.filtered_out(0).planned(89);
  for (int i = 0; i < 86; ++i)
    script.run(record_of(make_case("p" + std::to_string(i)), outcome_of(OutcomeKind::Passed)));
  // This is the 87th character, so it brings the suffix " 87/89" and leaves the column at 0. The
  // failure that follows therefore starts on a fresh line without a second suffix.
  script.run(record_of(make_case("skipped"), outcome_of(OutcomeKind::Ignored)));
  script.run(record_of(make_case("broken"), outcome_of(OutcomeKind::Failed)));
  // Its output must not show up in the report, and its name is missing from the failures list, yet
  // it counts as one of the 2 failed.
  script.run(record_of(make_case("slow"), outcome_of(OutcomeKind::TimeLimitExceeded), "slow output\n"));
  const std::string text = terse_report(RunOptions{}, script, false);
  // Time-limit failures have no list here, but the failures section is written
  // whenever something failed, even with an empty list.
  const std::string expected =
      "\nrunning 89 tests\n" + std::string(86, '.') + "i 87/89\nbroken --- FAILED\n" +
      "slow --- FAILED\n\nfailures:\n\nfailures:\n    broken\n\ntest result: FAILED. 86 passed; "
      "2 failed; 1 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n";
  EXPECT_TRUE(same_text(mask_run_time(expected), mask_run_time(text)));

  // With a time-limit failure alone, the failed count is 1 but the list is empty, so both headings
  // appear with nothing beneath them.
  Script only_time;
  only_time.filtered_out(0).planned(1);
  only_time.run(record_of(make_case("slow"), outcome_of(OutcomeKind::TimeLimitExceeded), "slow output\n"));
  EXPECT_TRUE(same_text(mask_run_time("\nrunning 1 test\nslow --- FAILED\n\nfailures:\n\nfailures:\n\ntest result: "
                                      "FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished "
                                      "in 0.00s\n\n"),
                        mask_run_time(terse_report(RunOptions{}, only_time, false))));
}

TEST(TerseReport, SingleIgnoredCaseShowsItsMessage) {
  CaseDescriptor ignored = make_case("golden_setup");
  ignored.ignore = true;
  ignored.ignore_message = "needs the agent host";
  Script script;
  // The 8 filtered cases appear in the summary but not in the announced count, which stays 1 and
  // so still allows the message.
  script.filtered_out(8).planned(1).run(record_of(ignored, outcome_of(OutcomeKind::Ignored)));
  EXPECT_TRUE(
      same_text(mask_run_time("\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; "
                              "8 filtered out; finished in 0.00s\n\ntest: golden_setup, ignore_message: needs "
                              "the agent host\n\n"),
                mask_run_time(terse_report(RunOptions{}, script, false))));

  // Not with two announced cases, nor without a message.
  Script two;
  // The same ignored case with its message, but the announced count is now 2, which is enough to
  // hold the message back.
  two.filtered_out(0).planned(2).run(record_of(ignored, outcome_of(OutcomeKind::Ignored)));
  two.run(record_of(make_case("golden_stop_all"), outcome_of(OutcomeKind::Passed)));
  EXPECT_EQ(terse_report(RunOptions{}, two, false).find("ignore_message"), std::string::npos);
  Script silent;
  // One announced and ignored case again, this time without a message to print.
  silent.filtered_out(0).planned(1).run(record_of(make_case("golden_stop_all"), outcome_of(OutcomeKind::Ignored)));
  EXPECT_EQ(terse_report(RunOptions{}, silent, false).find("ignore_message"), std::string::npos);
}

TEST(TerseReport, ColoursAndBenchmarks) {
  MarkingSink sink;
  // The width is one more than the 11 characters of "bench_parse", so one padding space joins the
  // one before the dots and the expected text has two.
  TerseWriter writer(sink, WriterSettings{.use_colour = true, .name_width = 12});
  RunTally tally;
  CaseDescriptor bench = make_case("bench_parse");
  bench.padding = NamePadding::PadOnRight;
  CaseOutcome bench_outcome = outcome_of(OutcomeKind::Benchmark);
  // The median of 1000 prints as "1,000", filled up to 14 columns. The expected text ends after
  // the deviation, because a throughput of zero is left out.
  bench_outcome.bench = {1000, 10, 5000, 0};
  ASSERT_TRUE(writer.begin_run(3, std::nullopt));
  // Writes nothing, as the expected text shows: a plain case first appears when it finishes.
  ASSERT_TRUE(writer.case_started(make_case("golden_setup")));
  ASSERT_TRUE(
      writer.case_finished(make_case("golden_setup"), outcome_of(OutcomeKind::Passed), std::nullopt, "", tally));
  ASSERT_TRUE(
      writer.case_finished(make_case("golden_stop_all"), outcome_of(OutcomeKind::Ignored), std::nullopt, "", tally));
  // Two characters are open at this point, so the failure first closes their line with " 2/3".
  ASSERT_TRUE(
      writer.case_finished(make_case("golden_deliver"), outcome_of(OutcomeKind::Failed), std::nullopt, "", tally));
  // Not multithreaded, so the name line is written here and case_finished adds only the result.
  ASSERT_TRUE(writer.case_started(bench));
  ASSERT_TRUE(writer.case_finished(bench, bench_outcome, std::nullopt, "", tally));
  EXPECT_EQ(sink.text,
            "\nrunning 3 tests\n<green>.</><yellow>i</> 2/3\ngolden_deliver --- <red>FAILED</>\n"
            "test bench_parse  ... <cyan>bench</>:          1,000 ns/iter (+/- 10)\n");
}

// Beginning and ending a listing add no text in this form. The counts given to end_listing must
// not appear, so the single entry is the whole output.
TEST(TerseListing, EntriesOnly) {
  StringSink sink;
  TerseWriter writer(sink, WriterSettings{.multithreaded = true});
  ASSERT_TRUE(writer.begin_listing());
  ASSERT_TRUE(writer.list_entry(make_case("golden_setup"), "test"));
  ASSERT_TRUE(writer.end_listing({1, 0, 1, 0}));
  EXPECT_EQ(sink.text, "golden_setup: test\n");
}

}  // namespace
}  // namespace golden
