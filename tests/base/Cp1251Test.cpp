#include "base/Cp1251.h"

#include <gtest/gtest.h>

namespace zelvo::base {
namespace {

TEST(Cp1251, RoundTripsEveryAssignedByte) {
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x98) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, ConvertsCyrillicBothWays) {
  const std::string cp = "\xCA\xE0\xED\xE0\xEB \xA8\xB8 \xB9";  // "Канал Ёё №"
  EXPECT_EQ(Cp1251ToUtf8(cp), "Канал Ёё №");
  EXPECT_EQ(Utf8ToCp1251("Канал Ёё №"), cp);
  EXPECT_EQ(Utf8ToCp1251("日"), "?");
}

}  // namespace
}  // namespace zelvo::base
