// SipHash with both key halves zero by default, as the seeded shuffle uses it
// (the 1-3 variant: one compression round per block, three finalization rounds).
#pragma once

#include <cstdint>
#include <string_view>

namespace golden {

template <unsigned CompressionRounds, unsigned FinalizationRounds>
class BasicSipHasher {
 public:
  explicit BasicSipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  // The message is the concatenation of everything written, in order.
  void write(std::string_view bytes);
  void write_u64(std::uint64_t value);  // little-endian
  void write_u8(std::uint8_t value);
  std::uint64_t finish() const;

 private:
  void absorb(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // bytes not yet forming a whole block, little-endian
  unsigned ntail_ = 0;
  std::uint64_t length_ = 0;
};

using SipHasher13 = BasicSipHasher<1, 3>;
// The common 2-4 variant; shares the code, so its published vectors check it.
using SipHasher24 = BasicSipHasher<2, 4>;

extern template class BasicSipHasher<1, 3>;
extern template class BasicSipHasher<2, 4>;

// SipHash-1-3 with zero keys over `bytes`.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace golden
