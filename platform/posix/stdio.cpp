#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stdio.h"

namespace golden {

namespace {

IoResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::last_os_error());
    }
    if (written == 0) return fail(IoError::simple(ErrorKind::WriteZero));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

IoResult<void> write_stdout(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

IoResult<void> write_stderr(std::string_view bytes) { return write_all(STDERR_FILENO, bytes); }

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void ignore_broken_pipe_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace golden
