/*
 * Runs list_cases on one fixed registry of four cases and compares the captured standard output,
 * the log file or the returned error. The options alone vary between the tests, so a changed
 * expectation points at selection, format or logging.
 */
#include "program/listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace golden {
namespace {

// A registry with every kind the listing tells apart: a plain case, a benchmark,
// an ignored case and a should-panic case.
std::vector<CaseDescriptor> mixed_registry() {
  std::vector<CaseDescriptor> registry(4);
  registry[0].name = "alpha";
  registry[1].name = "beta_bench";
  registry[1].function_kind = FunctionKind::StaticBenchmark;
  registry[2].name = "gamma_ignored";
  registry[2].ignore = true;
  registry[2].ignore_message = "slow";
  registry[3].name = "delta_panics";
  registry[3].should_panic = ShouldPanicYes{};
  for (CaseDescriptor& descriptor : registry) descriptor.source_path = "tests\\mixed.cpp";
  return registry;
}

// `out` holds what reached standard output even when `result` is an error, so a test can check
// that a failed listing wrote nothing.
struct Listed {
  IoResult<void> result;
  std::string out;
};

Listed list(const RunOptions& options, const std::vector<CaseDescriptor>& registry) {
  testing::internal::CaptureStdout();
  IoResult<void> result = list_cases(options, registry);
  // The capture is read only after list_cases has returned, when its local sink is already
  // destroyed and can hold nothing back.
  return {std::move(result), testing::internal::GetCapturedStdout()};
}

std::string read_file(const std::filesystem::path& path) {
  // Binary, so that Windows does not turn a carriage return and line feed into a bare line feed
  // and hide a wrong line end in the log.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ListCases, KindWordsCountsAndLogLines) {
  const test_support::TempFolder folder;
  const std::filesystem::path log = folder.path() / "listing.log";
  RunOptions options;
  options.logfile = log;
  const Listed listed = list(options, mixed_registry());
  ASSERT_TRUE(listed.result.has_value()) << listed.result.error().debug();
  // Ignored and should-panic cases count as plain tests here, which makes 3 tests of the four
  // entries. The log puts the kind word first (`test alpha`), the listing puts it last (`alpha:
  // test`).
  EXPECT_EQ(listed.out,
            "alpha: test\n"
            "beta_bench: benchmark\n"
            "gamma_ignored: test\n"
            "delta_panics: test\n"
            "\n"
            "3 tests, 1 benchmark\n");
  EXPECT_EQ(read_file(log), "test alpha\nbenchmark beta_bench\ntest gamma_ignored\ntest delta_panics\n");
}

TEST(ListCases, SelectionRulesApply) {
  struct Row {
    const char* what;
    RunOptions options;
    std::string out;
  };
  RunOptions only_ignored;
  only_ignored.ignored_mode = IgnoredMode::Only;
  RunOptions no_panics;
  no_panics.exclude_should_panic = true;
  // All four names contain an "a", so this filter drops none of them; delta_panics is missing from
  // the expected text only because of the should-panic exclusion.
  no_panics.filters = {"a"};
  RunOptions one_bench;
  one_bench.filters = {"bench"};
  // In the terse form the blank line and the counts are absent, so the one entry is the whole
  // output.
  one_bench.format = ReportFormat::Terse;
  const std::vector<Row> rows = {
      {"only ignored", only_ignored, "gamma_ignored: test\n\n1 test, 0 benchmarks\n"},
      {"should-panic excluded", no_panics,
       "alpha: test\nbeta_bench: benchmark\ngamma_ignored: test\n\n"
       "2 tests, 1 benchmark\n"},
      {"terse writes entries only", one_bench, "beta_bench: benchmark\n"},
  };
  for (const Row& row : rows) {
    const Listed listed = list(row.options, mixed_registry());
    ASSERT_TRUE(listed.result.has_value()) << row.what;
    EXPECT_EQ(listed.out, row.out) << row.what;
  }
}

TEST(ListCases, JsonCountsIgnoredEntries) {
  RunOptions options;
  options.format = ReportFormat::Json;
  // A case is kept if it matches either filter. gamma_ignored counts as a test and again as
  // ignored, beta_bench as a benchmark: 1 + 1 gives the total of 2, and ignored is not added to
  // it.
  options.filters = {"gamma", "beta"};
  const Listed listed = list(options, mixed_registry());
  ASSERT_TRUE(listed.result.has_value());
  const std::string last_line =
      "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 1, "
      "\"total\": 2, \"ignored\": 1 }\n";
  // Guards the subtraction below: with a shorter output the unsigned difference would wrap around
  // and substr would throw instead of the test failing with a message.
  ASSERT_GE(listed.out.size(), last_line.size());
  EXPECT_EQ(listed.out.substr(listed.out.size() - last_line.size()), last_line) << listed.out;
}

TEST(ListCases, LogFileThatCannotBeCreatedListsNothing) {
  const test_support::TempFolder folder;
  RunOptions options;
  // The folder "missing" is not created, so creating the log fails before the writer begins, and
  // standard output stays empty.
  options.logfile = folder.path() / "missing" / "inside_a_missing_folder.log";
  const Listed listed = list(options, mixed_registry());
  ASSERT_FALSE(listed.result.has_value());
  EXPECT_EQ(listed.result.error().kind(), ErrorKind::NotFound) << listed.result.error().debug();
  EXPECT_EQ(listed.out, "");
}

}  // namespace
}  // namespace golden
