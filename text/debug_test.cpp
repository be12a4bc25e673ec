/*
 * Pins the exact text that failure messages show for strings, raw bytes and integer parse errors.
 * A table fixes chosen escapes, and a randomized test then checks rules that must hold for any
 * input, valid UTF-8 or not. The byte-list form also labels failing inputs in both, so a broken
 * quoted form cannot hide what was fed in.
 */
#include "text/debug.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/utf8.h"

namespace golden {
namespace {

TEST(DebugText, EscapesWhatCannotBeSeen) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"exit code mismatch", R"("exit code mismatch")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"it's", R"("it's")"},
      {"C:\\p\\tests/golden/quorl\\setup.exitcode", R"("C:\\p\\tests/golden/quorl\\setup.exitcode")"},
      {std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x01\x1B\x1F\x7F", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
      {"\xC2\x85\xC2\x9F", R"("\u{85}\u{9f}")"},          // C1 controls
      {"\xC2\xA0|\xE3\x80\x80", R"("\u{a0}|\u{3000}")"},  // spaces other than U+0020
      {"\xC2\xAD", R"("\u{ad}")"},                        // soft hyphen
      {"a\xE2\x80\x8B\xE2\x80\x8Fz", R"("a\u{200b}\u{200f}z")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},
      {"\xE2\x80\xAA\xE2\x80\xAE", R"("\u{202a}\u{202e}")"},  // bidirectional overrides
      {"\xE2\x81\xA0\xE2\x81\xA4", R"("\u{2060}\u{2064}")"},
      {"\xEF\xBB\xBF"
       "1",
       R"("\u{feff}1")"},
      {"\xEF\xBF\xB9\xEF\xBF\xBB", R"("\u{fff9}\u{fffb}")"},
      {"\xEF\xB7\x90\xEF\xBF\xBE\xF4\x8F\xBF\xBF", R"("\u{fdd0}\u{fffe}\u{10ffff}")"},  // noncharacters
      {"\xCD\xB8", R"("\u{378}")"},                                                     // unassigned
      {"\xF3\xA0\x80\x81", R"("\u{e0001}")"},                                           // tag character
      {"e\xCC\x81", R"("e\u{301}")"},                                                   // combining acute accent
      {"\xD2\x83\xD6\x91\xE1\xAA\xB0\xE1\xB7\x80\xE2\x83\x90\xEF\xB8\xA0",
       R"("\u{483}\u{591}\u{1ab0}\u{1dc0}\u{20d0}\u{fe20}")"},  // combining blocks
      {"\xE0\xA4\xBE", R"("\u{93e}")"},                         // a spacing mark
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xE2\x82\xAC",
       "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xE2\x82\xAC\""},
      {"\xEE\x80\x80", "\"\xEE\x80\x80\""},  // private use prints
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD prints
      {"a\xFF"
       "b",
       R"("a\u{fffd}b")"},  // stray bytes never pass through
      {"\xE1\x80", R"("\u{fffd}\u{fffd}")"},
      {"\xED\xA0\x80", R"("\u{fffd}\u{fffd}\u{fffd}")"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(debug_text(input), expected) << "input " << debug_bytes(input);
  }
}

TEST(DebugText, AnyBytesGiveQuotedValidText) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failing input
  // comes back on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 9, which covers empty input and leaves room for whole four-byte
    // sequences.
    std::string input(random() % 10, '\0');
    for (char& c : input) c = static_cast<char>(random() % 256);
    const std::string form = debug_text(input);
    ASSERT_TRUE(is_valid_utf8(form)) << "input " << debug_bytes(input);
    // Must come before the checks below: front and back need a non-empty string, and size minus 2
    // would wrap around for a single character.
    ASSERT_GE(form.size(), 2u);
    ASSERT_EQ(form.front(), '"');
    ASSERT_EQ(form.back(), '"');
    // Read as unsigned, because bytes of multi-byte characters could be negative as plain char and
    // fail the comparison.
    for (unsigned char c : form.substr(1, form.size() - 2)) ASSERT_GE(c, 0x20) << "raw control in " << form;
  }
}

TEST(DebugBytes, ListsDecimalBytes) {
  EXPECT_EQ(debug_bytes(""), "[]");
  EXPECT_EQ(debug_bytes("No\n"), "[78, 111, 10]");
  // The length of 3 keeps the zero byte, and 255 rather than -1 shows that bytes are listed
  // unsigned.
  EXPECT_EQ(debug_bytes(std::string("\xFF\x00\x80", 3)), "[255, 0, 128]");
  // The wrapper selects the byte-list overload; the same text as a plain string would come out
  // quoted.
  EXPECT_EQ(debug_form(Bytes{"OK\n"}), "[79, 75, 10]");
}

TEST(ParseIntErrorForms, DebugAndDisplay) {
  struct Case {
    IntErrorKind kind;
    const char* debug;
    const char* display;
  };
  // One row per error kind. A kind added to the enum is not picked up by itself and needs its own
  // row.
  const Case cases[] = {
      {IntErrorKind::Empty, "ParseIntError { kind: Empty }", "cannot parse integer from empty string"},
      {IntErrorKind::InvalidDigit, "ParseIntError { kind: InvalidDigit }", "invalid digit found in string"},
      {IntErrorKind::PosOverflow, "ParseIntError { kind: PosOverflow }", "number too large to fit in target type"},
      {IntErrorKind::NegOverflow, "ParseIntError { kind: NegOverflow }", "number too small to fit in target type"},
      {IntErrorKind::Zero, "ParseIntError { kind: Zero }", "number would be zero for non-zero type"},
  };
  for (const Case& c : cases) {
    const ParseIntError error{c.kind};
    EXPECT_EQ(error.debug(), c.debug);
    EXPECT_EQ(error.display(), c.display);
    EXPECT_EQ(debug_form(error), c.debug);
  }
}

}  // namespace
}  // namespace golden
