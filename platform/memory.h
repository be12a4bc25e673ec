// Fast path, kept for bench/output_designs.cpp (256 MiB on both streams against first writes to new memory).
// Fresh memory about to be filled in full: mapping all of its pages at once costs
// far less than taking one page fault per page as the copy reaches it (under
// virtualisation a fault can cost tens of microseconds).
#pragma once

#include <cstddef>

namespace golden {

// Maps the pages that lie wholly inside [data, data + size) for writing, when the
// platform can and the range is large enough to matter. Contents are unchanged;
// failure is harmless and ignored.
void prefault_for_writing(void* data, std::size_t size) noexcept;

}  // namespace golden
