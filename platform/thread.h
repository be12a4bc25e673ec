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

// Starts `body` on a new thread with `stack_bytes` reserved for its stack. `os_name`
// is handed to the operating system for debuggers (it may be shortened there).
// Refusal gives the platform error; a would-block refusal carries ErrorKind::WouldBlock.
IoResult<NativeThread> spawn_native_thread(const std::string& os_name, std::size_t stack_bytes,
                                           std::function<void()> body);

// The operating system's numeric identifier of the calling thread (0 when it has none).
std::uint64_t current_os_thread_id();

// Logical processors the operating system reports (0 when it cannot tell).
std::size_t processor_count();

}  // namespace golden
