// Which case is running, for the code of the case: its identity in the run and
// the run its records belong to. The run makes one context for each case it
// starts and owns it; the worker puts it in place on the thread that runs the
// case (the runner's own thread, for a case run in place) beside the case's
// capture, and the threads the case starts inherit it. Nothing else tells one
// case from another: a thread's name is for the failure report alone.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/case_tools.h"
#include "runner/attempts.h"
#include "runner/golden_differences.h"
#include "runner/outcome.h"

namespace golden {

class Run;

class CaseContext {
 public:
  // `attempts`: how many times the case runs (GOLDEN_REPEAT), 1 when once.
  CaseContext(std::size_t id, std::string name, Run& run, std::size_t attempts = 1);
  CaseContext(const CaseContext&) = delete;
  CaseContext& operator=(const CaseContext&) = delete;

  // The case's 0-based position in the run's selected list.
  std::size_t id() const { return id_; }
  const std::string& name() const { return name_; }
  Run& run() const { return *run_; }

  // A failing comparison, kept for the difference view.
  void note_difference(Difference difference);
  // What was noted so far, in the order noted; each difference is taken once.
  std::vector<Difference> take_differences();

  // The tools the case's threads started, which end with the case.
  CaseTools& tools() { return tools_; }

  // The attempts of a case its run repeats. The worker begins and ends each
  // one; the case's code, and the tools it runs, tell the attempt under way
  // what they observed. A case run once has no attempts, and all of these but
  // attempt() and may_keep_home() do nothing.
  bool repeated() const { return attempts_.has_value(); }
  void begin_attempt();
  // Ends the attempt under way with `verdict` and `captured`, the case's own
  // output in it. Only the first attempt that failed keeps what it noted for
  // the difference view.
  void end_attempt(OutcomeKind verdict, std::string_view captured);
  // The attempt under way, from 1; 0 for a case run once.
  std::size_t attempt();
  void note_home_spellings(const std::vector<std::string>& spellings);
  void observe(std::string_view label, ObservedFrom from, ObservedAs as, std::string_view bytes);
  GoldenAgreement agree_on_golden_file(const std::string& file, std::string_view bytes);
  // A failing case's homes are kept (GOLDEN_KEEP_HOME) from its first attempt
  // that keeps one, and from no later attempt.
  bool may_keep_home();
  void home_kept();
  // What the attempts found, taken once; nothing for a case run once.
  std::optional<AttemptFindings> take_attempt_findings();

 private:
  std::size_t id_;
  std::string name_;
  Run* run_;
  std::mutex mutex_;
  std::vector<Difference> differences_;
  CaseTools tools_;
  std::optional<Attempts> attempts_;
  std::size_t attempt_differences_ = 0;  // where the attempt under way's differences start
  bool kept_failing_attempt_ = false;    // an earlier attempt failed and kept its differences
  std::size_t kept_home_attempt_ = 0;
};

// A context that keeps its run alive for as long as it is held: a case's thread,
// or a thread it started, may outlive the run's own end (an early end abandons
// running cases).
using CaseHandle = std::shared_ptr<CaseContext>;

// The calling thread's case; empty outside every case.
CaseHandle current_case();
// Replaces the calling thread's case (and with it the case's tools, for the
// platform) and gives back the one it had.
CaseHandle set_current_case(CaseHandle context);

// Puts `context` in place on the calling thread for the scope's lifetime and the
// one before back after it, also when the thread unwinds.
class CaseScope {
 public:
  explicit CaseScope(CaseHandle context) : previous_(set_current_case(std::move(context))) {}
  ~CaseScope() { set_current_case(std::move(previous_)); }
  CaseScope(const CaseScope&) = delete;
  CaseScope& operator=(const CaseScope&) = delete;

 private:
  CaseHandle previous_;
};

}  // namespace golden
