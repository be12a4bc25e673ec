#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/leftovers.h"

namespace golden::detail {

void end_child(ChildToken child) noexcept {
  const auto pid = static_cast<pid_t>(child);
  // The child is not reaped before it is forgotten, so the id is still its own.
  ::kill(pid, SIGKILL);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

}  // namespace golden::detail
