#include <gtest/gtest.h>

#include "base/Numbers.h"

namespace zelvo::base {
namespace {

TEST(FormatTrimmed, DropsTrailingZerosAndPoint) {
  struct Row {
    double value;
    int decimals;
    const char* text;
  };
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

}  // namespace
}  // namespace zelvo::base
