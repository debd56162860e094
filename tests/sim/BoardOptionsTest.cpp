/*
 * Checks the parsers that turn option texts into fault settings, a limit switch and a version
 * number. Each writes its values into the caller's variables and returns false for text it does
 * not accept. No board is started.
 */
#include <gtest/gtest.h>

#include "sim/Board.h"

namespace zelvo::sim {
namespace {

TEST(BoardOptions, FaultListsSetTheirFields) {
  Faults faults;
  ASSERT_TRUE(
      ParseFaults("drop=0.25,corrupt=1,delay=40,reject=0.5,silent-after=3,reset-after=7,"
                  "unplug-after=9,unplug-for=250",
                  faults));
  EXPECT_DOUBLE_EQ(faults.drop, 0.25);
  EXPECT_DOUBLE_EQ(faults.corrupt, 1);
  EXPECT_EQ(faults.delayMs, 40);
  EXPECT_DOUBLE_EQ(faults.reject, 0.5);
  EXPECT_EQ(faults.silentAfter, 3);
  EXPECT_EQ(faults.resetAfter, 7);
  EXPECT_EQ(faults.unplugAfter, 9);
  EXPECT_EQ(faults.unplugForMs, 250);
}

TEST(BoardOptions, BadFaultItemsAreNamed) {
  // In order: a chance above 1, no value, a negative time, an unknown name, no equals sign and a
  // value that is not a number.
  for (const char* text : {"drop=2", "drop=", "delay=-1", "wobble=1", "drop", "reset-after=x"}) {
    SCOPED_TRACE(text);
    Faults faults;
    std::string error;
    EXPECT_FALSE(ParseFaults(text, faults, &error));
    EXPECT_NE(error.find("bad fault"), std::string::npos);
  }
}

TEST(BoardOptions, SwitchesAndVersions) {
  LimitSwitch limit;
  ASSERT_TRUE(ParseSwitch("2:-150:4000", limit));
  EXPECT_EQ(limit.axis, 2);
  EXPECT_EQ(limit.low, -150);
  EXPECT_EQ(limit.high, 4000);
  // In order: an axis number too high, low equal to high, a missing part, an axis that is not a
  // number and a part too many.
  for (const char* bad : {"8:0:10", "1:10:10", "1:0", "a:0:1", "1:0:10:3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseSwitch(bad, limit));
  }
  uint8_t major = 0, minor = 0;
  ASSERT_TRUE(ParseVersion("3.14", major, minor));
  EXPECT_EQ(major, 3);
  // The part after the point is a whole number of its own: 14, not a decimal fraction.
  EXPECT_EQ(minor, 14);
  EXPECT_FALSE(ParseVersion("3", major, minor));
  // Each part has to fit in a byte, so 255 would be the highest.
  EXPECT_FALSE(ParseVersion("256.0", major, minor));
}

}  // namespace
}  // namespace zelvo::sim
