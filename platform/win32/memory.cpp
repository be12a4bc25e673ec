#include "platform/memory.h"

namespace golden {

// Committed memory is mapped as it is first touched; there is no call that maps a
// range for writing in advance, and nothing measured here asks for one.
void prefault_for_writing(void* /*data*/, std::size_t /*size*/) noexcept {}

}  // namespace golden
