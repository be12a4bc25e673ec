/*
 * Loops over WriteFile until the buffer is used up; an empty buffer succeeds without a call.
 */
#include "platform/win32/write_all.h"

namespace golden::win32 {

IoError write_zero_error() { return IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer"); }

IoResult<void> write_all(HANDLE handle, std::string_view bytes) {
  constexpr std::size_t kLargestChunk = std::size_t{1} << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    // Capped at 1 GiB, the size fits a DWORD without truncation.
    const DWORD chunk = static_cast<DWORD>(bytes.size() > kLargestChunk ? kLargestChunk : bytes.size());
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return fail(IoError::last_os_error());
    // Without this check, zero progress would loop forever.
    if (written == 0) return fail(write_zero_error());
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace golden::win32
