// Fast path, kept for bench/output_designs.cpp (256 MiB on both streams against first writes to new memory).
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace golden {

void prefault_for_writing(void* data, std::size_t size) noexcept {
#ifdef MADV_POPULATE_WRITE
  // Below this a few faults cost less than the call.
  constexpr std::size_t kWorthIt = 64 * 1024;
  if (size < kWorthIt) return;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const auto page = static_cast<std::uintptr_t>(page_size > 0 ? page_size : 4096);
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
#ifdef MADV_HUGEPAGE
  // Large ranges in large pages where the system has them: one mapping for 512
  // small pages. Only whole large pages inside the range are advised.
  constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
  const auto large_begin = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const auto large_end = end & ~(kLargePage - 1);
  if (large_end > large_begin) {
    (void)::madvise(reinterpret_cast<void*>(large_begin), large_end - large_begin, MADV_HUGEPAGE);
  }
#endif
  // Kernels before 5.14 refuse the advice; the pages then fault in one by one.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace golden
