// The parameterized-string language: every operator, format and error of an
// expansion, and the delay marks taken out before a terminal sees the bytes.
#include "report/capability.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace golden {
namespace {

// A type of its own, so that the variant below can tell an expected error message from expected
// output text.
struct Error {
  std::string message;
};

struct ExpansionCase {
  std::string capability;
  std::vector<std::int32_t> params;
  std::variant<std::string, Error> result;
};

// Runs a table of cases, comparing either the whole output or the exact error message. The
// assertions return from this helper only, so a case with the wrong kind of result skips the rest
// of its table but not the rest of the calling test.
void check_expansions(const std::vector<ExpansionCase>& cases) {
  for (const ExpansionCase& c : cases) {
    auto expanded = expand_capability(c.capability, c.params);
    std::string params;
    for (std::int32_t p : c.params) params += " " + std::to_string(p);
    // Adds the capability and its parameters to failures reported in this pass of the loop;
    // without it a failure would show only a line of this shared helper.
    SCOPED_TRACE("capability \"" + c.capability + "\" params" + params);
    if (const auto* text = std::get_if<std::string>(&c.result)) {
      // Has to be an ASSERT: the next line reads the value, which is not there when the expansion
      // failed.
      ASSERT_TRUE(expanded) << expanded.error();
      EXPECT_EQ(*expanded, *text);
    } else {
      // The streamed text is evaluated only when the assertion fails, which is just when there is
      // a value to print.
      ASSERT_FALSE(expanded) << "gave \"" << *expanded << "\"";
      EXPECT_EQ(expanded.error(), std::get<Error>(c.result).message);
    }
  }
}

// Operand order shows in the cases for '-', '/', 'm', '<' and '>'. Both -7 / 2 = -3 and -7 m 3 =
// -1 pin rounding toward zero, and the INT_MIN by -1 cases would trap on some machines if computed
// as plain int division.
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

// Using both %Pa and %PA in one capability proves the cases are separate slots: 5 and 6 add up to
// 11, where a shared slot would give 12. The byte 0xE9 must come out as 233, not as a negative
// number.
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
  // Storing to variables writes nothing, so the output is empty. Both letter cases are set here
  // because the next expansion must find 0 in each of them.
  ASSERT_EQ(expand_capability("%p1%Pa%p1%PA", {9}).value(), "");
  EXPECT_EQ(expand_capability("%ga%d%gA%d", {}).value(), "00");
}

TEST(Expansion, Conditionals) {
  // An else-if chain with a single %; at its end. For 2, the first comparison gives 0 and skips to
  // the first %e, the second gives 1 and writes "two", and the next %e skips "other" up to the %;,
  // leaving the final dot.
  const std::string chain = "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;.";
  // Conditionals inside both branches. With 0 and 1 the outer condition skips the first branch,
  // where the inner %? raises the depth so that its %e and %; are passed over; the outer %e then
  // resumes, writing "C" and, from the second inner condition, "D".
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

// Covers the rules that override each other: '+' beats ' ', '-' beats '0', and a precision
// supplies zeros while the width fills with spaces. Width 65535 is the largest accepted.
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
  // Several entries pair flags where one cancels the other, such as "-+", "+ " and "- 0", since
  // those are where an order of tests can go wrong.
  const std::vector<std::string> flags = {"", "-", "+", " ", "#", "0", "-+", "+ ", "#0", "-#", "0+", "- 0"};
  const std::vector<std::string> widths = {"", "1", "6", "12"};
  // "." and ".0" must behave alike. With ".4", 7 and 255 are padded with zeros, while 4096 already
  // has four decimal digits.
  const std::vector<std::string> precisions = {"", ".", ".0", ".1", ".4"};
  // 0 has rules of its own for precision 0 and for '#', and INT_MIN has a magnitude that does not
  // fit in an int.
  const std::vector<std::int32_t> values = {0, 7, -7, 255, 4096, INT_MIN, INT_MAX};
  for (const std::string& flag : flags) {
    for (const std::string& width : widths) {
      for (const std::string& precision : precisions) {
        for (char conversion : {'d', 'o', 'x', 'X'}) {
          const std::string specifier = flag + width + precision + conversion;
          for (std::int32_t value : values) {
            // Room to spare: the longest result is 12 characters, from the widest field or from
            // INT_MIN in octal with its leading zero.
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
            // printf takes an int for %d but an unsigned int for %o, %x and %X, so the argument is
            // passed with the type each one expects.
            if (conversion == 'd') {
              std::snprintf(expected.data(), expected.size(), c_format.c_str(), value);
            } else {
              std::snprintf(expected.data(), expected.size(), c_format.c_str(), static_cast<unsigned>(value));
            }
            // The ':' is needed because some specifiers start with '-' or '+', which would
            // otherwise be read as operators; before the others it changes nothing.
            auto expanded = expand_capability("%p1%:" + specifier, {value});
            ASSERT_TRUE(expanded) << specifier << ": " << expanded.error();
            EXPECT_EQ(*expanded, expected.data()) << "%" << specifier << " of " << value;
          }
        }
      }
    }
  }
}

// The messages are compared word for word, so rewording one breaks this test. The twenty-digit
// constant already fails at its tenth digit, before 64 bits could overflow. In "%'A%d" the '%'
// stands where the closing quote belongs. The last two cases are successes: an unfinished sequence
// is dropped and the text before it is kept.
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

// Text that only resembles a mark must come through unchanged: no digits, a letter inside, no
// closing '>', or a space after the number. In "$$<3>$" the first '$' is ordinary text and the
// mark starts at the second.
TEST(TerminfoDelays, AreRemovedAndOtherTextKept) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
      {"a$<5*/>b", "ab"},
      {"$<1.5>x", "x"},
      {"$<.5>", ""},
      {"$<>", "$<>"},
      {"$<x>", "$<x>"},
      {"$<12", "$<12"},
      {"$$<3>$", "$$"},
      {"cost $<3 ok>", "cost $<3 ok>"},
  };
  for (const auto& [text, sent] : cases) EXPECT_EQ(strip_delays(text), sent) << text;
}

}  // namespace
}  // namespace golden
