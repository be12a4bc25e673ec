// A process that a test saw running and may have to end (Linux). Its id alone
// can name another process once it has ended and been reaped: ids come round
// again, soon where many processes start (32768 of them on a small machine),
// and a test that ended "its" tool by id could end a stranger. So a process is
// known by its id and its start, and ended only while both still match.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "support/waiting.h"

namespace golden::test_support {

struct SeenProcess {
  int pid = 0;
  std::string start;  // clock ticks after boot; empty: it had ended when seen
};

inline SeenProcess seen_process(int pid) { return {pid, detail::process_state_and_start(pid).second}; }

// Whether the process seen still runs: its id names a process with the same
// start, which has not ended (one ended and not reaped yet does not run).
inline bool still_running(const SeenProcess& process) {
  const auto [state, start] = detail::process_state_and_start(process.pid);
  return !process.start.empty() && start == process.start && state != 'Z' && state != 'X';
}

// Ends the process seen with SIGKILL if it still runs. The signal goes through a
// descriptor of the process taken before the check, so that the process checked
// is the one signalled; where there is no such descriptor nothing is ended.
inline void kill_if_still_running(const SeenProcess& process) {
  const auto descriptor = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
  if (descriptor < 0) return;
  if (still_running(process)) ::syscall(SYS_pidfd_send_signal, descriptor, SIGKILL, nullptr, 0);
  ::close(descriptor);
}

}  // namespace golden::test_support
