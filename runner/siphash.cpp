/*
 * Computes SipHash incrementally, with the round counts as template parameters. Writes of any size
 * gather bytes in tail_, and each full eight bytes go through absorb into the four state words;
 * finish then mixes in the remainder and the length.
 */
#include "runner/siphash.h"

#include <bit>

namespace golden {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

template <unsigned C, unsigned D>
BasicSipHasher<C, D>::BasicSipHasher(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

template <unsigned C, unsigned D>
void BasicSipHasher<C, D>::absorb(std::uint64_t block) {
  v3_ ^= block;
  for (unsigned i = 0; i < C; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

template <unsigned C, unsigned D>
void BasicSipHasher<C, D>::write(std::string_view bytes) {
  length_ += bytes.size();
  for (const char c : bytes) {
    // The cast to unsigned char keeps a byte of 0x80 or more from sign-extending over the bytes
    // beside it.
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * ntail_);
    if (++ntail_ == 8) {
      absorb(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
}

template <unsigned C, unsigned D>
void BasicSipHasher<C, D>::write_u64(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  write(std::string_view(bytes, 8));
}

template <unsigned C, unsigned D>
void BasicSipHasher<C, D>::write_u8(std::uint8_t value) {
  const char byte = static_cast<char>(value);
  write(std::string_view(&byte, 1));
}

template <unsigned C, unsigned D>
std::uint64_t BasicSipHasher<C, D>::finish() const {
  // Works on copies, so the hasher can be written to and finished again.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // At most seven bytes are pending, so the top byte is free for the length modulo 256. After
  // "abc" this is 0x0300000000636261.
  const std::uint64_t last = ((length_ & 0xff) << 56) | tail_;
  v3 ^= last;
  for (unsigned i = 0; i < C; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (unsigned i = 0; i < D; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// The member definitions are visible only here, so a new variant needs its own instantiation.
template class BasicSipHasher<1, 3>;
template class BasicSipHasher<2, 4>;

std::uint64_t siphash13(std::string_view bytes) {
  SipHasher13 hasher;
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace golden
