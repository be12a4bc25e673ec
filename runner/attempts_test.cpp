/*
 * Tests the record of a case's attempts from its parts up to the whole. The first two tests check
 * home marking and the head, middle and tail split on their own. The next ones drive Attempts
 * through begin, observe and end, and compare the findings after turning each kept difference back
 * into full text. The last one follows the turn given to a golden file, attempt by attempt. Most
 * are tables of rows, with SCOPED_TRACE naming the row that failed.
 */
#include "runner/attempts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace golden {
namespace {

// Each spelling of a home becomes [HOME], the longest first where two start at
// one place, and nothing else changes.
TEST(HomeSpellings, EverySpellingIsTheMarkAndNothingElse) {
  struct Row {
    const char* what;
    std::vector<std::string> spellings;
    std::string text;
    std::string marked;
  };
  // Spellings are added in the order listed, so the rows that put the shorter one first also check
  // the sorting in add(). With "/tmp/.tmpA" before "/private/tmp/.tmpA", the text must become "in
  // [HOME]." and not "in /private[HOME].".
  const Row rows[] = {
      {"no spelling", {}, "/tmp/.tmpA", "/tmp/.tmpA"},
      {"no home in the text", {"/tmp/.tmpA"}, "nothing here\n", "nothing here\n"},
      {"every place", {"/tmp/.tmpA"}, "/tmp/.tmpA:/tmp/.tmpA/x", "[HOME]:[HOME]/x"},
      {"as made and resolved",
       {"/tmp/link/.tmpA", "/real/.tmpA"},
       "/tmp/link/.tmpA or /real/.tmpA\n",
       "[HOME] or [HOME]\n"},
      {"resolved ends with the made one", {"/tmp/.tmpA", "/private/tmp/.tmpA"}, "in /private/tmp/.tmpA.", "in [HOME]."},
      {"two start at one place: the longest", {"/x/h", "/x/hh"}, "/x/hh/f /x/h/f", "[HOME]/f [HOME]/f"},
      {"both separators", {"C:\\t\\.tmpA", "C:/t/.tmpA"}, "C:\\t\\.tmpA\\x C:/t/.tmpA/x", "[HOME]\\x [HOME]/x"},
      {"a near miss stays", {"/tmp/.tmpA"}, "/tmp/.tmpB /tmp/.tmp", "/tmp/.tmpB /tmp/.tmp"},
      {"an empty spelling is none", {""}, "abc", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HomeSpellings spellings;
    for (const std::string& spelling : row.spellings) spellings.add(spelling);
    EXPECT_EQ(spellings.marked(row.text), row.marked);
    // A changed text stands for a found spelling; this holds as long as no row uses the mark
    // itself as a spelling.
    EXPECT_EQ(spellings.found_in(row.text), row.marked != row.text);
  }
}

// A later attempt's bytes keep only what lies between the head and the tail
// they share with the first attempt's, and come back whole.
TEST(LaterBytes, KeepOnlyTheMiddleAndComeBackWhole) {
  struct Row {
    std::string first;
    std::string later;
    std::size_t head;
    std::string middle;
    std::size_t tail;
  };
  // "call 1" and "call 2" share the 5 bytes "call " and the 11 bytes from " in" to the newline,
  // leaving "2". In the repeating rows both ends could claim the same bytes: for "abcabc" and
  // "abc" the head takes all 3, so nothing is left for the tail.
  const Row rows[] = {
      {"", "", 0, "", 0},          {"abc", "abc", 3, "", 0}, {"call 1 in [HOME]\n", "call 2 in [HOME]\n", 5, "2", 11},
      {"", "\n", 0, "\n", 0},      {"\n", "", 0, "", 0},     {"aa", "aaa", 2, "a", 0},
      {"abcabc", "abc", 3, "", 0}, {"xab", "ab", 0, "", 2},  {"one\ntwo\n", "zero\none\ntwo\n", 0, "zero\n", 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first + " | " + row.later);
    const LaterBytes kept = later_bytes(row.first, row.later);
    EXPECT_EQ(kept.head, row.head);
    EXPECT_EQ(kept.middle, row.middle);
    EXPECT_EQ(kept.tail, row.tail);
    // The same first text must be passed to both calls, since head and tail are mere counts into
    // it.
    EXPECT_EQ(whole_bytes(row.first, kept), row.later);
  }
}

// One call of observe(). The fields with defaults come last, so that most rows need just a label
// and bytes.
struct Seen {
  std::string label;
  std::string bytes;
  ObservedAs as = ObservedAs::Bytes;
  ObservedFrom from = ObservedFrom::Tool;
};

// One attempt, from its homes to its verdict; the verdict comes last so that passing rows can
// leave it out.
struct AttemptRow {
  std::vector<std::string> homes;
  std::vector<Seen> seen;
  OutcomeKind verdict = OutcomeKind::Passed;
};

// A difference as the section shows it: both sides whole.
struct Shown {
  std::string label;
  // Nothing and an empty string are different results here: the first means not observed, the
  // second observed as empty.
  std::optional<std::string> first;
  std::optional<std::string> later;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << "{" << shown.label << ": " << shown.first.value_or("<none>") << " | " << shown.later.value_or("<none>")
             << "}";
}

// Asks for as many attempts as there are rows, so each case built here runs to its last attempt.
// The homes go in before the observations, because observe() marks the bytes as they come.
AttemptFindings run_attempts(const std::vector<AttemptRow>& attempts) {
  Attempts recorded(attempts.size());
  for (const AttemptRow& attempt : attempts) {
    recorded.begin();
    recorded.add_home_spellings(attempt.homes);
    for (const Seen& seen : attempt.seen) recorded.observe(seen.label, seen.from, seen.as, seen.bytes);
    recorded.end(attempt.verdict);
  }
  return recorded.take_findings();
}

std::vector<Shown> shown(const AttemptFindings& findings) {
  std::vector<Shown> all;
  for (const ObservedDifference& difference : findings.differences) {
    std::optional<std::string> later;
    // When the first attempt did not observe the label, the head and tail are 0, so an empty first
    // text gives back the middle alone.
    if (difference.later) later = whole_bytes(difference.first.value_or(""), *difference.later);
    all.push_back(Shown{difference.label, difference.first, later});
  }
  return all;
}

// Two attempts' records compared: what makes them differ, what the section is
// given of the first attempt that differs, and what counts as the same.
TEST(Attempts, ComparedWithTheFirst) {
  const OutcomeKind passed = OutcomeKind::Passed;
  const OutcomeKind failed = OutcomeKind::Failed;
  const OutcomeKind timed_out = OutcomeKind::TimeLimitExceeded;
  // `agree` and `differing` are separate expectations: a changed verdict breaks agreement without
  // putting the attempt in `differing`, which is about observations.
  struct Row {
    const char* what;
    std::vector<AttemptRow> attempts;
    bool agree;
    std::vector<std::size_t> differing;
    std::vector<Shown> differences;
    std::vector<std::size_t> failed;
  };
  // In the alternating row attempt 2 sees "\n" where the first saw "", and that pair is kept;
  // attempt 3 matches again; attempt 4 differs too but adds only its number, giving {2, 4} and one
  // difference. In the row observed by one attempt only, "err (2)" comes first because observe()
  // met it, and "start" follows because end() found it missing. The time limit row lists attempt 2
  // as failed, so that verdict counts as a failure like Failed does.
  const std::vector<Row> rows = {
      {"the same every time",
       {{{}, {{"out", "a\n"}, {"err", "b"}}},
        {{}, {{"out", "a\n"}, {"err", "b"}}},
        {{}, {{"out", "a\n"}, {"err", "b"}}}},
       true,
       {},
       {},
       {}},
      {"failing the same way every time",
       {{{}, {{"out", "a"}}, failed}, {{}, {{"out", "a"}}, failed}},
       true,
       {},
       {},
       {1, 2}},
      {"alternating output: only the first that differs is shown",
       {{{}, {{"out", ""}}, passed},
        {{}, {{"out", "\n"}}, failed},
        {{}, {{"out", ""}}, passed},
        {{}, {{"out", "x\n"}}, failed}},
       false,
       {2, 4},
       {{"out", "", "\n"}},
       {2, 4}},
      {"each attempt's own home is the same text, in labels too",
       {{{"/t/.tmpA", "/r/.tmpA"}, {{"err", "in /t/.tmpA (/r/.tmpA)\n"}, {"whether /t/.tmpA/ready exists", "yes"}}},
        {{"/t/.tmpB", "/r/.tmpB"}, {{"err", "in /t/.tmpB (/r/.tmpB)\n"}, {"whether /t/.tmpB/ready exists", "yes"}}}},
       true,
       {},
       {},
       {}},
      {"another attempt's home is not this one's",
       {{{"/t/.tmpA"}, {{"err", "in /t/.tmpA\n"}}}, {{"/t/.tmpB"}, {{"err", "in /t/.tmpA\n"}}}},
       false,
       {2},
       {{"err", "in [HOME]\n", "in /t/.tmpA\n"}},
       {}},
      {"the same output, another verdict",
       {{{}, {{"out", "a"}}, passed}, {{}, {{"out", "a"}}, timed_out}, {{}, {{"out", "a"}}, passed}},
       false,
       {},
       {},
       {2}},
      {"observed by one attempt only",
       {{{}, {{"err", "x"}, {"start", "ok", ObservedAs::Value}}}, {{}, {{"err", "x"}, {"err", "y"}}}},
       false,
       {2},
       {{"err (2)", std::nullopt, "y"}, {"start", "ok", std::nullopt}},
       {}},
      {"a label seen again is numbered, and compared with its own number",
       {{{}, {{"err", "1"}, {"err", "2"}}}, {{}, {{"err", "1"}, {"err", "3"}}}},
       false,
       {2},
       {{"err (2)", "2", "3"}},
       {}},
      {"the case's own output counts too",
       {{{}, {{"err", "e"}, {"captured", "A", ObservedAs::Bytes, ObservedFrom::Case}}},
        {{}, {{"err", "e"}, {"captured", "B", ObservedAs::Bytes, ObservedFrom::Case}}}},
       false,
       {2},
       {{"captured", "A", "B"}},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const AttemptFindings findings = run_attempts(row.attempts);
    EXPECT_EQ(findings.asked, row.attempts.size());
    EXPECT_EQ(findings.verdicts.size(), row.attempts.size());
    EXPECT_EQ(findings.agree(), row.agree);
    EXPECT_EQ(findings.differing, row.differing);
    // Compares order as well as content, so a difference listed in the wrong place fails the row.
    EXPECT_EQ(shown(findings), row.differences);
    EXPECT_EQ(findings.failed(), row.failed);
  }
}

// Where the attempts ended before the last asked (fail-fast), the findings say
// how many ran.
TEST(Attempts, FewerRanThanAsked) {
  // Five are asked for but two are run, so `asked` and the number of verdicts must come out
  // different.
  Attempts recorded(5);
  recorded.begin();
  recorded.end(OutcomeKind::Passed);
  recorded.begin();
  recorded.end(OutcomeKind::Failed);
  const AttemptFindings findings = recorded.take_findings();
  EXPECT_EQ(findings.asked, 5u);
  EXPECT_EQ(findings.verdicts, (std::vector<OutcomeKind>{OutcomeKind::Passed, OutcomeKind::Failed}));
  // This comes from the two unlike verdicts, not from the missing attempts: agree() does not look
  // at `asked`.
  EXPECT_FALSE(findings.agree());
}

// A golden file of an update run is written once, by the last attempt, and
// only when every attempt observed the same bytes for it; an attempt that
// observes other bytes is refused, and the file is then never written.
TEST(Attempts, GoldenFileWrittenOnlyWhenEveryAttemptAgrees) {
  using Turn = std::optional<GoldenTurn>;  // nothing: the attempt did not reach the file
  const Turn hold = GoldenTurn::Hold;
  const Turn write = GoldenTurn::Write;
  const Turn refuse = GoldenTurn::Refuse;
  struct Row {
    const char* what;
    // One entry for each attempt; nothing means that the attempt ends without asking about the
    // file.
    std::vector<std::optional<std::string>> bytes;
    std::vector<Turn> turns;
  };
  // In the row where the second differs, attempt 3 brings the first bytes again, yet gets Hold
  // because the earlier difference is remembered. Where one attempt skips the file, the last one
  // finds it observed by 2 of 3 attempts and holds too. The single attempt is both first and last,
  // so it writes at once.
  const Row rows[] = {
      {"the same three times", {"0\n", "0\n", "0\n"}, {hold, hold, write}},
      {"once", {"0\n"}, {write}},
      {"the second differs", {"0\n", "1\n", "0\n"}, {hold, refuse, hold}},
      {"the last differs", {"", "\n"}, {hold, refuse}},
      {"an attempt that did not observe it", {"0\n", std::nullopt, "0\n"}, {hold, std::nullopt, hold}},
      {"the first did not observe it", {std::nullopt, "0\n"}, {std::nullopt, hold}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new record for each row, since what was seen of a golden file lasts across attempts.
    Attempts recorded(row.bytes.size());
    for (std::size_t i = 0; i < row.bytes.size(); ++i) {
      recorded.begin();
      if (row.bytes[i]) {
        const GoldenAgreement agreement = recorded.agree_on_golden_file("setup.exitcode", *row.bytes[i]);
        EXPECT_EQ(Turn(agreement.turn), row.turns[i]) << "attempt " << i + 1;
        if (agreement.turn == GoldenTurn::Refuse) {
          // Attempt 1 observed the file in every row that expects a refusal, so it is the one
          // named.
          EXPECT_EQ(agreement.other, 1u);
        }
      }
      recorded.end(OutcomeKind::Passed);
    }
  }
}

}  // namespace
}  // namespace golden
