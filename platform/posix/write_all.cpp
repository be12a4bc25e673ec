/*
 * Drains the view through write(2), so an empty buffer succeeds without a system call.
 */
#include "platform/posix/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace golden::posix {

IoResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::last_os_error());
    }
    if (written == 0) return fail(IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer"));
    // If 4 of 10 bytes were taken, the next round offers the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace golden::posix
