// What the thread layer knows of the calling thread's stack, for the fault handler.
#pragma once

#include <cstdint>

namespace golden {

// The lowest usable address of the calling thread's stack and the size of the
// guard below it, where the thread runs on a stack of the thread layer's own;
// {0, 0} elsewhere (the main thread, threads started by others).
struct ThreadStackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t guard_bytes = 0;
};
ThreadStackBounds current_thread_stack() noexcept;

}  // namespace golden
