// The declaration macros: each gives the descriptor a registry needs, with the
// span of the case name as the compiler saw it.
#include "runner/case.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace {

int plain_runs = 0;
std::uint64_t bench_iterations = 0;

GOLDEN_TC(plain_case) { ++plain_runs; }
GOLDEN_TC_SHOULD_PANIC(panicking_case) {}
GOLDEN_TC_SHOULD_PANIC_WITH(panicking_with_text, "went wrong") {}
GOLDEN_TC_IGNORE(ignored_case) {}
GOLDEN_TC_IGNORE_WITH(ignored_with_reason, "needs a network") {}
GOLDEN_BENCH(timed_case, timer) {
  timer.iter([] { return 6 * 7; });
  bench_iterations = timer.iterations();
}

// Adding or removing a line above the first case changes this number. The six declarations must
// also stay on consecutive lines in this order, because the rows below add 0 to 5 to it.
constexpr std::uint64_t kFirstLine = 15;  // the line of GOLDEN_TC(plain_case)

// Each macro starts in column 1, so the name's column is 1 plus the length of the macro's spelling
// with its parenthesis. For plain_case, "GOLDEN_TC(" has 10 characters, which gives start 11 and,
// with a 10-character name, end 21.
TEST(CaseMacros, SpanCoversTheNameAfterTheMacrosParenthesis) {
  const struct {
    golden::CaseDescriptor descriptor;
    std::string name;
    std::uint64_t line, start_col;
  } rows[] = {
      {plain_case_case(), "plain_case", kFirstLine, 11},
      {panicking_case_case(), "panicking_case", kFirstLine + 1, 24},
      {panicking_with_text_case(), "panicking_with_text", kFirstLine + 2, 29},
      {ignored_case_case(), "ignored_case", kFirstLine + 3, 18},
      {ignored_with_reason_case(), "ignored_with_reason", kFirstLine + 4, 23},
      {timed_case_case(), "timed_case", kFirstLine + 5, 14},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.descriptor.name, row.name);
    EXPECT_EQ(row.descriptor.source_path, "runner\\case_test.cpp");
    EXPECT_EQ(row.descriptor.start_line, row.line);
    EXPECT_EQ(row.descriptor.end_line, row.line);
    EXPECT_EQ(row.descriptor.start_col, row.start_col);
    // The names are plain ASCII, so their byte size equals the character count used for the span.
    EXPECT_EQ(row.descriptor.end_col, row.start_col + row.name.size());
    EXPECT_EQ(row.descriptor.case_kind, golden::CaseKind::Integration);
    // The macros do not set these two fields, so this checks the descriptor's defaults.
    EXPECT_FALSE(row.descriptor.expect_build_failure);
    EXPECT_FALSE(row.descriptor.build_only);
  }
}

TEST(CaseMacros, AttributesAndFunctionForms) {
  const auto plain = plain_case_case();
  EXPECT_EQ(plain.function_kind, golden::FunctionKind::StaticCase);
  EXPECT_TRUE(std::holds_alternative<golden::ShouldPanicNo>(plain.should_panic));
  EXPECT_FALSE(plain.ignore);
  EXPECT_FALSE(plain.ignore_message.has_value());
  // The counter is shared by the whole file, so it is reset to count just the run below.
  plain_runs = 0;
  EXPECT_EQ(plain.run(), std::nullopt);
  EXPECT_EQ(plain_runs, 1);

  EXPECT_TRUE(std::holds_alternative<golden::ShouldPanicYes>(panicking_case_case().should_panic));
  const auto with_text = panicking_with_text_case().should_panic;
  ASSERT_TRUE(std::holds_alternative<golden::ShouldPanicWithText>(with_text));
  EXPECT_EQ(std::get<golden::ShouldPanicWithText>(with_text).expected, "went wrong");

  EXPECT_TRUE(ignored_case_case().ignore);
  EXPECT_FALSE(ignored_case_case().ignore_message.has_value());
  EXPECT_TRUE(ignored_with_reason_case().ignore);
  EXPECT_EQ(ignored_with_reason_case().ignore_message, "needs a network");
  // Being ignored adds nothing to the label; expecting a panic does.
  EXPECT_EQ(golden::mode_label(ignored_with_reason_case()), "");
  EXPECT_EQ(golden::mode_label(panicking_case_case()), "should panic");
}

TEST(CaseMacros, BenchmarkTakesTheTimerAndRunsOnceAsACase) {
  const auto bench = timed_case_case();
  EXPECT_EQ(bench.function_kind, golden::FunctionKind::StaticBenchmark);
  golden::Bencher timer(5);
  // The body receives the caller's timer, so iter loops 5 times and the body stores 5.
  bench.bench(timer);
  EXPECT_EQ(bench_iterations, 5u);
  EXPECT_TRUE(timer.ran());
  // The plain-case form makes its own Bencher with one iteration instead of using `timer`, so the
  // stored count changes from 5 to 1.
  EXPECT_EQ(bench.run(), std::nullopt);
  EXPECT_EQ(bench_iterations, 1u);
}

}  // namespace
