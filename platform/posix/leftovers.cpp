#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/case_tools.h"
#include "platform/leftovers.h"

namespace golden::detail {

void end_children(const std::set<ChildToken>& children) noexcept {
  // Each child leads a process group of its own (process.cpp), and it is not
  // reaped before it is forgotten: while it is unreaped its id is neither a
  // stranger's nor another group's, so the group ended here is the one it
  // started with, and all that is still in it. A process that moved to a group
  // of its own (a daemon) is outside it; so is the child, should it have moved,
  // which is why it is also ended by its own id. All are ended before any is
  // waited for.
  for (const ChildToken child : children) {
    const auto pid = static_cast<pid_t>(child);
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  for (const ChildToken child : children) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
}

void end_kept_child(ChildToken child) noexcept {
  const auto pid = static_cast<pid_t>(child);
  // Unreaped, the child still holds its id and its group's: the group ended here
  // is the one it started, with what is left in it.
  ::kill(-pid, SIGKILL);
  forget_child(child);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace golden::detail
