// The reports walk captured output once, decoding UTF-8 as they go; what they
// write must be exactly what decoding first and escaping after gives.
#include "report/utf8_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "report/json.h"
#include "text/json_escape.h"
#include "report/junit.h"
#include "report/sink.h"
#include "text/utf8.h"

namespace golden {
namespace {

// Pieces that meet every branch: escapes, CDATA breakers, line ends, controls,
// valid characters of each length, U+FFFE, and ill-formed sequences of each kind
// (lone continuation, truncated, overlong, surrogate, above U+10FFFF).
std::string random_text(std::mt19937& random) {
  static const char* const kPieces[] = {
      "]]>",
      "<?",
      "\n",
      "\r",
      "\t",
      "a",
      "]",
      "<",
      ">",
      "\"",
      "\\",
      "\x01",
      "\x1B",
      "\x7F",
      "\xC3\xA9",
      "\xE2\x86\x92",
      "\xF0\x9F\x98\x80",
      "\xEF\xBF\xBE",
      "\xEF\xBF\xBD",
      "\x80",
      "\xFF",
      "\xC3",
      "\xE2\x86",
      "\xF0\x9F\x98",
      "\xE0\x80\x80",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
  };
  std::string text;
  const int length = static_cast<int>(random() % 16);
  for (int i = 0; i < length; ++i) {
    if (random() % 4 == 0) {
      text += static_cast<char>(random() % 256);
    } else {
      text += kPieces[random() % std::size(kPieces)];
    }
  }
  return text;
}

TEST(Utf8Scan, ReportsWriteWhatDecodingFirstGives) {
  std::mt19937 random(20240917);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = random_text(random);
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::string decoded = decode_utf8_lossy(text);

    StringSink sink;
    JsonWriter writer(sink);
    CaseDescriptor descriptor;
    descriptor.name = "case";
    RunTally tally;
    ASSERT_TRUE(writer.case_finished(descriptor, CaseOutcome{OutcomeKind::Failed}, std::nullopt, text, tally));
    const std::string stdout_member = text.empty() ? "" : R"(, "stdout": ")" + json_escape(decoded) + "\"";
    ASSERT_EQ(sink.text, R"({ "type": "test", "name": "case", "event": "failed")" + stdout_member + " }\n");

    ASSERT_EQ(junit_cdata(text), junit_cdata(decoded));
  }
}

TEST(Utf8Scan, SequenceLengthsAreTheMaximalSubparts) {
  const struct {
    const char* bytes;
    bool valid;
    std::size_t length;
  } cases[] = {
      {"\xC3\xA9", true, 2},
      {"\xE2\x86\x92", true, 3},
      {"\xF0\x9F\x98\x80", true, 4},
      {"\x80", false, 1},
      {"\xC0\xAF", false, 1},
      {"\xE0\x80\x80", false, 1},
      {"\xE2\x86", false, 2},
      {"\xE2\x86"
       "a",
       false, 2},
      {"\xED\xA0\x80", false, 1},
      {"\xF4\x90\x80\x80", false, 1},
      {"\xF0\x9F\x98", false, 3},
      {"\xFF", false, 1},
  };
  for (const auto& c : cases) {
    const utf8::Sequence sequence = utf8::non_ascii_at(c.bytes, 0);
    EXPECT_EQ(sequence.valid, c.valid) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(sequence.length, c.length) << ::testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace golden
