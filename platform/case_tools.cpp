#include "platform/case_tools.h"

#include <utility>

namespace golden {

namespace {

// A plain pointer, which has nothing to destroy; the case's context owns what it
// points to and is held by the thread for as long as it is set.
thread_local CaseTools* thread_tools = nullptr;

}  // namespace

bool CaseTools::keep(ChildToken child) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    children_.push_back(child);
    return true;
  } catch (...) {
    // Without room to keep it the child is reaped at once, as outside a case.
    return false;
  }
}

void CaseTools::end(bool for_good) noexcept {
  std::vector<ChildToken> ending;
  {
    std::lock_guard lock(mutex_);
    ending.swap(children_);
    if (for_good) ended_ = true;
  }
  for (const ChildToken child : ending) detail::end_kept_child(child);
}

CaseTools* set_thread_case_tools(CaseTools* tools) noexcept { return std::exchange(thread_tools, tools); }

void end_case_tools() noexcept {
  if (thread_tools != nullptr) thread_tools->end(false);
}

bool detail::keep_until_case_ends(ChildToken child) noexcept {
  return thread_tools != nullptr && thread_tools->keep(child);
}

}  // namespace golden
