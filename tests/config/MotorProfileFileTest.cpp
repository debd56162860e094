/*
 * Loads a motor profile, a plain text file with one value on each line, and checks where every
 * part of it lands. The position of a line alone decides its field, and one file fills the
 * profiles of all channels. The tests use numbered files to check the layout, short ones to check
 * the defaults, and the reference machine's file to check that its tables make physical sense.
 */
#include <gtest/gtest.h>

#include "base/Cp1251.h"
#include "config/MotorProfileFile.h"
#include "tests/support/TempDir.h"

namespace zelvo::config {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A name line, then line n (2..lines) holding the number n.
std::string NumberedFile(int lines, std::string_view terminator = "\r\n") {
  // For three lines the result is "profile", "2" and "3", each with its terminator, so a loaded
  // value tells which line it came from.
  std::string out = "profile";
  for (int n = 2; n <= lines; ++n) out += std::string(terminator) + std::to_string(n);
  return out + std::string(terminator);
}

TEST(LoadMotorProfile, PlacesEachOf432LinesAndCopiesToEveryChannel) {
  for (std::string_view terminator : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(terminator.size() == 2 ? "CR LF" : terminator == "\n" ? "LF" : "CR");
    TempDir dir;
    // One line more than the format has, to show that the surplus is ignored.
    WriteFile(dir / "Motor.set", NumberedFile(433, terminator));
    MotorProfiles motors;
    base::RecordingMessageBoxes boxes;
    ASSERT_TRUE(LoadMotorProfile(motors, (dir / "Motor.set").string(), boxes));
    const MotorProfile& p = motors[0];
    EXPECT_EQ(p.profileName, "profile");
    EXPECT_EQ(p.profileValue1, 2);
    EXPECT_EQ(p.profileValue3, 4);
    EXPECT_EQ(p.profileValue6, 7);
    EXPECT_EQ(p.profileTable1[0], 8);
    EXPECT_EQ(p.profileTable1[100], 108);
    EXPECT_EQ(p.profileTable2[0], 109);
    EXPECT_EQ(p.profileTable3[0], 210);
    EXPECT_EQ(p.profileTable4[0], 311);
    EXPECT_EQ(p.profileTable4[100], 411);
    EXPECT_EQ(p.profileTable5[0], 412);
    EXPECT_EQ(p.profileTable5[20], 432);  // line 433 is never read
    // The other channels are compared at the name and at a middle and the last table, which shows
    // that the copy reaches the end of the profile.
    for (const MotorProfile& copy : motors) {
      EXPECT_EQ(copy.profileName, "profile");
      EXPECT_EQ(copy.profileTable3, p.profileTable3);
      EXPECT_EQ(copy.profileTable5, p.profileTable5);
    }
    EXPECT_TRUE(boxes.boxes.empty());
  }
}

TEST(LoadMotorProfile, MissingOrBadValuesReadAsZero) {
  TempDir dir;
  MotorProfiles motors;
  base::RecordingMessageBoxes boxes;
  WriteFile(dir / "full.set", NumberedFile(432));
  // Fills every field with a nonzero number first, so that a value the second load fails to reset
  // would show.
  ASSERT_TRUE(LoadMotorProfile(motors, (dir / "full.set").string(), boxes));
  // Loading again must not keep values of the earlier profile where this one has none.
  WriteFile(dir / "Motor.set", "only a name\r\n1.5\r\nabc\r\n-3\r\n");
  ASSERT_TRUE(LoadMotorProfile(motors, (dir / "Motor.set").string(), boxes));
  for (const MotorProfile& p : motors) {
    EXPECT_EQ(p.profileName, "only a name");
    EXPECT_EQ(p.profileValue1, 1.5f);
    // The line "abc" is no number and reads as 0 without failing the load or shifting the lines
    // after it.
    EXPECT_EQ(p.profileValue2, 0);
    EXPECT_EQ(p.profileValue3, -3);
    EXPECT_EQ(p.profileValue4, 0);
    EXPECT_EQ(p.profileTable1, (std::array<float, 101>{}));
    EXPECT_EQ(p.profileTable4, (std::array<float, 101>{}));
    EXPECT_EQ(p.profileTable5, (std::array<float, 21>{}));
  }
}

TEST(LoadMotorProfile, MissingFileShowsItsBox) {
  TempDir dir;
  MotorProfiles motors;
  base::RecordingMessageBoxes boxes;
  const std::string path = (dir / "Motor.set").string();
  EXPECT_FALSE(LoadMotorProfile(motors, path, boxes));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Профиль двигателя");
  EXPECT_EQ(boxes.boxes[0].text, "Файл с именем [ " + path + " ] не существует!");
}

// The reference motor: table 2 above the speed, table 3 below it, the window between them
// narrowing as the speed rises, a reversal speed and a unit absorption scale.
TEST(ReferenceMotor, HasAWindowThatNarrowsWithSpeed) {
  MotorProfiles motors;
  base::RecordingMessageBoxes boxes;
  ASSERT_TRUE(
      LoadMotorProfile(motors, (testing::ExamplesDir() / "machine" / "Motor.set").string(), boxes));
  // Any channel would do, because the file is copied to all of them.
  const MotorProfile& p = motors[7];
  // The name is kept in the file's Windows-1251 bytes and has to be converted before a UTF-8
  // search can match.
  EXPECT_NE(base::Cp1251ToUtf8(p.profileName).find("Шаговый"), std::string::npos);
  EXPECT_GT(p.profileValue3, 0);
  EXPECT_EQ(p.profileValue6, 1);
  // Larger than any window to be expected, so the first comparison has no previous entry to fail
  // against.
  float lastWindow = 1e9f;
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    // Entry i stands for the speed 100 * i, so entry 30 is checked against 3000.
    const float v = 100.0f * i;
    EXPECT_GT(p.profileTable2[i], v);
    EXPECT_LT(p.profileTable3[i], v);
    EXPECT_GT(p.profileTable4[i], 0);
    const float window = p.profileTable2[i] - p.profileTable3[i];
    EXPECT_LT(window, lastWindow);
    lastWindow = window;
  }
  EXPECT_GT(p.profileTable2[0] - p.profileTable3[0], 2000);  // gentle corners keep their speed
}

}  // namespace
}  // namespace zelvo::config
