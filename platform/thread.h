// Native threads with a chosen stack reservation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/io_error.h"

namespace golden {

class NativeThread {
 public:
  struct State;
  NativeThread();
  explicit NativeThread(std::shared_ptr<State> state);
  NativeThread(NativeThread&&) noexcept;
  NativeThread& operator=(NativeThread&&) noexcept;
  ~NativeThread();  // detaches when not joined

  bool joinable() const;
  void join();

 private:
  std::shared_ptr<State> state_;
};

// Stack requests are whole multiples of this, on every platform: Windows rounds a
// reservation up to its allocation granularity, and a small request (1 byte, 16 KiB)
// gets the same usable stack everywhere instead of one too small for the runner's
// own code.
inline constexpr std::size_t kStackGranularity = std::size_t{64} * 1024;
// `requested` rounded up to kStackGranularity. 0 stays 0 (the system's default),
// and a request too large to round stays as it is, for the system to refuse.
constexpr std::size_t rounded_stack_request(std::size_t requested) {
  const std::size_t partial = requested % kStackGranularity;
  if (partial == 0) return requested;
  const std::size_t room = kStackGranularity - partial;
  return requested > SIZE_MAX - room ? requested : requested + room;
}

// Starts `body` on a new thread with `stack_bytes` reserved for its stack, rounded
// up by rounded_stack_request. `os_name`
// is handed to the operating system for debuggers (it may be shortened there).
// Refusal gives the platform error; a would-block refusal carries ErrorKind::WouldBlock.
IoResult<NativeThread> spawn_native_thread(const std::string& os_name, std::size_t stack_bytes,
                                           std::function<void()> body);

// The operating system's numeric identifier of the calling thread (0 when it has none).
std::uint64_t current_os_thread_id();

// Logical processors the operating system reports (0 when it cannot tell).
std::size_t processor_count();

}  // namespace golden
