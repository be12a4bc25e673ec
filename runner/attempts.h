// What the attempts of one case observed (GOLDEN_REPEAT), each compared with the
// first as it ends. A case that fails now and then, or whose tool writes
// something new each time, shows here what changed between its attempts.
//
// Memory stays bounded whatever the tool writes: the first attempt's
// observations are kept whole, the first attempt that differs from them keeps
// only the bytes between the head and the tail it shares with them, and every
// later attempt is compared and then forgotten; an attempt whose bytes hold no
// home path is compared where its bytes lie, without a copy.
//
// Each attempt has a home of its own, so every spelling of the attempt's own
// homes counts as the same text, [HOME], in what it observed; nothing else is
// rewritten. Plain data, no locks: the case's context holds it (and its lock).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/outcome.h"

namespace golden {

// What every spelling of an attempt's home becomes in what it observed.
inline constexpr std::string_view kHomeMark = "[HOME]";

// The spellings of the homes of one attempt.
class HomeSpellings {
 public:
  // An empty spelling is none.
  void add(std::string spelling);
  bool empty() const { return spellings_.empty(); }
  // Whether any spelling stands in `bytes`.
  bool found_in(std::string_view bytes) const;
  // `bytes` with every spelling as [HOME]: from the left, the longest spelling
  // that starts at a place, so that a path holding another is taken whole.
  std::string marked(std::string_view bytes) const;

 private:
  std::vector<std::string> spellings_;  // longest first, no two alike
};

// Where an observation comes from: the tool (its output, as a case looked at
// it), or the case's own captured output (which holds its failure report).
enum class ObservedFrom { Tool, Case };
// How the section shows it: a short value in its line, or the bytes in a view.
enum class ObservedAs { Value, Bytes };

// A later attempt's bytes by what they add to the first attempt's: the head and
// the tail they share with them are counted, the middle kept.
struct LaterBytes {
  std::size_t head = 0;
  std::string middle;
  std::size_t tail = 0;
};
LaterBytes later_bytes(std::string_view first, std::string_view later);
// The later bytes whole again.
std::string whole_bytes(std::string_view first, const LaterBytes& later);

// One thing that the first attempt and the first attempt that differs from it
// observed differently, or that only one of them observed.
struct ObservedDifference {
  std::string label;
  ObservedFrom from = ObservedFrom::Tool;
  ObservedAs as = ObservedAs::Bytes;
  std::optional<std::string> first;  // nothing: the first attempt did not observe it
  std::optional<LaterBytes> later;   // nothing: the later attempt did not
};

// What the section after the report needs of a case's attempts.
struct AttemptFindings {
  std::size_t asked = 0;
  // The verdict of every attempt that ran, attempt 1 first.
  std::vector<OutcomeKind> verdicts;
  // The attempts that observed anything differently from the first, in order.
  std::vector<std::size_t> differing;
  // What the first of them observed differently, in the order it observed it,
  // then what it did not observe at all.
  std::vector<ObservedDifference> differences;

  // Every attempt gave the same verdict and observed the same.
  bool agree() const;
  // The numbers of the attempts that failed.
  std::vector<std::size_t> failed() const;
};

// The findings of one case's attempts, and the case.
struct CaseAttempts {
  std::size_t case_id = 0;
  std::string case_name;
  AttemptFindings findings;
};

// What an attempt of an update run does with a golden file it would write.
enum class GoldenTurn {
  Write,   // the last attempt, and every attempt observed these bytes: write them
  Hold,    // not this attempt: the check counts as settled, and nothing is written
  Refuse,  // an earlier attempt observed other bytes: never written
};
struct GoldenAgreement {
  GoldenTurn turn = GoldenTurn::Write;
  std::size_t other = 0;  // for Refuse: the first attempt that observed the file
  std::string reason;     // for Refuse, as the case's failure says it (runner/repeats.h)
};

// The attempts of one case, one after the other.
class Attempts {
 public:
  explicit Attempts(std::size_t asked) : asked_(asked) {}

  std::size_t asked() const { return asked_; }
  // The attempt under way (from 1), or the last one once it ended; 0 before the first.
  std::size_t current() const { return current_; }

  // The next attempt starts, with no home yet.
  void begin();
  // Spellings of a home the attempt made.
  void add_home_spellings(const std::vector<std::string>& spellings);
  // Something the attempt observed; a label observed again in one attempt is
  // numbered from its second time on.
  void observe(std::string_view label, ObservedFrom from, ObservedAs as, std::string_view bytes);
  // The attempt under way ended with `verdict`.
  void end(OutcomeKind verdict);

  // In an update run: what the attempt under way does with the golden `file`,
  // which it would write with `bytes`. Every attempt must observe the same bytes
  // (as they are: homes are not taken as the same here) for it to be written,
  // once, by the last attempt; an attempt that observes other bytes than the
  // first is refused, and from then on the file is not written.
  GoldenAgreement agree_on_golden_file(const std::string& file, std::string_view bytes);

  // The findings; what was kept is handed over.
  AttemptFindings take_findings();

 private:
  struct Kept {
    std::string label;
    ObservedFrom from;
    ObservedAs as;
    std::string bytes;
  };
  // A difference of the attempt under way; the first attempt's side stays
  // where it is until the findings are taken.
  struct Pending {
    std::string label;
    ObservedFrom from;
    ObservedAs as;
    std::optional<std::size_t> first;  // in first_
    std::optional<LaterBytes> later;
  };
  struct GoldenSeen {
    std::string bytes;
    std::size_t first_attempt = 0;
    std::size_t last_attempt = 0;
    std::size_t attempts = 0;  // that observed it
    bool differed = false;
  };

  std::size_t asked_;
  std::size_t current_ = 0;
  HomeSpellings homes_;
  std::map<std::string, std::size_t> label_counts_;  // this attempt's labels, for their numbers

  std::vector<Kept> first_;                   // the first attempt's observations, in order
  std::map<std::string, std::size_t> index_;  // their labels
  std::vector<bool> seen_;                    // which of them the attempt under way observed
  bool current_differs_ = false;
  std::vector<Pending> pending_;      // the attempt under way's, while no attempt differed before
  std::vector<Pending> differences_;  // those of the first attempt that differed

  AttemptFindings findings_;
  std::map<std::string, GoldenSeen> golden_;
};

}  // namespace golden
