// Coverage for libFuzzer from GCC's instrumentation. GCC marks every basic block
// with a call of __sanitizer_cov_trace_pc, which the libFuzzer of the system's
// clang runtime no longer accepts; this maps each block's address onto the
// inline 8-bit counters that libFuzzer does take. Its own functions are never
// instrumented (they would count themselves).
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 16;
std::uint8_t counters[kCounters];
// libFuzzer pairs every counter with an entry of this table (an address and
// flags); the entries are only ever printed, so they number the counters.
std::uintptr_t entries[2 * kCounters];

}  // namespace

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

[[gnu::constructor, gnu::no_sanitize_coverage]] static void register_counters() {
  for (std::size_t i = 0; i < kCounters; ++i) entries[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
  __sanitizer_cov_pcs_init(entries, entries + 2 * kCounters);
}

extern "C" [[gnu::no_sanitize_coverage, gnu::no_sanitize("address", "undefined")]] void __sanitizer_cov_trace_pc() {
  auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  block ^= block >> 17;
  block *= 0x9E3779B97F4A7C15ULL;
  ++counters[block >> 48];
}
