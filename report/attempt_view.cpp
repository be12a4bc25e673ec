#include "report/attempt_view.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "report/report_order.h"
#include "text/visible_line.h"

namespace golden {

namespace {

// Wide enough for a path: a label is cut only where it is very long.
constexpr std::size_t kLabelWidth = 400;

std::string numbers(const std::vector<std::size_t>& list) {
  std::string text;
  for (const std::size_t number : list) text += (text.empty() ? "" : ", ") + std::to_string(number);
  return text;
}

// "attempt 3", "attempts 2, 4"
std::string attempts_named(const std::vector<std::size_t>& list) {
  return (list.size() == 1 ? "attempt " : "attempts ") + numbers(list);
}

// "2 of 5 attempts failed: 2, 4", or that all passed; and where fail-fast
// ended the run before the last attempt.
std::string summary(const AttemptFindings& findings) {
  const std::size_t ran = findings.verdicts.size();
  const std::vector<std::size_t> failed = findings.failed();
  std::string text = failed.empty() ? "all " + std::to_string(ran) + " attempts passed, and their output differs"
                                    : std::to_string(failed.size()) + " of " + std::to_string(ran) +
                                          " attempts failed: " + numbers(failed);
  if (ran < findings.asked) {
    text +=
        " (fail-fast ended the run at attempt " + std::to_string(ran) + " of " + std::to_string(findings.asked) + ")";
  }
  return text;
}

// What it was: the tool's output, else the verdict, else the case's own output.
std::string what_differs(const AttemptFindings& findings) {
  const auto from = [&](ObservedFrom source) {
    return std::any_of(findings.differences.begin(), findings.differences.end(),
                       [&](const ObservedDifference& difference) { return difference.from == source; });
  };
  const std::string against = attempts_named(findings.differing) + " against attempt 1";
  if (from(ObservedFrom::Tool)) return "the tool's output differs between attempts: " + against;
  const bool same_verdicts = std::all_of(findings.verdicts.begin(), findings.verdicts.end(),
                                         [&](OutcomeKind kind) { return kind == findings.verdicts.front(); });
  if (!same_verdicts) {
    std::string reasons;
    for (const std::size_t number : findings.failed()) {
      const bool timed_out = findings.verdicts[number - 1] == OutcomeKind::TimeLimitExceeded;
      reasons += (reasons.empty() ? "attempt " : ", attempt ") + std::to_string(number) +
                 (timed_out ? " exceeded its time limit" : " failed");
    }
    return "the tool's output was the same in every attempt, the verdict was not: " + reasons;
  }
  return "the tool's output and the verdict were the same in every attempt, the case's own output was not: " + against;
}

std::string shown(std::string_view text) { return visible_line(text, 0, kLabelWidth); }

// One thing the first attempt and `later` observed differently.
std::string difference_section(const ObservedDifference& difference, std::size_t later,
                               const DifferenceColours& colours) {
  const std::string first_name = "attempt 1";
  const std::string later_name = "attempt " + std::to_string(later);
  const std::string head = shown(difference.label) + ": ";
  if (!difference.later) return head + "in " + first_name + ", not in " + later_name + "\n";
  if (!difference.first) return head + "in " + later_name + ", not in " + first_name + "\n";
  // Later bytes that share no head or tail with the first are their middle
  // alone, shown where it lies: joined, they would be held twice, and a tool
  // writing new bytes every attempt would reach the run's peak memory here
  // (bench/repeats.cpp).
  std::string joined;
  std::string_view later_bytes = difference.later->middle;
  if (difference.later->head != 0 || difference.later->tail != 0) {
    joined = whole_bytes(*difference.first, *difference.later);
    later_bytes = joined;
  }
  switch (difference.as) {
    case ObservedAs::Value:
      return head + shown(*difference.first) + " in " + first_name + ", " + shown(later_bytes) + " in " + later_name +
             "\n";
    case ObservedAs::Bytes: {
      ViewSides sides;
      sides.removed = ViewSide{first_name, ViewSide::Wording::Name};
      sides.added = ViewSide{later_name, ViewSide::Wording::Name};
      return head + first_name + " (-) against " + later_name + " (+)\n" +
             byte_difference_view(*difference.first, later_bytes, colours, ViewLimits{}, sides);
    }
  }
  return head + "\n";
}

std::string section(const CaseAttempts& attempts, const DifferenceColours& colours) {
  const AttemptFindings& findings = attempts.findings;
  std::string text = "attempts of " + attempts.case_name + " differ: " + summary(findings) + "\n";
  text += what_differs(findings) + "\n";
  for (const ObservedDifference& difference : findings.differences) {
    text += difference_section(difference, findings.differing.front(), colours);
  }
  return text;
}

}  // namespace

std::string attempt_view(std::vector<CaseAttempts> cases, const std::vector<std::size_t>& reported,
                         const DifferenceColours& colours) {
  return drawn_in_report_order(std::move(cases), reported,
                               [&](const CaseAttempts& attempts) { return section(attempts, colours); });
}

}  // namespace golden
