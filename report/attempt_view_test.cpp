/*
 * Feeds invented observations through Attempts and compares the text attempt_view makes of the
 * findings, whole. No tool or case is run: for each attempt a test calls begin, then observe for
 * what was seen, then end with the verdict, and at last takes the findings. They go into a
 * CaseAttempts whose id ties the case to its place in the report. Because the findings come from
 * the real recorder, a change in how it compares or orders observations shows up here too.
 */
#include "report/attempt_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace golden {
namespace {

// What one attempt observed, and its verdict.
struct Observed {
  // Spellings of this attempt's own home folder. Where one occurs in an observation, the view
  // shows [HOME] in its place.
  std::vector<std::string> homes;
  std::string out;
  std::string err;
  std::string exit_code;
  OutcomeKind verdict = OutcomeKind::Passed;
};

// The findings of attempts that observed what `attempts` says, as a repeated
// case records them: its golden values and its tool's standard error.
CaseAttempts recorded(std::size_t id, const std::string& name, const std::vector<Observed>& attempts,
                      std::size_t asked = 0) {
  // With `asked` left at 0 the run counts as complete; a number above the attempts given stands
  // for a run that fail-fast cut short.
  Attempts record(asked != 0 ? asked : attempts.size());
  for (const Observed& attempt : attempts) {
    record.begin();
    record.add_home_spellings(attempt.homes);
    // The labels are the same in every attempt, so like is compared with like; the label also
    // heads the section in the view.
    record.observe("exit code (tests/golden/quorl/list_empty.exitcode)", ObservedFrom::Tool, ObservedAs::Value,
                   attempt.exit_code);
    record.observe("standard output (tests/golden/quorl/list_empty.stdout)", ObservedFrom::Tool, ObservedAs::Bytes,
                   attempt.out);
    record.observe("standard error of quorl.exe", ObservedFrom::Tool, ObservedAs::Bytes, attempt.err);
    record.end(attempt.verdict);
  }
  return CaseAttempts{id, name, record.take_findings()};
}

// A case's section, whole: which attempts failed, what it was, and the first
// difference of each thing that differed between attempt 1 and the first
// attempt that differs from it, named as attempts.
TEST(AttemptView, EachKindOfDisagreementHasItsSection) {
  const OutcomeKind failed = OutcomeKind::Failed;
  struct Row {
    const char* what;
    CaseAttempts attempts;
    std::string expected;
  };
  // Row one: attempts 2 and 4 both differ, but only the first of them is drawn, so the "x" of
  // attempt 4 appears nowhere. Row two: "resumed in " is 11 bytes, [HOME] 6 and ", call " 7, so
  // the digits differ at offset 24, column 25, of 26 bytes; the positions count the text after the
  // home was replaced. Row three: with no difference in output, the reasons for the failed
  // verdicts take the place of the sections. Row four: 2 verdicts against 5 asked adds the
  // fail-fast remark, and the differing exit code takes precedence over the differing verdict.
  const Row rows[] = {
      {"alternating output, attempts 2 and 4 failed",
       recorded(0, "golden_list_empty",
                {{{}, "", "", "0"}, {{}, "\n", "", "0", failed}, {{}, "", "", "0"}, {{}, "x\n", "", "0", failed}}),
       "attempts of golden_list_empty differ: 2 of 4 attempts failed: 2, 4\n"
       "the tool's output differs between attempts: attempts 2, 4 against attempt 1\n"
       "standard output (tests/golden/quorl/list_empty.stdout): attempt 1 (-) against attempt 2 (+)\n"
       "first difference: line 1, column 1, byte offset 0 (attempt 1: 0 bytes, attempt 2: 1 byte)\n"
       "+   1 | \n"},
      {"passing attempts, standard error differs by more than the home",
       recorded(0, "golden_session_resume_empty",
                {{{"/t/.tmpA"}, "", "resumed in /t/.tmpA, call 1\n", "0"},
                 {{"/t/.tmpB"}, "", "resumed in /t/.tmpB, call 2\n", "0"}}),
       "attempts of golden_session_resume_empty differ: all 2 attempts passed, and their output differs\n"
       "the tool's output differs between attempts: attempt 2 against attempt 1\n"
       "standard error of quorl.exe: attempt 1 (-) against attempt 2 (+)\n"
       "first difference: line 1, column 25, byte offset 24 (attempt 1: 26 bytes, attempt 2: 26 bytes)\n"
       "- 1   | resumed in [HOME], call 1\n"
       "+   1 | resumed in [HOME], call 2\n"},
      {"the same output, another verdict",
       recorded(0, "golden_setup",
                {{{}, "", "READY\n", "0"},
                 {{}, "", "READY\n", "0", OutcomeKind::TimeLimitExceeded},
                 {{}, "", "READY\n", "0", failed}}),
       "attempts of golden_setup differ: 2 of 3 attempts failed: 2, 3\n"
       "the tool's output was the same in every attempt, the verdict was not: attempt 2 exceeded its time limit, "
       "attempt 3 failed\n"},
      {"a value, and fail-fast before the last attempt",
       recorded(0, "golden_setup", {{{}, "", "", "0"}, {{}, "", "", "1", failed}}, 5),
       "attempts of golden_setup differ: 1 of 2 attempts failed: 2 (fail-fast ended the run at attempt 2 of 5)\n"
       "the tool's output differs between attempts: attempt 2 against attempt 1\n"
       "exit code (tests/golden/quorl/list_empty.exitcode): 0 in attempt 1, 1 in attempt 2\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The reported id 0 is the id each row gave its case; the empty colours leave the rows
    // unmarked.
    const std::string view = attempt_view({row.attempts}, {0}, {});
    EXPECT_EQ(view, row.expected);
  }
}

// What one attempt observed and the other did not, a label holding the home,
// invisible bytes and the case's own output.
TEST(AttemptView, OneSidedLabelsAndInvisibleBytes) {
  Attempts record(2);
  record.begin();
  record.add_home_spellings({"/t/.tmpA"});
  record.observe("whether /t/.tmpA/ready exists", ObservedFrom::Tool, ObservedAs::Value, "yes");
  record.observe("standard error of bash", ObservedFrom::Tool, ObservedAs::Bytes, "a\tb\r\n");
  // Empty output is still an observation: it is compared as 0 bytes against 5, whereas a label
  // missing from one attempt yields an "in attempt 2, not in attempt 1" line.
  record.observe("the case's captured output", ObservedFrom::Case, ObservedAs::Bytes, "");
  record.end(OutcomeKind::Passed);
  record.begin();
  record.add_home_spellings({"/t/.tmpB"});
  record.observe("standard error of bash", ObservedFrom::Tool, ObservedAs::Bytes, "a\tb\n");
  // Seen in one attempt only, so the view names the label and leaves the value out, escape byte
  // included.
  record.observe("start of quorl.exe", ObservedFrom::Tool, ObservedAs::Value, "not found\x1b");
  record.observe("the case's captured output", ObservedFrom::Case, ObservedAs::Bytes, "boom\n");
  record.end(OutcomeKind::Failed);
  // The sections stand in the order of their labels, not of the observe calls: "whether ..." was
  // observed first and comes last. The two outputs of bash agree in "a", tab and "b", so they part
  // at offset 3, column 4, where one has a carriage return. Tab and carriage return are spelled
  // out, while the line feed just ends the row. Tool and case output both differ here, and the
  // headline names the tool.
  const std::string expected =
      "attempts of golden_deliver differ: 1 of 2 attempts failed: 2\n"
      "the tool's output differs between attempts: attempt 2 against attempt 1\n"
      "standard error of bash: attempt 1 (-) against attempt 2 (+)\n"
      "first difference: line 1, column 4, byte offset 3 (attempt 1: 5 bytes, attempt 2: 4 bytes)\n"
      "- 1   | a\\tb\\r\n"
      "+   1 | a\\tb\n"
      "start of quorl.exe: in attempt 2, not in attempt 1\n"
      "the case's captured output: attempt 1 (-) against attempt 2 (+)\n"
      "first difference: line 1, column 1, byte offset 0 (attempt 1: 0 bytes, attempt 2: 5 bytes)\n"
      "+   1 | boom\n"
      "whether [HOME]/ready exists: in attempt 1, not in attempt 2\n";
  EXPECT_EQ(attempt_view({CaseAttempts{3, "golden_deliver", record.take_findings()}}, {3}, {}), expected);
}

// Only the case's own output differs (a runner-side difference); sections follow
// the report's order of cases, and the removed and added rows take the colours.
TEST(AttemptView, CaseOutputOrderAndColours) {
  // Builds a case of two passing attempts whose one observation comes from the case itself, which
  // leads to the headline that clears both the tool's output and the verdict.
  const auto case_only = [](std::size_t id, const std::string& name, const std::string& first,
                            const std::string& later) {
    Attempts record(2);
    for (const std::string& captured : {first, later}) {
      record.begin();
      record.observe("the case's captured output", ObservedFrom::Case, ObservedAs::Bytes, captured);
      record.end(OutcomeKind::Passed);
    }
    return CaseAttempts{id, name, record.take_findings()};
  };
  // Readable marks instead of terminal codes, so the expected text shows where a colour starts and
  // that it is closed before the line feed.
  const DifferenceColours colours{"<red>", "<green>", "</>"};
  // The cases are passed with id 5 first, but the report order is 2, 5, so golden_a has to come
  // out ahead of golden_b.
  const std::string view =
      attempt_view({case_only(5, "golden_b", "x\n", "y\n"), case_only(2, "golden_a", "1\n", "2\n")}, {2, 5}, colours);
  const std::string expected =
      "attempts of golden_a differ: all 2 attempts passed, and their output differs\n"
      "the tool's output and the verdict were the same in every attempt, the case's own output was not: attempt 2 "
      "against attempt 1\n"
      "the case's captured output: attempt 1 (-) against attempt 2 (+)\n"
      "first difference: line 1, column 1, byte offset 0 (attempt 1: 2 bytes, attempt 2: 2 bytes)\n"
      "<red>- 1   | 1</>\n"
      "<green>+   1 | 2</>\n"
      "attempts of golden_b differ: all 2 attempts passed, and their output differs\n"
      "the tool's output and the verdict were the same in every attempt, the case's own output was not: attempt 2 "
      "against attempt 1\n"
      "the case's captured output: attempt 1 (-) against attempt 2 (+)\n"
      "first difference: line 1, column 1, byte offset 0 (attempt 1: 2 bytes, attempt 2: 2 bytes)\n"
      "<red>- 1   | x</>\n"
      "<green>+   1 | y</>\n";
  EXPECT_EQ(view, expected);
  // Reported ids without a recorded case add nothing, not even an empty line.
  EXPECT_EQ(attempt_view({}, {2, 5}, colours), "");
}

}  // namespace
}  // namespace golden
