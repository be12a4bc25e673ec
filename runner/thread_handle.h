// A shared handle that a thread holds for a while: its capture, its case. The
// thread-local that holds it is a plain pointer to a copy of the handle on the
// heap, so that the thread-local itself has nothing to destroy: with emulated
// TLS the runtime may free a thread's TLS block before it runs the destructors
// of the objects in it. Every thread that sets a handle takes it away again
// before it ends.
#pragma once

#include <utility>

namespace golden {

// Puts `replacement` in `slot` (empty: none) and gives back what it held.
template <class Handle>
Handle exchange_thread_handle(Handle*& slot, Handle replacement) {
  Handle previous;
  if (slot != nullptr) previous = std::move(*slot);
  if (replacement) {
    if (slot == nullptr) slot = new Handle;
    *slot = std::move(replacement);
  } else {
    delete std::exchange(slot, nullptr);
  }
  return previous;
}

}  // namespace golden
