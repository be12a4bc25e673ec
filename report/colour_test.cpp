// Capability expansion, the two colour terminals, and when colour is used.
#include "report/colour.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "platform/stdio.h"
#include "report/terminfo.h"
#include "testing/scoped_env.h"

namespace golden {
namespace {

namespace fs = std::filesystem;

struct Error {
  std::string message;
};

struct ExpansionCase {
  std::string capability;
  std::vector<std::int32_t> params;
  std::variant<std::string, Error> result;
};

void check_expansions(const std::vector<ExpansionCase>& cases) {
  for (const ExpansionCase& c : cases) {
    auto expanded = expand_capability(c.capability, c.params);
    std::string params;
    for (std::int32_t p : c.params) params += " " + std::to_string(p);
    SCOPED_TRACE("capability \"" + c.capability + "\" params" + params);
    if (const auto* text = std::get_if<std::string>(&c.result)) {
      ASSERT_TRUE(expanded) << expanded.error();
      EXPECT_EQ(*expanded, *text);
    } else {
      ASSERT_FALSE(expanded) << "gave \"" << *expanded << "\"";
      EXPECT_EQ(expanded.error(), std::get<Error>(c.result).message);
    }
  }
}

TEST(Expansion, Operators) {
  check_expansions({
      {"plain text", {}, "plain text"},
      {"%%", {}, "%"},
      {"100%%", {}, "100%"},
      {"%p1%p2%+%d", {3, 4}, "7"},
      {"%p1%p2%-%d", {3, 4}, "-1"},
      {"%p1%p2%*%d", {3, -4}, "-12"},
      {"%p1%p2%/%d", {7, 2}, "3"},
      {"%p1%p2%/%d", {-7, 2}, "-3"},
      {"%p1%p2%m%d", {7, 3}, "1"},
      {"%p1%p2%m%d", {-7, 3}, "-1"},
      {"%p1%p2%&%d", {12, 10}, "8"},
      {"%p1%p2%|%d", {12, 10}, "14"},
      {"%p1%p2%^%d", {12, 10}, "6"},
      {"%p1%p2%=%d", {3, 3}, "1"},
      {"%p1%p2%=%d", {3, 4}, "0"},
      {"%p1%p2%<%d", {3, 4}, "1"},
      {"%p1%p2%<%d", {4, 3}, "0"},
      {"%p1%p2%>%d", {4, 3}, "1"},
      {"%p1%p2%>%d", {3, 3}, "0"},
      {"%p1%p2%A%d", {2, 3}, "1"},
      {"%p1%p2%A%d", {2, 0}, "0"},
      {"%p1%p2%O%d", {0, 5}, "1"},
      {"%p1%p2%O%d", {0, 0}, "0"},
      {"%p1%!%d", {0}, "1"},
      {"%p1%!%d", {5}, "0"},
      {"%p1%~%d", {0}, "-1"},
      {"%p1%~%d", {-6}, "5"},
      {"%i%p1%d;%p2%d;%p3%d", {1, 2, 3}, "2;3;3"},
      {"%i%i%p1%d", {0}, "2"},
      {"%p1%c%p2%c", {65, 0x142}, "AB"},
      // Wrapping and division by zero, which the format leaves open.
      {"%p1%p2%+%d", {INT_MAX, 1}, "-2147483648"},
      {"%p1%p2%/%d", {5, 0}, "0"},
      {"%p1%p2%m%d", {5, 0}, "0"},
      {"%p1%p2%/%d", {INT_MIN, -1}, "-2147483648"},
      {"%p1%p2%m%d", {INT_MIN, -1}, "0"},
  });
}

TEST(Expansion, ParametersVariablesAndConstants) {
  check_expansions({
      {"%p1%d%p2%d%p3%d%p4%d%p5%d%p6%d%p7%d%p8%d%p9%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "123456789"},
      {"%p5%d", {}, "0"},  // parameters not given are 0
      {"%p1%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "1"},
      {"%p1%Pa%p2%PA%ga%gA%+%d", {5, 6}, "11"},
      {"%p1%Pz%p2%PZ%gz%d%gZ%d", {7, 8}, "78"},
      {"%ga%d%gA%d", {}, "00"},
      {"%'A'%d", {}, "65"},
      {"%'%'%c", {}, "%"},
      {"%'\xe9'%d", {}, "233"},
      {"%{42}%d", {}, "42"},
      {"%{0}%{2147483647}%+%d", {}, "2147483647"},
      {"%{}%d", {}, "0"},
  });
}

TEST(Expansion, VariablesAreFreshForEachExpansion) {
  ASSERT_EQ(expand_capability("%p1%Pa%p1%PA", {9}).value(), "");
  EXPECT_EQ(expand_capability("%ga%d%gA%d", {}).value(), "00");
}

TEST(Expansion, Conditionals) {
  const std::string chain = "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;.";
  const std::string nested = "[%?%p1%t%?%p2%tA%eB%;%eC%?%p2%tD%;%;]";
  check_expansions({
      {"%?%p1%tyes%eno%;", {1}, "yes"},
      {"%?%p1%tyes%eno%;", {0}, "no"},
      {"%?%p1%tyes%eno%;", {-3}, "yes"},
      {"%?%p1%tA%;B", {0}, "B"},
      {"%?%p1%tA%;B", {1}, "AB"},
      {chain, {1}, "one."},
      {chain, {2}, "two."},
      {chain, {3}, "other."},
      {nested, {1, 1}, "[A]"},
      {nested, {1, 0}, "[B]"},
      {nested, {0, 1}, "[CD]"},
      {nested, {0, 0}, "[C]"},
      {"%?%p1%t50%%%e%%;%;!", {1}, "50%!"},
      {"%?%p1%t50%%%e%%;%;!", {0}, "%;!"},
      // The xterm family's colour selection.
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {1}, "\x1b[31m"},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {9}, "\x1b[91m"},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {100}, "\x1b[38;5;100m"},
  });
}

TEST(Expansion, Formats) {
  check_expansions({
      {"%p1%d", {-5}, "-5"},
      {"%p1%o", {8}, "10"},
      {"%p1%x", {255}, "ff"},
      {"%p1%X", {255}, "FF"},
      {"%p1%x", {-1}, "ffffffff"},
      {"%p1%:-5d|", {42}, "42   |"},
      {"%p1%5d|", {42}, "   42|"},
      {"%p1%#x", {255}, "0xff"},
      {"%p1%#X", {255}, "0XFF"},
      {"%p1%#x", {0}, "0"},
      {"%p1%#o", {8}, "010"},
      {"%p1%.3d", {7}, "007"},
      {"%p1%5.2d|", {7}, "   07|"},
      {"%p1%.0d|", {0}, "|"},
      {"%p1%.d|", {0}, "|"},
      {"%p1%:+d", {5}, "+5"},
      {"%p1% d", {5}, " 5"},
      {"%p1%:+ d", {5}, "+5"},
      {"%p1%03d", {7}, "007"},
      {"%p1%03d", {-7}, "-07"},
      {"%p1%:-03d|", {7}, "7  |"},
      {"%p1%2d", {12345}, "12345"},
      {"%p1%d", {INT_MIN}, "-2147483648"},
      {"%p1%65535d", {1}, std::string(65534, ' ') + "1"},
  });
}

// Every combination of flags, width and precision must print what the C
// library's printf prints for an int.
TEST(Expansion, FormatsAgreeWithPrintf) {
  const std::vector<std::string> flags = {"", "-", "+", " ", "#", "0", "-+", "+ ", "#0", "-#", "0+", "- 0"};
  const std::vector<std::string> widths = {"", "1", "6", "12"};
  const std::vector<std::string> precisions = {"", ".", ".0", ".1", ".4"};
  const std::vector<std::int32_t> values = {0, 7, -7, 255, 4096, INT_MIN, INT_MAX};
  std::size_t checked = 0;
  for (const std::string& flag : flags) {
    for (const std::string& width : widths) {
      for (const std::string& precision : precisions) {
        for (char conversion : {'d', 'o', 'x', 'X'}) {
          const std::string specifier = flag + width + precision + conversion;
          for (std::int32_t value : values) {
            std::array<char, 64> expected{};
            std::string c_format = "%" + specifier;
#ifdef _WIN32
            // mingw-w64's printf (and msvcrt's under Wine) writes no digit for 0 under "#o"
            // with precision 0, where C99 raises the precision just enough to write "0";
            // it is asked for that raised precision instead.
            if (conversion == 'o' && value == 0 && flag.find('#') != std::string::npos &&
                (precision == "." || precision == ".0")) {
              c_format = "%" + flag + width + ".1" + conversion;
            }
#endif
            if (conversion == 'd') {
              std::snprintf(expected.data(), expected.size(), c_format.c_str(), value);
            } else {
              std::snprintf(expected.data(), expected.size(), c_format.c_str(), static_cast<unsigned>(value));
            }
            auto expanded = expand_capability("%p1%:" + specifier, {value});
            ASSERT_TRUE(expanded) << specifier << ": " << expanded.error();
            EXPECT_EQ(*expanded, expected.data()) << "%" << specifier << " of " << value;
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0u);
}

TEST(Expansion, ErrorTexts) {
  check_expansions({
      {"%p0", {}, Error{"bad param number"}},
      {"%px", {}, Error{"bad param number"}},
      {"%p1%P1", {1}, Error{"bad variable name in %P"}},
      {"%g!", {}, Error{"bad variable name in %g"}},
      {"%Pa", {}, Error{"stack is empty"}},
      {"%'A%d", {}, Error{"malformed character constant"}},
      {"%{2147483648}", {}, Error{"int constant too large"}},
      {"%{99999999999999999999}", {}, Error{"int constant too large"}},
      {"%{4x}", {}, Error{"bad int constant"}},
      {"%{-1}", {}, Error{"bad int constant"}},
      {"%p1%l", {1}, Error{"a non-str was used with %l"}},
      {"%l", {}, Error{"stack is empty"}},
      {"%p1%s", {1}, Error{"non-number on stack with %s"}},
      {"%p1%:-5s", {1}, Error{"non-number on stack with %s"}},
      {"%s", {}, Error{"stack is empty"}},
      {"%d", {}, Error{"stack is empty"}},
      {"%5x", {}, Error{"stack is empty"}},
      {"%c", {}, Error{"stack is empty"}},
      {"%p1%+", {1}, Error{"stack is empty"}},
      {"%!", {}, Error{"stack is empty"}},
      {"%~", {}, Error{"stack is empty"}},
      {"%t", {}, Error{"stack is empty"}},
      {"%p1%65536d", {1}, Error{"format width overflow"}},
      {"%p1%99999999999d", {1}, Error{"format width overflow"}},
      {"%p1%.65536d", {1}, Error{"format precision overflow"}},
      {"%p1%5q", {1}, Error{"invalid format specifier"}},
      {"%p1%:q", {1}, Error{"invalid format specifier"}},
      {"%p1%.5.3d", {1}, Error{"invalid format specifier"}},
      {"%p1%5#d", {1}, Error{"invalid format specifier"}},
      {"%p1%.2-d", {1}, Error{"invalid format specifier"}},
      {"%z", {}, Error{"unrecognized format option z"}},
      {"%P", {}, std::string()},  // an unfinished sequence at the end writes nothing
      {"ab%", {}, std::string("ab")},
  });
}

TerminalEntry colour_entry(std::int32_t colours, std::string setaf = "\x1b[3%p1%dm") {
  TerminalEntry entry;
  entry.numbers["colors"] = colours;
  entry.strings["setaf"] = std::move(setaf);
  entry.strings["setab"] = "\x1b[4%p1%dm";
  entry.strings["sgr0"] = "\x1b[m";
  return entry;
}

struct Captured {
  explicit Captured(TerminalEntry entry) : terminal(std::move(entry)) { terminal.redirect_for_test(&sink); }
  StringSink sink;
  CapabilityTerminal terminal;
};

TEST(CapabilityTerminal, BrightColoursFallBackOnlyWhereTheTerminalLacksThem) {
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

TEST(CapabilityTerminal, ColourCountNeedsBothColourStrings) {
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
    EXPECT_FALSE(*changed);
    EXPECT_EQ(captured.sink.text, "");
    // The reset is still sent.
    auto reset = captured.terminal.reset_colours();
    ASSERT_TRUE(reset);
    EXPECT_TRUE(*reset);
    EXPECT_EQ(captured.sink.text, "\x1b[m");
  }
  EXPECT_EQ(Captured(colour_entry(256)).terminal.colour_count(), 256u);
}

TEST(CapabilityTerminal, ResetUsesTheFirstOfSgr0SgrOp) {
  struct Case {
    std::map<std::string, std::string> strings;
    bool changed;
    std::string sent;
  };
  const std::string sgr = "%?%p9%t\x1b(0%e\x1b(B%;\x1b[0%?%p1%t;7%;m";
  for (const Case& c : std::vector<Case>{
           {{{"sgr0", "\x1b[m"}, {"sgr", sgr}, {"op", "\x1b[39;49m"}}, true, "\x1b[m"},
           {{{"sgr", sgr}, {"op", "\x1b[39;49m"}}, true, "\x1b(B\x1b[0m"},
           {{{"op", "\x1b[39;49m"}}, true, "\x1b[39;49m"},
           {{{"sgr0", ""}, {"op", "\x1b[39;49m"}}, true, ""},
           {{{"sgr0", "\x1b[m\x0f$<2>"}}, true, "\x1b[m\x0f"},
           {{}, false, ""},
       }) {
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
  Captured captured(colour_entry(8, "%p1%l"));
  auto changed = captured.terminal.set_foreground(Colour::Green);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(changed.error().message(), "a non-str was used with %l");
  EXPECT_EQ(captured.sink.text, "");

  TerminalEntry bad_reset;
  bad_reset.strings["sgr0"] = "%d";
  Captured reset(bad_reset);
  auto result = reset.terminal.reset_colours();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::InvalidData);
  EXPECT_EQ(result.error().message(), "stack is empty");
}

class EmptyFolder {
 public:
  EmptyFolder() {
    std::random_device random;
    do {
      path_ = fs::temp_directory_path() / ("golden-colour-test-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
  }
  ~EmptyFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  EmptyFolder(const EmptyFolder&) = delete;
  EmptyFolder& operator=(const EmptyFolder&) = delete;
  std::string text() const { return path_.string(); }

 private:
  fs::path path_;
};

TEST(MinttyEntry, UsedWhenNoFileDescribesTheTerminal) {
  EmptyFolder empty;
  TerminfoEnvironment env;
  env.term = "golden-no-such-terminal";
  env.terminfo = empty.text();
  env.terminfo_dirs = empty.text();
  env.msyscon = "mintty.exe";
  auto entry = find_terminal_entry(env);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->names, std::vector<std::string>{"cygwin"});
  EXPECT_TRUE(entry->booleans.empty());

  Captured captured(*entry);
  EXPECT_EQ(captured.terminal.colour_count(), 8u);
  ASSERT_TRUE(captured.terminal.set_foreground(Colour::Green).value());
  EXPECT_EQ(captured.sink.text, "\x1b[32m");
  captured.sink.text.clear();
  ASSERT_TRUE(captured.terminal.reset_colours().value());
  EXPECT_EQ(captured.sink.text, "\x1b[0m");
}

TEST(MinttyEntry, OnlyForMinttyAndOnlyWithTerm) {
  EmptyFolder empty;
  TerminfoEnvironment env;
  env.term = "golden-no-such-terminal";
  env.terminfo = empty.text();
  env.terminfo_dirs = empty.text();
  env.msyscon = "mintty";
  EXPECT_FALSE(find_terminal_entry(env));
  env.msyscon = "MINTTY.EXE";
  EXPECT_FALSE(find_terminal_entry(env));
  env.msyscon = "mintty.exe";
  env.term.reset();
  EXPECT_FALSE(find_terminal_entry(env));
  // A name refused as a path still counts as not found, so mintty gets its entry.
  env.term = "../etc";
  EXPECT_TRUE(find_terminal_entry(env));
}

TEST(UseColour, FollowsTheChoice) {
  RunOptions options;
  options.color = ColorChoice::Always;
  options.no_capture = true;
  EXPECT_TRUE(use_colour(options));
  options.color = ColorChoice::Never;
  options.no_capture = false;
  EXPECT_FALSE(use_colour(options));
  options.color = ColorChoice::Auto;
  options.no_capture = true;
  EXPECT_FALSE(use_colour(options));
  options.no_capture = false;
  EXPECT_EQ(use_colour(options), stdout_is_terminal());
}

TEST(ConsoleAttributes, ColourBitsBothWays) {
  struct Case {
    Colour foreground;
    Colour background;
    std::uint16_t word;
  };
  for (const Case& c : std::vector<Case>{
           {Colour::Green, Colour::Black, 0x02},
           {Colour::Red, Colour::White, 0x74},
           {Colour::Yellow, Colour::Blue, 0x16},
           {Colour::Cyan, Colour::Magenta, 0x53},
           {Colour::BrightGreen, Colour::Black, 0x0A},
           {Colour::BrightWhite, Colour::BrightBlue, 0x9F},
       }) {
    EXPECT_EQ(console_attribute_word(static_cast<unsigned>(c.foreground), static_cast<unsigned>(c.background)),
              c.word);
  }
  for (unsigned colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(colour_of_console_bits(console_attribute_word(colour, 0)), colour);
    EXPECT_EQ(colour_of_console_bits(console_attribute_word(0, colour) >> 4), colour);
  }
}

#ifndef _WIN32
TEST(ConsoleTerminal, WithoutAConsoleStillReportsAChange) {
  ConsoleTerminal terminal;
  EXPECT_TRUE(terminal.set_foreground(Colour::Green).value());
  EXPECT_TRUE(terminal.reset_colours().value());
}

TEST(OpenColourTerminal, PlainOutputWithoutAnEntry) {
  // TERM names nothing anywhere: POSIX has no console to fall back on.
  std::unique_ptr<Sink> sink;
  {
    const test_support::ScopedEnv term("TERM", "golden-no-such-terminal");
    sink = open_colour_terminal();
  }
  if (std::getenv("MSYSCON") != nullptr) GTEST_SKIP() << "MSYSCON is set";
  EXPECT_EQ(sink, nullptr);
}
#endif

}  // namespace
}  // namespace golden
