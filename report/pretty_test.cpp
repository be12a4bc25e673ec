/*
 * Tests the readable report at three levels: whole runs compared with stored baselines, single
 * writer calls compared byte for byte, and the `human` helpers called directly. Whole runs feed a
 * scripted source through drive_report into a sink that keeps the text. Colour tests use a sink
 * that spells each change as a mark such as <green> or </>, so colours can be compared as text.
 * Run times differ between runs and are masked on both sides before whole reports are compared.
 */
#include "report/pretty.h"

#include <gtest/gtest.h>

#include "report/driver.h"
#include "testing/case_names.h"
#include "testing/report_test_util.h"

namespace golden {
namespace {

using namespace test_support;

// Keeps the outcome of the run beside its text, so a test can tell a report that could not be
// written from one that says the run failed.
struct Report {
  IoResult<bool> result;
  std::string text;
};

// The writer works on the local sink, so the text is taken only after drive_report has returned
// and the closing summary is in it.
Report run_report(const RunOptions& options, const Script& script, bool multithreaded, bool colour = false) {
  StringSink sink;
  auto writer = make_writer(options, sink, colour, 0, multithreaded, "quorl");
  auto result = drive_report(options, *writer, script.source());
  return {std::move(result), sink.text};
}

// Default options are enough: the writer adds the time suffix as soon as time_options holds a
// value, and takes its colour thresholds from it.
RunOptions reporting_time(RunOptions options) {
  options.time_options = TimeOptions{};
  return options;
}

TEST(PrettyReport, WholeOutputs) {
  RunOptions plain;
  RunOptions mixed = reporting_time(plain);
  mixed.show_output = true;
  // One thread matches the false `multithreaded` of the mixed row below, where names are written
  // as cases start.
  mixed.test_threads = 1;
  const struct {
    const char* baseline;
    RunOptions options;
    Script script;
    bool multithreaded;
    bool passed;
  } cases[] = {
      {"pretty_all_pass.txt", plain, all_pass_script(), true, true},
      {"pretty_one_failure.txt", plain, one_failure_script(), true, false},
      {"pretty_zero_selected.txt", plain, Script().filtered_out(9).planned(0), true, true},
      {"pretty_mixed.txt", mixed, mixed_script(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseline);
    const Report report = run_report(c.options, c.script, c.multithreaded);
    // Must stop the test on an error, because the next line dereferences the result. The run with
    // no cases selected is expected to pass, as the verdict only asks whether the failed count is
    // zero.
    ASSERT_TRUE(report.result.has_value()) << report.result.error().display();
    EXPECT_EQ(*report.result, c.passed);
    EXPECT_TRUE(same_text(mask_run_time(testdata(c.baseline)), mask_run_time(report.text)));
  }
}

// Looks at the sink after each call, since the final text alone would not show when the name was
// written. With several workers the start leaves no trace, so the long-running notice has to name
// the case itself.
TEST(PrettyReport, SingleThreadedWritesTheNameBeforeTheCaseRuns) {
  StringSink sink;
  PrettyWriter writer(sink, WriterSettings{});
  RunTally tally;
  const CaseDescriptor setup = make_case("golden_setup");
  ASSERT_TRUE(writer.case_started(setup));
  EXPECT_EQ(sink.text, "test golden_setup ... ");
  ASSERT_TRUE(writer.case_finished(setup, outcome_of(OutcomeKind::Passed), std::nullopt, "", tally));
  EXPECT_EQ(sink.text, "test golden_setup ... ok\n");

  StringSink threaded_sink;
  PrettyWriter threaded(threaded_sink, WriterSettings{.multithreaded = true});
  ASSERT_TRUE(threaded.case_started(setup));
  EXPECT_EQ(threaded_sink.text, "");
  ASSERT_TRUE(threaded.case_long_running(setup));
  EXPECT_EQ(threaded_sink.text, "test golden_setup has been running for over 60 seconds\n");
}

// Only a count of 1 takes the singular; 0 is plural. The last row uses the largest 64-bit seed,
// which would come out as -1 if it were printed as signed.
TEST(PrettyReport, RunStartLine) {
  const struct {
    std::uint64_t count;
    std::optional<std::uint64_t> seed;
    const char* text;
  } cases[] = {
      {9, std::nullopt, "\nrunning 9 tests\n"},
      {1, std::nullopt, "\nrunning 1 test\n"},
      {0, std::nullopt, "\nrunning 0 tests\n"},
      {9, 1234, "\nrunning 9 tests (shuffle seed: 1234)\n"},
      {2, 18446744073709551615u, "\nrunning 2 tests (shuffle seed: 18446744073709551615)\n"},
  };
  for (const auto& c : cases) {
    StringSink sink;
    PrettyWriter writer(sink, WriterSettings{.multithreaded = true});
    ASSERT_TRUE(writer.begin_run(c.count, c.seed));
    EXPECT_EQ(sink.text, c.text);
  }
}

TEST(PrettyReport, NameLineModesAndPadding) {
  // Starts from an ordinary case and applies one change, so each row shows just what makes its
  // line different.
  const auto with = [](auto change) {
    CaseDescriptor descriptor = make_case("case_a");
    change(descriptor);
    return descriptor;
  };
  const struct {
    CaseDescriptor descriptor;
    const char* line;
  } cases[] = {
      {make_case("case_a"), "test case_a ... "},
      {with([](CaseDescriptor& d) { d.should_panic = ShouldPanicYes{}; }), "test case_a - should panic ... "},
      {with([](CaseDescriptor& d) { d.should_panic = ShouldPanicWithText{"boom"}; }),
       "test case_a - should panic ... "},
      {with([](CaseDescriptor& d) { d.expect_build_failure = true; }), "test case_a - compile fail ... "},
      {with([](CaseDescriptor& d) { d.build_only = true; }), "test case_a - compile ... "},
      {with([](CaseDescriptor& d) {
         // An ignored case never runs, so its line drops the "should panic" note even though both
         // fields are set.
         d.ignore = true;
         d.should_panic = ShouldPanicYes{};
       }),
       "test case_a ... "},
      {with([](CaseDescriptor& d) { d.padding = NamePadding::PadOnRight; }), "test case_a     ... "},
      {with([](CaseDescriptor& d) {
         // This name has 18 characters, more than the width of 10 passed below: it is neither
         // padded nor cut.
         d.padding = NamePadding::PadOnRight;
         d.name = "a_much_longer_name";
       }),
       "test a_much_longer_name ... "},
  };
  for (const auto& c : cases) {
    StringSink sink;
    // With width 10, the six characters of "case_a" gain four spaces when padding is on, and the
    // usual space before the dots makes five.
    ASSERT_TRUE(human::write_name_line(sink, c.descriptor, 10));
    EXPECT_EQ(sink.text, c.line);
  }
}

// The expected 11 is the length of bench_parse, although golden_setup has 12 characters and the
// benchmark run as a case has 23; neither of those counts. The accented name measures 7, not its 8
// bytes, so the width is in characters.
TEST(PrettyReport, NameWidthCountsBenchmarkEntriesOnly) {
  CaseDescriptor bench = make_case("bench_parse");
  bench.function_kind = FunctionKind::StaticBenchmark;
  CaseDescriptor dynamic_bench = make_case("bench_é");  // two bytes, one character
  dynamic_bench.function_kind = FunctionKind::DynamicBenchmark;
  CaseDescriptor as_case = make_case("benchmark_run_as_a_case");
  as_case.function_kind = FunctionKind::StaticBenchmarkAsCase;
  EXPECT_EQ(name_width({make_case("golden_cleanup_session_empty")}), 0u);
  EXPECT_EQ(name_width({make_case("golden_setup"), bench, as_case}), 11u);
  EXPECT_EQ(name_width({dynamic_bench}), 7u);
}

TEST(PrettyReport, BenchmarkResult) {
  MarkingSink sink;
  PrettyWriter writer(sink, WriterSettings{.use_colour = true, .name_width = 14, .multithreaded = true});
  CaseDescriptor bench = make_case("bench_parse");
  bench.padding = NamePadding::PadOnRight;
  CaseOutcome outcome = outcome_of(OutcomeKind::Benchmark);
  // The first figure is right-aligned in 14 columns, the second follows +/-, and the last is the
  // throughput. The third does not appear in the text. A throughput of 0, as in the second set,
  // drops the MB/s part.
  outcome.bench = {1234567, 12345, 9999999, 45};
  RunTally tally;
  ASSERT_TRUE(writer.case_finished(bench, outcome, std::nullopt, "", tally));
  EXPECT_EQ(sink.text, "test bench_parse    ... <cyan>bench</>:      1,234,567 ns/iter (+/- 12,345) = 45 MB/s\n");
  outcome.bench = {999, 0, 999, 0};
  EXPECT_EQ(bench_summary(outcome.bench), "           999 ns/iter (+/- 0)");
}

TEST(PrettyReport, ColouredPieces) {
  RunOptions options = reporting_time(RunOptions{});
  options.show_output = true;
  Script script = mixed_script();
  // The added runs fall in different bands of the default thresholds. A unit case is already
  // yellow at 60 ms, while a case of unknown kind is yellow at 70 s and red at 120 s.
  script.run(record_of(make_case("golden_stop_all"), outcome_of(OutcomeKind::Passed), "", 700ms));
  script.run(record_of(make_case("unit_case", CaseKind::Unit), outcome_of(OutcomeKind::Passed), "", 60ms));
  script.run(record_of(make_case("odd_case", CaseKind::Unknown), outcome_of(OutcomeKind::Passed), "", 70s));
  script.run(record_of(make_case("odd_slow", CaseKind::Unknown), outcome_of(OutcomeKind::Passed), "", 120s));
  MarkingSink sink;
  auto writer = make_writer(options, sink, true, 0, true, "quorl");
  // True here means the report was written, not that the run passed; its summary line is expected
  // to say FAILED.
  ASSERT_TRUE(drive_report(options, *writer, script.source()));
  // Each piece is searched for on its own, so this checks wording and colour but not the order of
  // the lines.
  for (const char* piece : {
           "test golden_setup ... <green>ok</> <0.034s>\n",
           "test golden_unknown_cmd ... <red>FAILED</> <0.002s>\n",
           "test golden_list_empty ... <yellow>ignored, needs the agent host</>\n",
           "test golden_stop_all ... <yellow>ignored</>\n",
           "test golden_stop_nonexistent ... <red>FAILED (time limit exceeded)</><red> <1.500s></>\n",
           "test golden_stop_all ... <green>ok</><yellow> <0.700s></>\n",
           "test unit_case ... <green>ok</><yellow> <0.060s></>\n",
           "test odd_case ... <green>ok</><yellow> <70.000s></>\n",
           "test odd_slow ... <green>ok</><red> <120.000s></>\n",
           "\ntest result: <red>FAILED</>. 5 passed;",
       }) {
    EXPECT_NE(sink.text.find(piece), std::string::npos) << "missing " << visible(piece) << " in\n" << sink.text;
  }

  // Without use_colour, or on a sink that cannot colour, not a single colour change.
  MarkingSink uncoloured;
  auto plain_writer = make_writer(options, uncoloured, false, 0, true, "quorl");
  ASSERT_TRUE(drive_report(options, *plain_writer, script.source()));
  // Every coloured piece closes with </>, so its absence shows that no colour was set.
  EXPECT_EQ(uncoloured.text.find("</>"), std::string::npos);
  // Colour is requested here, but a StringSink cannot show it. The writer then takes its
  // gathered-line path, and the text must still equal the uncoloured run.
  StringSink no_terminal;
  auto no_terminal_writer = make_writer(options, no_terminal, true, 0, true, "quorl");
  ASSERT_TRUE(drive_report(options, *no_terminal_writer, script.source()));
  EXPECT_EQ(mask_run_time(no_terminal.text), mask_run_time(uncoloured.text));
}

// The tally is filled by hand with a failure whose output is empty. The case must still be named
// in the closing list, but without a "---- stdout ----" block of its own.
TEST(PrettyReport, FailedCaseWithoutOutputHasNoBlock) {
  StringSink sink;
  PrettyWriter writer(sink, WriterSettings{.multithreaded = true});
  RunTally tally;
  tally.total = 1;
  tally.failed = 1;
  tally.failures.emplace_back(make_case("golden_deliver"), "");
  // 5 ms is 0.005 s, which the summary shows as 0.01s.
  tally.elapsed = std::chrono::nanoseconds(5'000'000);
  const auto passed = writer.end_run(tally);
  ASSERT_TRUE(passed);
  EXPECT_FALSE(*passed);
  EXPECT_TRUE(
      same_text("\nfailures:\n\nfailures:\n    golden_deliver\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; "
                "0 measured; 0 filtered out; finished in 0.01s\n\n",
                sink.text));
}

// The lone byte 0xFF is not valid UTF-8 and must come out as the three bytes of U+FFFD, with the
// text on both sides of it unchanged.
TEST(PrettyReport, SectionDecodesInvalidUtf8) {
  StringSink sink;
  ASSERT_TRUE(human::write_section(sink, {{make_case("golden_deliver"), "bad \xff byte\n"}}, "failures"));
  EXPECT_EQ(
      sink.text,
      "\nfailures:\n\n---- golden_deliver stdout ----\nbad \xEF\xBF\xBD byte\n\n\nfailures:\n    golden_deliver\n");
}

TEST(PrettyListing, WholeListingAndCountLine) {
  StringSink sink;
  PrettyWriter writer(sink, WriterSettings{.multithreaded = true});
  ASSERT_TRUE(writer.begin_listing());
  ListTally tally;
  for (const auto& name : kExampleCaseNames) {
    ASSERT_TRUE(writer.list_entry(make_case(name), "test"));
    ++tally.tests;
  }
  tally.total = tally.tests;
  ASSERT_TRUE(writer.end_listing(tally));
  EXPECT_TRUE(same_text(testdata("pretty_listing.txt"), sink.text));

  // The blank line separates the counts from the entries above, so it is missing when nothing was
  // listed. Each count picks its own singular or plural.
  const struct {
    std::uint64_t tests;
    std::uint64_t benchmarks;
    const char* text;
  } counts[] = {
      {0, 0, "0 tests, 0 benchmarks\n"},
      {1, 1, "\n1 test, 1 benchmark\n"},
      {0, 2, "\n0 tests, 2 benchmarks\n"},
  };
  for (const auto& c : counts) {
    StringSink count_sink;
    PrettyWriter count_writer(count_sink, WriterSettings{.multithreaded = true});
    // The third value is the total and has to be the sum of the first two, as the tally filled by
    // hand above also keeps it.
    ASSERT_TRUE(count_writer.end_listing({c.tests, c.benchmarks, c.tests + c.benchmarks, 0}));
    EXPECT_EQ(count_sink.text, c.text);
  }
}

}  // namespace
}  // namespace golden
