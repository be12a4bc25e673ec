// The fast escapers must give exactly the bytes of the plain ones on any input.
#include "report/fast_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "report/plain_escape.h"

namespace golden {
namespace {

// Text that meets every branch of both escapers, with the special bytes landing
// at every place in an eight-byte word: runs of plain ASCII of any length between
// escapes, line ends, controls, "]]>" runs, valid characters of each length,
// U+FFFE and U+FFFF, ill-formed sequences of each kind, and raw random bytes.
std::string generated_text(std::mt19937& random) {
  static const char* const kPieces[] = {
      "]]>",
      "]]]]>>",
      "]]",
      "]",
      "<?",
      "<",
      ">",
      "\n",
      "\r",
      "\r\n",
      "\t",
      "\"",
      "\\",
      "\x01",
      "\x1F",
      "\x7F",
      "\xC3\xA9",
      "\xE2\x86\x92",
      "\xF0\x9F\x98\x80",
      "\xEF\xBF\xBE",
      "\xEF\xBF\xBF",
      "\xEF\xBF\xBD",
      "\x80",
      "\xBF",
      "\xFF",
      "\xC3",
      "\xE2\x86",
      "\xF0\x9F\x98",
      "\xC0\xAF",
      "\xE0\x80\x80",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
  };
  std::string text;
  const int pieces = static_cast<int>(random() % 24);
  for (int i = 0; i < pieces; ++i) {
    switch (random() % 4) {
      case 0: text.append(random() % 40, static_cast<char>('a' + random() % 26)); break;
      case 1: text += static_cast<char>(random() % 256); break;
      default: text += kPieces[random() % std::size(kPieces)]; break;
    }
  }
  return text;
}

void expect_same(const std::string& text) {
  SCOPED_TRACE(::testing::PrintToString(text.size() > 200 ? text.substr(0, 200) + "..." : text));
  // Appended after what the buffer already holds, which stays as it was.
  std::string json = "kept";
  append_json_string(json, text);
  ASSERT_EQ(json, "kept" + plain_json_string(text));
  std::string cdata = "kept";
  append_junit_cdata(cdata, text);
  ASSERT_EQ(cdata, "kept" + plain_junit_cdata(text));
}

TEST(FastEscape, SameAsPlainOnGeneratedText) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 30000; ++round) ASSERT_NO_FATAL_FAILURE(expect_same(generated_text(random)));
}

// The fast escapers work in blocks of 16 KiB; a character, a "]]>" or a line end
// may straddle the seam, and a long output spans many blocks.
TEST(FastEscape, SameAsPlainAcrossBlockSeams) {
  std::mt19937 random(1217);
  constexpr std::size_t kBlock = 16 * 1024;
  for (int round = 0; round < 60; ++round) {
    std::string text(kBlock - random() % 8, 'x');
    while (text.size() < 2 * kBlock + 64) text += generated_text(random);
    ASSERT_NO_FATAL_FAILURE(expect_same(text));
  }
}

TEST(FastEscape, EmptyTextHasOneEmptySection) {
  expect_same("");
  EXPECT_EQ(plain_junit_cdata(""), "<![CDATA[]]>");
  EXPECT_EQ(plain_json_string(""), "");
}

}  // namespace
}  // namespace golden
