/*
 * Holds what one case records while it runs, and which case each thread belongs to. The records
 * sit behind one mutex because threads started by a case share its context. For a repeated case,
 * begin_attempt marks where the new differences start and end_attempt keeps or drops them from
 * that mark.
 */
#include "runner/case_context.h"

#include <utility>

#include "runner/thread_handle.h"

namespace golden {

namespace {

// A plain pointer, with the handle on the heap while set (runner/thread_handle.h).
thread_local CaseHandle* thread_case = nullptr;

}  // namespace

CaseContext::CaseContext(std::size_t id, std::string name, Run& run, std::size_t attempts)
    : id_(id), name_(std::move(name)), run_(&run) {
  // Both 0 and 1 leave attempts_ empty. It is not set or reset later, so repeated() can read it
  // without the lock.
  if (attempts > 1) attempts_.emplace(attempts);
}

void CaseContext::note_difference(Difference difference) {
  std::lock_guard lock(mutex_);
  differences_.push_back(std::move(difference));
}

std::vector<Difference> CaseContext::take_differences() {
  std::lock_guard lock(mutex_);
  return std::exchange(differences_, {});
}

void CaseContext::begin_attempt() {
  std::lock_guard lock(mutex_);
  if (!attempts_) return;
  attempts_->begin();
  // The mark is an index into differences_, so they must not be taken before end_attempt uses it.
  attempt_differences_ = differences_.size();
}

void CaseContext::end_attempt(OutcomeKind verdict, std::string_view captured) {
  std::lock_guard lock(mutex_);
  if (!attempts_) return;
  attempts_->observe("the case's captured output", ObservedFrom::Case, ObservedAs::Bytes, captured);
  attempts_->end(verdict);
  CaseOutcome outcome;
  outcome.kind = verdict;
  if (outcome.is_failure() && !kept_failing_attempt_) {
    kept_failing_attempt_ = true;
  } else {
    // If attempt 1 failed with 2 differences and attempt 2 adds 1, the list is cut from 3 back to
    // 2.
    differences_.resize(attempt_differences_);
  }
}

std::size_t CaseContext::attempt() {
  std::lock_guard lock(mutex_);
  return attempts_ ? attempts_->current() : 0;
}

void CaseContext::note_home_spellings(const std::vector<std::string>& spellings) {
  std::lock_guard lock(mutex_);
  if (attempts_) attempts_->add_home_spellings(spellings);
}

void CaseContext::observe(std::string_view label, ObservedFrom from, ObservedAs as, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (attempts_) attempts_->observe(label, from, as, bytes);
}

GoldenAgreement CaseContext::agree_on_golden_file(const std::string& file, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (!attempts_) return GoldenAgreement{};
  return attempts_->agree_on_golden_file(file, bytes);
}

// Zero means no attempt has kept a home. Once attempt 2 has, attempt 2 may keep more but attempt 3
// may not.
bool CaseContext::may_keep_home() {
  std::lock_guard lock(mutex_);
  return !attempts_ || kept_home_attempt_ == 0 || kept_home_attempt_ == attempts_->current();
}

void CaseContext::home_kept() {
  std::lock_guard lock(mutex_);
  if (attempts_) kept_home_attempt_ = attempts_->current();
}

std::optional<AttemptFindings> CaseContext::take_attempt_findings() {
  std::lock_guard lock(mutex_);
  if (!attempts_) return std::nullopt;
  return attempts_->take_findings();
}

CaseHandle current_case() { return thread_case != nullptr ? *thread_case : nullptr; }

CaseHandle set_current_case(CaseHandle context) {
  // The handle set holds the context, and with it the tools, while they are in place.
  set_thread_case_tools(context ? &context->tools() : nullptr);
  // Must come after the tools are set, since it moves `context` away.
  return exchange_thread_handle(thread_case, std::move(context));
}

}  // namespace golden
