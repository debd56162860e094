/*
 * Converts text between Windows-1251 bytes and UTF-8, checking each direction against known text,
 * the round trip of the byte values, and the appending form against the whole conversion.
 */
#include <gtest/gtest.h>

#include "base/Cp1251.h"

namespace zelvo::base {
namespace {

TEST(Cp1251, RoundTripsEveryAssignedByte) {
  std::string all;
  // Byte 0x98 is left out because Windows-1251 assigns it no character, so it has no round trip to
  // keep.
  for (int b = 1; b < 256; ++b)
    if (b != 0x98) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, ConvertsCyrillicBothWays) {
  const std::string cp = "\xCA\xE0\xED\xE0\xEB \xA8\xB8 \xB9";  // "Канал Ёё №"
  EXPECT_EQ(Cp1251ToUtf8(cp), "Канал Ёё №");
  EXPECT_EQ(Utf8ToCp1251("Канал Ёё №"), cp);
  // A character outside Windows-1251 becomes one question mark, not one for each of its UTF-8
  // bytes.
  EXPECT_EQ(Utf8ToCp1251("日"), "?");
}

TEST(Cp1251, AppendingConvertsAsTheWholeConversionDoes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const std::string& text :
       {all, std::string("G1 X10"), std::string("\xCF(\xF0)"), std::string()}) {
    std::string out = "before ";
    AppendCp1251AsUtf8(out, text);
    EXPECT_EQ(out, "before " + Cp1251ToUtf8(text));
  }
}

}  // namespace
}  // namespace zelvo::base
