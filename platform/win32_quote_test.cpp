#include "platform/win32_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace golden {
namespace {

struct QuoteCase {
  std::string argument;
  std::string quoted;
};

// What the C runtime's splitter needs to give each argument back. Raw strings
// keep the backslashes readable.
const QuoteCase kQuoteCases[] = {
    {"", R"("")"},
    {"plain", "plain"},
    {"a b", R"("a b")"},
    {"tab\there", "\"tab\there\""},
    {"line\nfeed", "\"line\nfeed\""},
    {"vert\vtab", "\"vert\vtab\""},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(")", R"("\"")"},
    {R"("")", R"("\"\"")"},
    // Backslashes stay literal unless a quote follows them.
    {R"(C:\dir\file.txt)", R"(C:\dir\file.txt)"},
    {R"(C:\dir\)", R"(C:\dir\)"},
    {R"(\\server\share)", R"(\\server\share)"},
    // Inside quotes a trailing run would escape the closing quote, so it doubles.
    {R"(C:\my dir\)", R"("C:\my dir\\")"},
    {R"(C:\my dir\\)", R"("C:\my dir\\\\")"},
    // A run before an embedded quote doubles and gains one for the quote.
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(\" \)", R"("\\\" \\")"},
    {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
    {"%PATH%&|<>^", "%PATH%&|<>^"},
};

TEST(Win32QuoteTest, QuotesEachArgumentForTheRuntimeSplitter) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << "argument: [" << c.argument << "]";
  }
}

TEST(Win32QuoteTest, CommandLineQuotesTheProgramWithoutEscapes) {
  // argv[0] is read up to the next quote with no escape rules, so a trailing
  // backslash in a folder name must not be doubled there.
  EXPECT_EQ(windows_command_line(R"(C:\Program Files\x\quorl.exe)", {}), R"("C:\Program Files\x\quorl.exe")");
  EXPECT_EQ(windows_command_line("bash", {"-c", "echo 'hello world' | Z:/t/quorl.exe deliver recvr senderid"}),
            R"("bash" -c "echo 'hello world' | Z:/t/quorl.exe deliver recvr senderid")");
  EXPECT_EQ(windows_command_line(R"(C:\x.exe)", {"", "a b", "", R"(end\)"}), R"("C:\x.exe" "" "a b" "" end\)");
}

}  // namespace
}  // namespace golden
