// UTF-8: checking, decoding one step at a time, lossy decoding and encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace golden {

bool is_valid_utf8(std::string_view bytes);

// One step of decoding at `at` (inside `bytes`): the code point (or none for an
// ill-formed sequence) and how many bytes it covers. For an ill-formed sequence
// the count is the length of its maximal subpart (at least 1), which is exactly
// what one U+FFFD replaces.
struct Utf8Step {
  bool valid;
  char32_t code_point;
  std::size_t length;
};
Utf8Step decode_utf8_step(std::string_view bytes, std::size_t at);

// Length of the character that starts with `lead` as its lead byte claims it, for
// splitting text that is only mostly UTF-8: a stray byte counts as one.
std::size_t utf8_sequence_length(unsigned char lead);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Decodes UTF-8, replacing each maximal invalid subpart by U+FFFD (the Unicode
// Standard's substitution of maximal subparts); valid text comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace golden
