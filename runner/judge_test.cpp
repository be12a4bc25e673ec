/*
 * Checks judge_outcome with two tables, one for the expected-failure modes and one for the time
 * limits, and then the thresholds chosen for each kind of case. Each row builds a fresh
 * descriptor, changes the field under test and compares the outcome, so no row depends on an
 * earlier one.
 */
#include "runner/judge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testing/outcome_name.h"
#include "testing/runner_cases.h"

namespace golden {
namespace {

using namespace std::chrono_literals;
using test_support::outcome_name;

// Declared at runner\execution_test.cpp:7:4, which the messages name.
CaseDescriptor make_case(std::string name) { return test_support::declared_case(std::move(name)); }

TEST(Judge, ShouldPanicForms) {
  // The default ending has failed set to false, which stands for a function that returned
  // normally.
  const CaseEnding returned{};
  const CaseEnding failed_text{true, std::string("it went \"wrong\""), {}};
  const CaseEnding failed_other{true, std::nullopt, "std::runtime_error"};
  const std::string did_not = "test did not panic as expected at runner\\execution_test.cpp:7:4";
  struct Row {
    ShouldPanic should_panic;
    CaseEnding ending;
    OutcomeKind kind;
    std::string message;
  };
  // Crosses the modes with a normal return, a text failure and a non-text failure. A plain Failed
  // expects an empty message, because the judge adds its own text only when an expectation was
  // missed. The `right` row ends in a line break and the failure text holds quotes, so the
  // expected message also fixes how both are escaped.
  const std::vector<Row> rows{
      {ShouldPanicNo{}, returned, OutcomeKind::Passed, ""},
      {ShouldPanicNo{}, failed_text, OutcomeKind::Failed, ""},
      {ShouldPanicNo{}, failed_other, OutcomeKind::Failed, ""},
      {ShouldPanicYes{}, returned, OutcomeKind::FailedWithMessage, did_not},
      {ShouldPanicYes{}, failed_text, OutcomeKind::Passed, ""},
      {ShouldPanicYes{}, failed_other, OutcomeKind::Passed, ""},
      {ShouldPanicWithText{"wrong"}, returned, OutcomeKind::FailedWithMessage, did_not},
      {ShouldPanicWithText{"went \"wr"}, failed_text, OutcomeKind::Passed, ""},
      {ShouldPanicWithText{"right\n"}, failed_text, OutcomeKind::FailedWithMessage,
       "panic did not contain expected string\n"
       "      panic message: \"it went \\\"wrong\\\"\"\n"
       " expected substring: \"right\\n\""},
      {ShouldPanicWithText{"wrong"}, failed_other, OutcomeKind::FailedWithMessage,
       "expected panic with string value,\n"
       " found non-string value: `std::runtime_error`\n"
       "     expected substring: \"wrong\""},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    auto descriptor = make_case("judged");
    descriptor.should_panic = rows[i].should_panic;
    // Passing neither time options nor a measured time switches the limit off, so the ending and
    // the mode alone decide.
    const CaseOutcome outcome = judge_outcome(descriptor, rows[i].ending, std::nullopt, std::nullopt);
    EXPECT_EQ(outcome_name(outcome.kind), outcome_name(rows[i].kind));
    EXPECT_EQ(outcome.message, rows[i].message);
  }

  // Without a source file the position is left out.
  auto anonymous = make_case("anonymous");
  anonymous.source_path.clear();
  anonymous.should_panic = ShouldPanicYes{};
  EXPECT_EQ(judge_outcome(anonymous, returned, std::nullopt, std::nullopt).message, "test did not panic as expected");
}

TEST(Judge, TimeLimits) {
  TimeOptions ensure;
  ensure.error_on_excess = true;
  // Keeps error_on_excess at its default, under which a 2 s integration case still passes.
  TimeOptions report_only;
  struct Row {
    CaseKind kind;
    std::optional<TimeOptions> options;
    std::chrono::nanoseconds took;
    bool failed;
    OutcomeKind expected;
  };
  // The rows sit on both sides of the default critical thresholds: 999 ms passes and 1000 ms fails
  // for Integration, 99 and 100 ms for Unit, 119 and 120 s for Unknown. The row that both fails
  // and takes 2 s expects Failed, since time is looked at only after a pass.
  const std::vector<Row> rows{
      {CaseKind::Integration, ensure, 1000ms, false, OutcomeKind::TimeLimitExceeded},
      {CaseKind::Integration, ensure, 999ms, false, OutcomeKind::Passed},
      {CaseKind::Integration, report_only, 2s, false, OutcomeKind::Passed},
      {CaseKind::Integration, std::nullopt, 2s, false, OutcomeKind::Passed},
      {CaseKind::Integration, ensure, 2s, true, OutcomeKind::Failed},
      {CaseKind::Unit, ensure, 100ms, false, OutcomeKind::TimeLimitExceeded},
      {CaseKind::Unit, ensure, 99ms, false, OutcomeKind::Passed},
      {CaseKind::Doc, ensure, 1s, false, OutcomeKind::TimeLimitExceeded},
      {CaseKind::Unknown, ensure, 119s, false, OutcomeKind::Passed},
      {CaseKind::Unknown, ensure, 120s, false, OutcomeKind::TimeLimitExceeded},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    auto descriptor = make_case("timed");
    descriptor.case_kind = rows[i].kind;
    CaseEnding ending;
    ending.failed = rows[i].failed;
    const CaseOutcome outcome = judge_outcome(descriptor, ending, rows[i].options, rows[i].took);
    EXPECT_EQ(outcome_name(outcome.kind), outcome_name(rows[i].expected));
  }

  // The threshold pair of each kind.
  TimeOptions custom;
  // The first value of a pair is the warning threshold and the second the critical one. All six
  // values differ, so a mix-up of kinds or of the two ends would show in the checks below.
  custom.unit = {1ms, 2ms};
  custom.integration = {3ms, 4ms};
  custom.doc = {5ms, 6ms};
  EXPECT_EQ(thresholds_for(custom, CaseKind::Unit).critical, 2ms);
  EXPECT_EQ(thresholds_for(custom, CaseKind::Integration).critical, 4ms);
  EXPECT_EQ(thresholds_for(custom, CaseKind::Doc).warn, 5ms);
  // Unknown has fixed thresholds of 60 s and 120 s, which the custom pairs set above do not
  // change.
  EXPECT_EQ(thresholds_for(custom, CaseKind::Unknown).warn, 60s);
  EXPECT_EQ(thresholds_for(custom, CaseKind::Unknown).critical, 120s);
}

}  // namespace
}  // namespace golden
