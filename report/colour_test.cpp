// The two colour terminals, and when colour is used.
#include "report/colour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/terminfo.h"
#include "testing/report_test_util.h"
#include "testing/scoped_env.h"

namespace golden {
namespace {

// Holds everything a colour change and a reset need. setab is never sent in these tests but must
// be present, or the colour count becomes 0.
TerminalEntry colour_entry(std::int32_t colours, std::string setaf = "\x1b[3%p1%dm") {
  TerminalEntry entry;
  entry.numbers["colors"] = colours;
  entry.strings["setaf"] = std::move(setaf);
  entry.strings["setab"] = "\x1b[4%p1%dm";
  entry.strings["sgr0"] = "\x1b[m";
  return entry;
}

// The sink is declared before the terminal because the terminal keeps a reference to it. Members
// are built in this order and destroyed in reverse, so the sink outlives its user.
struct Captured {
  explicit Captured(TerminalEntry entry) : terminal(std::move(entry), sink) {}
  StringSink sink;
  CapabilityTerminal terminal;
};

TEST(CapabilityTerminal, BrightColoursFallBackOnlyWhereTheTerminalLacksThem) {
  // Sends 3 and the number below 8, otherwise 9 and the number less 8, so 2 gives "32" and 10
  // gives "92". The bytes sent thus show whether the terminal folded the colour before expanding
  // the string.
  const std::string bright_aware = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
  struct Case {
    std::int32_t colours;
    Colour colour;
    std::string sent;
  };
  for (const Case& c : std::vector<Case>{
           {8, Colour::Green, "\x1b[32m"},
           {8, Colour::BrightGreen, "\x1b[32m"},
           {8, Colour::BrightWhite, "\x1b[37m"},
           {16, Colour::BrightGreen, "\x1b[92m"},
           {16, Colour::Red, "\x1b[31m"},
           {256, Colour::BrightRed, "\x1b[91m"},
           {9, Colour::BrightBlack, "\x1b[90m"},  // 8 is below the count: kept
           {9, Colour::BrightRed, "\x1b[31m"},
       }) {
    Captured captured(colour_entry(c.colours, bright_aware));
    auto changed = captured.terminal.set_foreground(c.colour);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(*changed);
    EXPECT_EQ(captured.sink.text, c.sent) << c.colours << " colours, colour " << static_cast<unsigned>(c.colour);
  }
}

// The difference view takes its colours from the report's terminal as
// sequences, writes none of them to the terminal while doing so, and has none
// where the report is not coloured or not coloured through sequences.
TEST(CapabilityTerminal, DifferenceColoursAreTheTerminalsSequences) {
  // The default setaf puts the number straight after the 3, so red (1) and green (2) can be read
  // off the expected sequences.
  Captured captured(colour_entry(8));
  const DifferenceColours colours = difference_colours(captured.terminal, true);
  EXPECT_EQ(colours.removed, "\x1b[31m");
  EXPECT_EQ(colours.added, "\x1b[32m");
  EXPECT_EQ(colours.reset, "\x1b[m");
  EXPECT_EQ(captured.sink.text, "");

  const StdoutSink plain;
  const test_support::MarkingSink console_like;
  for (const DifferenceColours& none :
       {difference_colours(captured.terminal, false), difference_colours(plain, true),
        difference_colours(captured.sink, true), difference_colours(console_like, true)}) {
    // The joined string is empty only when all three parts are, so one comparison covers them.
    EXPECT_EQ(none.removed + none.added + none.reset, "");
  }
  // This entry still has its sgr0 string. The reset must be withheld as well when the colours are
  // missing.
  Captured colourless(colour_entry(0));
  const DifferenceColours without = difference_colours(colourless.terminal, true);
  EXPECT_EQ(without.removed + without.added + without.reset, "");
}

TEST(CapabilityTerminal, ColourCountNeedsBothColourStrings) {
  // Each of the three entries lacks exactly one thing the count depends on: setab, setaf or the
  // colors number.
  TerminalEntry no_setab = colour_entry(8);
  no_setab.strings.erase("setab");
  TerminalEntry no_setaf = colour_entry(8);
  no_setaf.strings.erase("setaf");
  TerminalEntry no_colors = colour_entry(8);
  no_colors.numbers.clear();
  for (TerminalEntry* entry : {&no_setab, &no_setaf, &no_colors}) {
    Captured captured(*entry);
    EXPECT_EQ(captured.terminal.colour_count(), 0u);
    auto changed = captured.terminal.set_foreground(Colour::Red);
    ASSERT_TRUE(changed);
    // False without an error means the terminal cannot make the change, which callers can tell
    // apart from a failed write.
    EXPECT_FALSE(*changed);
    EXPECT_EQ(captured.sink.text, "");
    // The reset is still sent.
    auto reset = captured.terminal.reset_colours();
    ASSERT_TRUE(reset);
    EXPECT_TRUE(*reset);
    EXPECT_EQ(captured.sink.text, "\x1b[m");
  }
  // A count above 16 is kept as it is, not cut down to the sixteen named colours.
  EXPECT_EQ(Captured(colour_entry(256)).terminal.colour_count(), 256u);
}

TEST(CapabilityTerminal, ResetUsesTheFirstOfSgr0SgrOp) {
  struct Case {
    std::map<std::string, std::string> strings;
    bool changed;
    std::string sent;
  };
  // A reset passes no parameters, so both conditions are false: p9 selects the else branch,
  // "\x1b(B", and p1 leaves out ";7". What remains is "\x1b(B\x1b[0m".
  const std::string sgr = "%?%p9%t\x1b(0%e\x1b(B%;\x1b[0%?%p1%t;7%;m";
  // The row with an empty sgr0 reports a change but sends nothing, because a name that is present
  // ends the search before op. The last row has no names at all and reports no change.
  for (const Case& c : std::vector<Case>{
           {{{"sgr0", "\x1b[m"}, {"sgr", sgr}, {"op", "\x1b[39;49m"}}, true, "\x1b[m"},
           {{{"sgr", sgr}, {"op", "\x1b[39;49m"}}, true, "\x1b(B\x1b[0m"},
           {{{"op", "\x1b[39;49m"}}, true, "\x1b[39;49m"},
           {{{"sgr0", ""}, {"op", "\x1b[39;49m"}}, true, ""},
           {{{"sgr0", "\x1b[m\x0f$<2>"}}, true, "\x1b[m\x0f"},
           {{}, false, ""},
       }) {
    // No colors number is set, so the count is 0 throughout and the reset is shown not to depend
    // on it.
    TerminalEntry entry;
    entry.strings = c.strings;
    Captured captured(entry);
    auto reset = captured.terminal.reset_colours();
    ASSERT_TRUE(reset);
    EXPECT_EQ(*reset, c.changed);
    EXPECT_EQ(captured.sink.text, c.sent);
  }
}

TEST(CapabilityTerminal, ExpansionErrorsAreInvalidData) {
  // %p1 pushes the colour number, and %l then asks for the length of a string, so expansion fails
  // after the entry has passed the colour count check.
  Captured captured(colour_entry(8, "%p1%l"));
  auto changed = captured.terminal.set_foreground(Colour::Green);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(changed.error().message(), "a non-str was used with %l");
  // Expansion finishes before the write starts, so a failing string leaves no partial sequence in
  // the output.
  EXPECT_EQ(captured.sink.text, "");

  TerminalEntry bad_reset;
  // %d needs a value, but a reset passes no parameters and nothing has been pushed.
  bad_reset.strings["sgr0"] = "%d";
  Captured reset(bad_reset);
  auto result = reset.terminal.reset_colours();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(result.error().message(), "stack is empty");
}

TEST(UseColour, FollowsTheChoice) {
  RunOptions options;
  // Always is tried with capture off and Never with capture on, the settings that would pull Auto
  // the other way.
  options.color = ColorChoice::Always;
  options.no_capture = true;
  EXPECT_TRUE(use_colour(options));
  options.color = ColorChoice::Never;
  options.no_capture = false;
  EXPECT_FALSE(use_colour(options));
  options.color = ColorChoice::Auto;
  options.no_capture = true;
  EXPECT_FALSE(use_colour(options));
  // Auto with capture on follows whether standard output is a terminal, which a
  // unit test cannot choose: ColourInTerminal (in a real terminal) and
  // ColourInFiles (into a file) run the program both ways.
}

TEST(ConsoleAttributes, ColourBitsBothWays) {
  struct Case {
    Colour foreground;
    Colour background;
    std::uint16_t word;
  };
  // The low hex digit is the foreground, the high one the background. In 0x9F, bright blue gives 1
  // | 8 = 9 and bright white gives 7 | 8 = F.
  for (const Case& c : std::vector<Case>{
           {Colour::Green, Colour::Black, 0x02},
           {Colour::Red, Colour::White, 0x74},
           {Colour::Yellow, Colour::Blue, 0x16},
           {Colour::Cyan, Colour::Magenta, 0x53},
           {Colour::BrightGreen, Colour::Black, 0x0A},
           {Colour::BrightWhite, Colour::BrightBlue, 0x9F},
       }) {
    EXPECT_EQ(console_attribute_word(static_cast<unsigned>(c.foreground), static_cast<unsigned>(c.background)), c.word);
  }
  // Takes every colour through the word and back, once in each half. The shift brings the
  // background bits down to where the decoder reads them.
  for (unsigned colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(colour_of_console_bits(console_attribute_word(colour, 0)), colour);
    EXPECT_EQ(colour_of_console_bits(console_attribute_word(0, colour) >> 4), colour);
  }
}

#ifndef _WIN32
TEST(ConsoleTerminal, WithoutAConsoleStillReportsAChange) {
  // The result says the terminal accepted the request, not that a console changed: apply drops the
  // outcome of both its calls.
  ConsoleTerminal terminal;
  EXPECT_TRUE(terminal.set_foreground(Colour::Green).value());
  EXPECT_TRUE(terminal.reset_colours().value());
}

TEST(OpenColourTerminal, PlainOutputWithoutAnEntry) {
  // TERM names nothing anywhere: POSIX has no console to fall back on.
  std::unique_ptr<Sink> sink;
  {
    // The sink must be opened inside this block, while the override of TERM is in place.
    const test_support::ScopedEnv term("TERM", "golden-no-such-terminal");
    sink = open_colour_terminal();
  }
  if (std::getenv("MSYSCON") != nullptr) GTEST_SKIP() << "MSYSCON is set";
  EXPECT_EQ(sink, nullptr);
}
#endif

}  // namespace
}  // namespace golden
