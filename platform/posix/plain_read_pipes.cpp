// The reading the rules describe, without tuning; read_pipes.cpp must match it.
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/posix/read_pipes.h"

namespace golden {

namespace {

// Blocks until each write end of the pipe is closed. After a read error the bytes already appended
// stay, but whole turns false; an interrupted read is simply retried.
void append_until_end(int fd, PipeBytes& target) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      target.bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      return;
    } else if (errno != EINTR) {
      target.whole = false;
      return;
    }
  }
}

}  // namespace

// Reading one pipe to its end first could deadlock with a child blocked on the other, full one.
void read_both_pipes_plainly(int out_fd, int err_fd, PipeBytes& out, PipeBytes& err) {
  std::thread out_reader([&] { append_until_end(out_fd, out); });
  std::thread err_reader([&] { append_until_end(err_fd, err); });
  out_reader.join();
  err_reader.join();
}

}  // namespace golden
