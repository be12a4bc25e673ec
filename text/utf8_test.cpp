/*
 * Checks lossy decoding, validation and white-space trimming of UTF-8 against tables of inputs at
 * the edges of the well-formed ranges. A test on pseudo-random bytes then ties the three together:
 * decoded text must validate, must equal its input exactly when that input was valid, and must
 * still validate after trimming.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/debug.h"

namespace golden {
namespace {

// U+FFFD takes three bytes, so decoded text can be up to three times as long as its input.
const std::string kReplacement = "\xEF\xBF\xBD";

std::string replacements(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kReplacement;
  return out;
}

struct DecodeCase {
  std::string input;
  std::string expected;
};

TEST(DecodeUtf8Lossy, ReplacesEachMaximalSubpartOnce) {
  // In E0 9F 80 the second byte is below the A0 that E0 requires, so E0 is replaced alone; 9F and
  // 80 cannot start a character and get one replacement each, three in all. In E1 80 41 the 80
  // fits, so E1 80 is one subpart and 41 survives as "A".
  const DecodeCase cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},  // U+FFFF and U+10FFFF are well formed
      {"\x80", replacements(1)},
      {"\xBF\x80", replacements(2)},
      {"\xFF", replacements(1)},
      {"\xC0\xAF", replacements(2)},          // C0 can never lead
      {"\xE0\x9F\x80", replacements(3)},      // overlong three-byte form
      {"\xF0\x80\x80", replacements(3)},      // overlong four-byte form
      {"\xED\xA0\x80", replacements(3)},      // a surrogate
      {"\xF4\x90\x80\x80", replacements(4)},  // above U+10FFFF
      {"\xE1\x80\x41", kReplacement + "A"},   // a truncated sequence is one subpart
      {"\xF1\x80\x80", replacements(1)},      // truncated at the very end
      {"\xF1\x80\x80\x41", kReplacement + "A"},
      {"\xC2", replacements(1)},
      {"\xC2\xC2\xA9", kReplacement + "\xC2\xA9"},
      // The worked example of the Unicode Standard's substitution of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + replacements(3) + "b" + kReplacement + "c" + replacements(2) + "d"},
      {"STOPPED:\xFF\xFEnosuchid", "STOPPED:" + replacements(2) + "nosuchid"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.input), c.expected) << "input " << debug_bytes(c.input);
  }
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  // Neighbouring cases sit on both sides of a limit: ED 9F BF is U+D7FF, just before the
  // surrogates, and ED A0 80 would be U+D800. The explicit length 10 keeps the bytes after the
  // embedded nul, where a plain literal would end.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"0\n", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xEF\xBB\xBF"
       "1",
       true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", false},
      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xE0\xA0\x80", true},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF0\x90\x80\x80", true},
      {"abc\xE2\x82", false},
      {std::string("nul\0inside", 10), true},
  };
  for (const auto& [input, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(input), valid) << "input " << debug_bytes(input);
  }
}

TEST(DecodeUtf8Lossy, AlwaysGivesValidTextAndKeepsValidInput) {
  // Random bytes biased towards the lead and continuation bytes where the
  // decoder's decisions lie.
  std::mt19937 random(20240611);
  const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                       0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  // The fixed seed and plain remainders give the same inputs, of 0 to 7 bytes, on every run.
  for (int round = 0; round < 20000; ++round) {
    std::string input(random() % 8, '\0');
    for (char& c : input) c = static_cast<char>(interesting[random() % sizeof interesting]);
    const std::string decoded = decode_utf8_lossy(input);
    ASSERT_TRUE(is_valid_utf8(decoded)) << "input " << debug_bytes(input);
    ASSERT_EQ(decoded == input, is_valid_utf8(input)) << "input " << debug_bytes(input);
    // U+FFFD is itself well formed, so a second pass finds nothing to replace.
    ASSERT_EQ(decode_utf8_lossy(decoded), decoded);
    // The view points into `decoded`, which must outlive it. C2 A0 41 can occur here and trims to
    // 41: a white-space character goes whole or not at all.
    const std::string_view trimmed = trim_unicode_whitespace(decoded);
    ASSERT_EQ(is_valid_utf8(trimmed), true) << "input " << debug_bytes(input);
  }
}

TEST(TrimUnicodeWhitespace, RemovesWhiteSpaceAtBothEndsOnly) {
  // A hex escape takes in every hex digit that follows, so "\x85" and "7" are separate literals,
  // joined by the compiler.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"0\n", "0"},
      {" 2 \r\n", "2"},
      {"\t\v\f\r\n x \t\v\f\r\n", "x"},
      {"1 2", "1 2"},
      {"   ", ""},
      {"\xC2\x85"
       "7\xC2\x85",
       "7"},  // U+0085
      {"\xC2\xA0"
       "7\xC2\xA0",
       "7"},  // U+00A0
      {"\xE1\x9A\x80"
       "7\xE1\x9A\x80",
       "7"},  // U+1680
      {"\xE2\x80\x80\xE2\x80\x8A"
       "7",
       "7"},                               // U+2000, U+200A
      {"7\xE2\x80\xA8\xE2\x80\xA9", "7"},  // U+2028, U+2029
      {"\xE2\x80\xAF"
       "7\xE2\x81\x9F",
       "7"},  // U+202F, U+205F
      {"\xE3\x80\x80"
       "7\xE3\x80\x80",
       "7"},  // U+3000
      {"\xEF\xBB\xBF"
       "7",
       "\xEF\xBB\xBF"
       "7"},  // a byte-order mark is not white space
      {"\xE2\x80\x8B"
       "7",
       "\xE2\x80\x8B"
       "7"},  // nor is U+200B
      {"7\xE2\x80\x8B", "7\xE2\x80\x8B"},
      {"\x1C"
       "7",
       "\x1C"
       "7"},                       // information separators are not either
      {"\xFF \xFF", "\xFF \xFF"},  // stray bytes stop the trim
      {" \xC2", "\xC2"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(trim_unicode_whitespace(input), expected) << "input " << debug_bytes(input);
  }
}

}  // namespace
}  // namespace golden
