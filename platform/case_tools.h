// What the tools of a case leave running ends with the case. A tool that ends
// may leave work in the background (a helper, a pipeline's stray program), which
// could write into the case's home after it is removed and bring it back. A tool
// started on a thread that works for a case is kept by that case: once it has
// ended it stays unreaped until its case ends, so that its process id, and with
// it the id of its process group, cannot pass to another process meanwhile; when
// the case ends, and before its home is removed, what is left in each group is
// ended and the tool reaped. A process that left its tool's group (a daemon that
// made itself a session leader) is outside.
//
// Windows keeps nothing here: every tool runs in the job of the program, which
// ends what they leave when the program ends.
#pragma once

#include <mutex>
#include <vector>

#include "platform/leftovers.h"

namespace golden {

// The tools of one case; its owner (the case's context) outlives every thread
// that works for the case with it in place.
class CaseTools {
 public:
  // Keeps `child`, which has ended and is not reaped yet, until the case ends;
  // false once it has ended for good (or without room to keep it).
  bool keep(ChildToken child) noexcept;
  // Ends what the kept tools left running and reaps them; `for_good` when the
  // case is over, so that a thread of it that lives on reaps its tools itself.
  void end(bool for_good) noexcept;

 private:
  std::mutex mutex_;
  std::vector<ChildToken> children_;
  bool ended_ = false;
};

// Puts `tools` (nullptr: none) in place for the calling thread and gives back
// what it had.
CaseTools* set_thread_case_tools(CaseTools* tools) noexcept;

// Ends now what the tools of the calling thread's case left running, and reaps
// the tools; nothing outside a case. Called before a case's home is removed.
void end_case_tools() noexcept;

namespace detail {
// Keeps `child` for the calling thread's case (CaseTools::keep); false outside a
// case, and the caller then forgets and reaps it.
bool keep_until_case_ends(ChildToken child) noexcept;
// The platform's end of a kept child: what is left in its group is ended, the
// child forgotten (leftovers.h) and reaped.
void end_kept_child(ChildToken child) noexcept;
}  // namespace detail

}  // namespace golden
