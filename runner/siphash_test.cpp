#include "runner/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/case_names.h"

namespace golden {
namespace {

// The reference key of the algorithm's authors: bytes 00 01 ... 0f.
constexpr std::uint64_t kKey0 = 0x0706050403020100ULL;
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ULL;

std::string counting_bytes(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

template <class Hasher>
std::uint64_t keyed_hash(std::string_view bytes) {
  Hasher hasher(kKey0, kKey1);
  hasher.write(bytes);
  return hasher.finish();
}

// The shared round and finalization code, checked against the published 2-4
// vectors (message 00 01 02 ... of the given length, reference key).
TEST(SipHash, SharedCoreMatchesPublishedTwoFourVectors) {
  const struct {
    std::size_t length;
    std::uint64_t hash;
  } vectors[] = {
      {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL}, {4, 0xcf2794e0277187b7ULL}, {15, 0xa129ca6149be45e5ULL},
  };
  for (const auto& vector : vectors) {
    EXPECT_EQ(keyed_hash<SipHasher24>(counting_bytes(vector.length)), vector.hash)
        << "message length " << vector.length;
  }
}

TEST(SipHash, OneThreeMatchesKnownVectors) {
  // Empty message under the reference key.
  EXPECT_EQ(keyed_hash<SipHasher13>(""), 0xabac0158050fc4dcULL);

  // The name hash of the nine example case names in their order, in the shuffle's
  // layout: the count, then per name 2, its bytes, 0xff and its padding 0.
  SipHasher13 names;
  names.write_u64(test_support::kExampleCaseNames.size());
  for (const std::string& name : test_support::kExampleCaseNames) {
    names.write_u64(2);
    names.write(name);
    names.write_u8(0xff);
    names.write_u64(0);
  }
  EXPECT_EQ(names.finish(), 0x185b113ddc0652f1ULL);
}

// However a message is cut into writes, the hash is that of the whole message;
// this exercises the partial-block carry at every offset.
TEST(SipHash, SplitWritesGiveTheWholeMessageHash) {
  const std::string message = counting_bytes(40);
  const std::uint64_t whole = keyed_hash<SipHasher13>(message);
  for (std::size_t cut1 = 0; cut1 <= message.size(); ++cut1) {
    for (std::size_t cut2 = cut1; cut2 <= message.size(); cut2 += 3) {
      SipHasher13 hasher(kKey0, kKey1);
      hasher.write(std::string_view(message).substr(0, cut1));
      hasher.write(std::string_view(message).substr(cut1, cut2 - cut1));
      hasher.write(std::string_view(message).substr(cut2));
      ASSERT_EQ(hasher.finish(), whole) << "cuts at " << cut1 << " and " << cut2;
    }
  }
}

TEST(SipHash, IntegersAreWrittenLittleEndian) {
  SipHasher13 numbers;
  numbers.write_u64(0x0807060504030201ULL);
  numbers.write_u8(0x09);
  SipHasher13 bytes;
  bytes.write(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
  EXPECT_EQ(numbers.finish(), bytes.finish());
  EXPECT_EQ(siphash13("abc"), [] {
    SipHasher13 hasher;
    hasher.write("abc");
    return hasher.finish();
  }());
}

TEST(SipHash, FinishDoesNotDisturbTheState) {
  SipHasher13 hasher;
  hasher.write("golden");
  const std::uint64_t first = hasher.finish();
  EXPECT_EQ(hasher.finish(), first);
  hasher.write("_setup");
  EXPECT_EQ(hasher.finish(), siphash13("golden_setup"));
}

}  // namespace
}  // namespace golden
