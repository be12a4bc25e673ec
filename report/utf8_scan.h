// Fast path, kept for bench/reports.cpp (JSON and JUnit reports of large outputs).
// Walking captured output for the machine-readable reports in one pass: UTF-8 is
// checked as it goes, with the same maximal-subpart substitution as
// decode_utf8_lossy, so that no decoded copy of a large output is made first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/utf8.h"

namespace golden::utf8 {

struct Sequence {
  bool valid;
  std::size_t length;   // bytes covered: the character, or the ill-formed subpart U+FFFD replaces
  char32_t code_point;  // when valid
};

// The character (or ill-formed subpart) that starts at `at`, a byte of 0x80 or more.
inline Sequence non_ascii_at(std::string_view bytes, std::size_t at) {
  const Utf8Step step = decode_utf8_step(bytes, at);
  return {step.valid, step.length, step.code_point};
}

// U+FFFD in UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace golden::utf8

namespace golden::swar {

// Eight bytes at a time, for finding the end of a run of bytes that need no
// attention. Each test tells exactly whether any byte of the word qualifies.
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Some byte is below `limit` (at most 0x80).
constexpr bool any_below(std::uint64_t word, unsigned limit) {
  return ((word - kOnes * limit) & ~word & kHighBits) != 0;
}
// Some byte equals `byte`.
constexpr bool any_equal(std::uint64_t word, unsigned byte) {
  const std::uint64_t zeroed = word ^ (kOnes * byte);
  return ((zeroed - kOnes) & ~zeroed & kHighBits) != 0;
}
// Some byte is above `limit` (below 0x80).
constexpr bool any_above(std::uint64_t word, unsigned limit) {
  return (((word + kOnes * (127 - limit)) | word) & kHighBits) != 0;
}

inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace golden::swar
