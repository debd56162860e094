/*
 * Formats and parses numbers and compares the results with fixed texts or with a slower
 * counterpart. The appending writers are held to FormatFixed and to fmt, first on hand-picked hard
 * values and then on long pseudo-random runs. The generators start from constant seeds, so a
 * failing value turns up again in the next run.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/Numbers.h"

namespace zelvo::base {
namespace {

TEST(FormatTrimmed, DropsTrailingZerosAndPoint) {
  struct Row {
    double value;
    int decimals;
    const char* text;
  };
  // The float 0.1 widened to double is 0.10000000149..., hence 0.1000000015 at ten decimals.
  // Negative zero loses its sign, and -3.25, an exact tie at one decimal, goes to the even digit:
  // -3.2.
  const Row rows[] = {
      {100.0, 10, "100"}, {0.5, 10, "0.5"},   {0.0, 10, "0"},    {double(0.1f), 10, "0.1000000015"},
      {-0.0, 3, "0"},     {12.5, 10, "12.5"}, {-3.25, 1, "-3.2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FormatTrimmed(row.value, row.decimals), row.text);
  }
}

TEST(ParseLeadingFloat, ReadsSignDigitsAndOnePoint) {
  struct Row {
    const char* text;
    float value;
    bool ok;
  };
  // Reading stops at the first character that does not fit: "1.2.3" gives 1.2 and "1e5" gives 1,
  // as exponents are not read. At least one digit is needed for success. A value too small for a
  // float becomes 0 and one too large the greatest float, both still successful.
  const Row rows[] = {{"10", 10, true},
                      {"-3.5abc", -3.5f, true},
                      {"+.5", 0.5f, true},
                      {"1.2.3", 1.2f, true},
                      {"", 0, false},
                      {"abc", 0, false},
                      {"7;", 7, true},
                      {"1e5", 1, true},
                      {"-", 0, false},
                      {"0.000000000000000000000000000000000000000000000000001", 0, true},
                      {"-0.000000000000000000000000000000000000000000000000001", 0, true},
                      {"1000000000000000000000000000000000000000000000", 3.40282347e38f, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Starts as the opposite of the expected result, so a parser that never sets the flag fails
    // the row.
    bool ok = !row.ok;
    EXPECT_EQ(ParseLeadingFloat(row.text, &ok), row.value);
    EXPECT_EQ(ok, row.ok);
  }
}

TEST(ParseLeadingInt, ClampsToThirtyTwoBits) {
  EXPECT_EQ(ParseLeadingInt("-42x"), -42);
  EXPECT_EQ(ParseLeadingInt("99999999999"), 2147483647);
  EXPECT_EQ(ParseLeadingInt("x"), 0);
}

// The appending writers must write exactly what their counterparts write: listings made with
// them are compared byte for byte with those made before.
TEST(AppendFixed, WritesWhatFormatFixedWrites) {
  // The list holds exact ties such as 0.25 and 2.5, decimals that binary cannot hold exactly such
  // as 0.35, -0.04 which rounds to zero at one decimal, and magnitudes up to 1e300 that fit no
  // 64-bit integer.
  const double values[] = {0.0,
                           -0.0,
                           0.25,
                           0.35,
                           2.5,
                           -2.5,
                           0.05,
                           -0.04,
                           0.00005,
                           0.00015,
                           0.00025,
                           1234.55,
                           99.95,
                           1e13 + 0.25,
                           1e14,
                           -1e15,
                           1e300,
                           double(0.1f),
                           799.99 / 200 * 60};
  for (const double value : values)
    for (int decimals = 0; decimals <= 5; ++decimals) {
      // The text already present shows that the writer appends and does not overwrite.
      std::string text = "x";
      AppendFixed(text, value, decimals);
      EXPECT_EQ(text, "x" + FormatFixed(value, decimals)) << value << " " << decimals;
    }
  // Speeds and times as the program list shows them, and halves, which are ties in binary.
  uint32_t state = 7;
  // The unsigned arithmetic wraps at 32 bits by definition, which keeps the sequence the same on
  // every platform.
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int i = 0; i < 200000; ++i) {
    // Odd rounds give speeds with long fractions. Even rounds give multiples of 1/32 between
    // -31250 and 31250, which doubles hold exactly: 0.25 is a tie at one decimal and 0.03125 at
    // four.
    const double value = i % 2 ? static_cast<float>(next() % 10000000) / 200.0 * 60 / 7
                               : (static_cast<double>(next() % 2000001) - 1000000) / 32;
    for (const int decimals : {1, 4}) {
      std::string text;
      AppendFixed(text, value, decimals);
      ASSERT_EQ(text, FormatFixed(value, decimals)) << value;
    }
  }
}

TEST(AppendShortest, WritesWhatFmtWritesForAFloat) {
  // Among these are the smallest subnormal 1e-45, the smallest normal float, and 16777216, which
  // is 2 to the 24th, above which floats can no longer hold every integer.
  const float values[] = {0.0f,        -0.0f,           1.0f,         -1.0f,     0.1f,
                          1e-4f,       1e-5f,           9.999999e15f, 1e16f,     1e15f,
                          16777216.0f, 16777218.0f,     123456792.0f, 799.99f,   0.14542668f,
                          3.4e38f,     1.17549435e-38f, 1e-45f,       100000.0f, 2.5e-3f,
                          -271.99f};
  for (const float value : values) {
    std::string text = "x";
    AppendShortest(text, value);
    EXPECT_EQ(text, "x" + fmt::format("{}", value));
  }
  // Bit patterns drawn over the whole float range.
  uint32_t state = 11;
  for (int i = 0; i < 300000; ++i) {
    state = state * 1664525u + 1013904223u;
    float value;
    std::memcpy(&value, &state, sizeof value);
    // Patterns with all exponent bits set are infinities or NaN and are not compared.
    if (!std::isfinite(value)) continue;
    std::string text;
    AppendShortest(text, value);
    ASSERT_EQ(text, fmt::format("{}", value)) << state;
  }
}

TEST(AppendInt, WritesTheDigits) {
  std::string text;
  for (const int64_t value :
       {int64_t{0}, int64_t{-7}, int64_t{1234567890123}, std::numeric_limits<int64_t>::min()}) {
    AppendInt(text, value);
    text += ',';
  }
  EXPECT_EQ(text, "0,-7,1234567890123,-9223372036854775808,");
}

}  // namespace
}  // namespace zelvo::base
