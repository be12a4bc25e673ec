/*
 * Passes bytes for the standard streams to the shared write loop and has SIGPIPE ignored, so a
 * closed reader shows up as a write error instead of ending the process.
 */
#include <signal.h>
#include <unistd.h>

#include "platform/stdio.h"
#include "platform/posix/write_all.h"

namespace golden {

IoResult<void> write_stdout(std::string_view bytes) { return posix::write_all(STDOUT_FILENO, bytes); }

IoResult<void> write_stderr(std::string_view bytes) { return posix::write_all(STDERR_FILENO, bytes); }

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void ignore_broken_pipe_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace golden
