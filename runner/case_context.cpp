#include "runner/case_context.h"

#include <utility>

#include "runner/thread_handle.h"

namespace golden {

namespace {

// A plain pointer, with the handle on the heap while set (runner/thread_handle.h).
thread_local CaseHandle* thread_case = nullptr;

}  // namespace

void CaseContext::note_difference(Difference difference) {
  std::lock_guard lock(mutex_);
  differences_.push_back(std::move(difference));
}

std::vector<Difference> CaseContext::take_differences() {
  std::lock_guard lock(mutex_);
  return std::exchange(differences_, {});
}

CaseHandle current_case() { return thread_case != nullptr ? *thread_case : nullptr; }

CaseHandle set_current_case(CaseHandle context) {
  // The handle set holds the context, and with it the tools, while they are in place.
  set_thread_case_tools(context ? &context->tools() : nullptr);
  return exchange_thread_handle(thread_case, std::move(context));
}

}  // namespace golden
