/*
 * Judges a case in two steps: a visitor weighs how the function ended against the expected-failure
 * mode, then the time limit may turn a pass into TimeLimitExceeded. The second step never replaces
 * a failure found by the first, so its message survives.
 */
#include "runner/judge.h"

#include <string>
#include <utility>
#include <variant>

#include "text/debug.h"

namespace golden {

namespace {

std::string did_not_panic_message(const CaseDescriptor& descriptor) {
  std::string message = "test did not panic as expected";
  if (!descriptor.source_path.empty()) {
    message += " at " + descriptor.source_path + ":" + std::to_string(descriptor.start_line) + ":" +
               std::to_string(descriptor.start_col);
  }
  return message;
}

}  // namespace

CaseOutcome failed_with_message(std::string message) {
  CaseOutcome outcome;
  outcome.kind = OutcomeKind::FailedWithMessage;
  outcome.message = std::move(message);
  return outcome;
}

namespace {

// Has one overload for each expected-failure mode, as std::visit requires. It holds references
// only, so it must not outlive the descriptor and the ending; judge_outcome uses it as a temporary
// within one call.
struct ShouldPanicJudge {
  const CaseDescriptor& descriptor;
  const CaseEnding& ending;

  CaseOutcome operator()(const ShouldPanicNo&) const {
    return CaseOutcome{ending.failed ? OutcomeKind::Failed : OutcomeKind::Passed};
  }
  CaseOutcome operator()(const ShouldPanicYes&) const {
    if (!ending.failed) return failed_with_message(did_not_panic_message(descriptor));
    return CaseOutcome{OutcomeKind::Passed};
  }
  CaseOutcome operator()(const ShouldPanicWithText& expected) const {
    if (!ending.failed) return failed_with_message(did_not_panic_message(descriptor));
    // An empty text is still text and is searched; only a missing message leads to the type name
    // below.
    if (ending.message) {
      // A case-sensitive match anywhere in the text: `went` is found in `it went wrong`, and an
      // empty expected text is found in every message.
      if (ending.message->find(expected.expected) != std::string::npos) {
        return CaseOutcome{OutcomeKind::Passed};
      }
      return failed_with_message(
          "panic did not contain expected string\n      panic message: " + debug_text(*ending.message) +
          "\n expected substring: " + debug_text(expected.expected));
    }
    // The type identity shows as its name, the way a record without fields shows.
    return failed_with_message("expected panic with string value,\n found non-string value: `" + ending.payload_type +
                               "`\n     expected substring: " + debug_text(expected.expected));
  }
};

}  // namespace

CaseOutcome judge_outcome(const CaseDescriptor& descriptor, const CaseEnding& ending,
                          const std::optional<TimeOptions>& time_options,
                          const std::optional<std::chrono::nanoseconds>& exec_time) {
  CaseOutcome outcome = std::visit(ShouldPanicJudge{descriptor, ending}, descriptor.should_panic);
  if (outcome.kind == OutcomeKind::Passed && time_options && time_options->error_on_excess && exec_time) {
    // Reaching the limit already counts as exceeding it: with a critical threshold of 100 ms, 100
    // ms fails and 99 ms passes.
    if (*exec_time >= thresholds_for(*time_options, descriptor.case_kind).critical) {
      outcome = CaseOutcome{OutcomeKind::TimeLimitExceeded};
    }
  }
  return outcome;
}

}  // namespace golden
