// SipHash-1-3 with both key halves zero, as the seeded shuffle uses it.
#pragma once

#include <cstdint>
#include <string_view>

namespace golden {

class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  void write_u64(std::uint64_t value);  // little-endian
  void write_u8(std::uint8_t value);
  std::uint64_t finish() const;

 private:
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned ntail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace golden
