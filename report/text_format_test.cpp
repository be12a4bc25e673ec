/*
 * Pins down the number texts that the reports share. The shortest_double tests compare fixed
 * values with their exact text, then check that random values and the smallest double survive
 * being read back. The duration tests cover the conversion to seconds and the rounding to three
 * and two decimals.
 */
#include "report/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace golden {
namespace {

using std::chrono::nanoseconds;

// Values such as 1e-7 and 1e21 make the zeros on either side of the digits visible, where an
// exponent would otherwise stand.
TEST(ShortestDouble, WritesTheShortestDigitsWithoutExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},
      {2.0, "2"},
      {0.0, "0"},
      {0.0001, "0.0001"},
      {0.0348212, "0.0348212"},
      {1e-7, "0.0000001"},
      {1.2734567, "1.2734567"},
      {1e21, "1000000000000000000000"},
      // Not exactly representable: the shortest digits, padded, not the exact value.
      {1e23, "100000000000000000000000"},
      {1.25e-10, "0.000000000125"},
      {123456.789e10, "1234567890000000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {34821200.0, "34821200"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_double(c.value), c.text) << "value " << c.value;
}

TEST(ShortestDouble, ReadsBackAsTheSameDouble) {
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(20240601);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 2000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    const std::string text = shortest_double(value);
    // Needs its own check, because strtod would also accept a text with an exponent.
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
  const double smallest = std::numeric_limits<double>::denorm_min();
  const std::string text = shortest_double(smallest);
  // The smallest double is 5e-324 in shortest form. One digit before the point, moved by -324,
  // gives -323, hence 323 zeros before the 5.
  EXPECT_EQ(text, "0." + std::string(323, '0') + "5");
  EXPECT_EQ(std::strtod(text.c_str(), nullptr), smallest);
}

TEST(DurationSeconds, AddsWholeSecondsAndNanoseconds) {
  EXPECT_EQ(shortest_double(duration_seconds(nanoseconds(34'821'200))), "0.0348212");
  // Splits into 1 whole second and 273,456,700 ns, which add up to 1.2734567.
  EXPECT_EQ(shortest_double(duration_seconds(nanoseconds(1'273'456'700))), "1.2734567");
  EXPECT_EQ(shortest_double(duration_seconds(nanoseconds(0))), "0");
  EXPECT_EQ(shortest_double(duration_seconds(nanoseconds(3'000'000'000))), "3");
}

TEST(TimeTexts, RoundToThreeAndTwoDecimals) {
  EXPECT_EQ(case_time_text(nanoseconds(12'345'678)), "0.012s");
  EXPECT_EQ(case_time_text(nanoseconds(34'000'000)), "0.034s");
  EXPECT_EQ(case_time_text(nanoseconds(0)), "0.000s");
  // Rounding carries into the seconds: 61.9996 becomes 62.000.
  EXPECT_EQ(case_time_text(nanoseconds(61'999'600'000)), "62.000s");
  // 0.0125 is stored slightly above the half, so it rounds up.
  EXPECT_EQ(case_time_text(nanoseconds(12'500'000)), "0.013s");
  EXPECT_EQ(run_time_text(nanoseconds(520'000'000)), "0.52s");
  EXPECT_EQ(run_time_text(nanoseconds(1'273'456'700)), "1.27s");
  EXPECT_EQ(run_time_text(nanoseconds(0)), "0.00s");
  EXPECT_EQ(run_time_text(nanoseconds(1'309'000'000)), "1.31s");
}

}  // namespace
}  // namespace golden
