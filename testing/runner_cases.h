// What the runner's own unit tests share: a case declared at a fixed place, and
// the message a failure of the calling thread carries.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "platform/io_error.h"
#include "runner/descriptor.h"
#include "runner/execution.h"
#include "runner/failure.h"
#include "runner/run.h"
#include "runner/settings.h"

namespace golden::test_support {

// A unit case declared at runner\execution_test.cpp:7:4, the place the judged
// messages name; `run` is what the case does (nothing to run by default).
inline CaseDescriptor declared_case(std::string name, CaseFn run = {}) {
  CaseDescriptor descriptor;
  descriptor.name = std::move(name);
  descriptor.source_path = "runner\\execution_test.cpp";
  descriptor.start_line = 7;
  descriptor.start_col = 4;
  descriptor.case_kind = CaseKind::Unit;
  descriptor.run = std::move(run);
  return descriptor;
}

// The cases as the entry runs them: in a run made of `options` and the runner's
// variables as the test's environment holds them now. A run the variables
// refuse fails the calling thread.
inline IoResult<void> run_cases(const RunOptions& options, const std::vector<CaseDescriptor>& cases,
                                const EventHandler& handler, const ExecutionSeams& seams = {}) {
  auto run = Run::prepare(options, RunnerSettings::from_environment());
  if (!run) panic("the run was refused: " + run.error(), std::source_location::current());
  return golden::run_cases(**run, cases, handler, seams);
}

// The message of the failure `call` ends with, or "<no failure>".
inline std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Panic& failure) {
    return failure.message;
  }
  return "<no failure>";
}

}  // namespace golden::test_support
