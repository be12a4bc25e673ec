// How the report targets read one input as one finished case: a byte of choices,
// then the case name (also its failure message) up to the first NUL, then the
// captured output. Both targets read it alike, so one corpus input means the
// same case to each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runner/descriptor.h"
#include "runner/outcome.h"

namespace golden_fuzz {

struct CaseInput {
  std::uint8_t choice = 0;  // the low bits pick the outcome; the others are each target's own
  std::string_view name;
  std::string_view output;
  golden::CaseDescriptor descriptor;  // named `name`
  golden::CaseOutcome outcome;        // failing with `name` as its message, where it has one
};

// `input` must not be empty.
inline CaseInput case_input(std::string_view input) {
  CaseInput read;
  read.choice = static_cast<std::uint8_t>(input.front());
  const std::string_view rest = input.substr(1);
  const std::size_t nul = rest.find('\0');
  read.name = rest.substr(0, nul);
  if (nul != std::string_view::npos) read.output = rest.substr(nul + 1);
  read.descriptor.name = std::string(read.name);
  constexpr golden::OutcomeKind kKinds[] = {golden::OutcomeKind::Passed, golden::OutcomeKind::Failed,
                                            golden::OutcomeKind::FailedWithMessage, golden::OutcomeKind::Ignored,
                                            golden::OutcomeKind::TimeLimitExceeded};
  read.outcome.kind = kKinds[read.choice % 5];
  if (read.outcome.kind == golden::OutcomeKind::FailedWithMessage) read.outcome.message = std::string(read.name);
  return read;
}

}  // namespace golden_fuzz
