// The window sets the user's locale at start-up; under a comma-decimal locale every number
// of the settings file and every program text must still come out with the same bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>

#include "base/Numbers.h"
#include "config/SettingsFile.h"
#include "gcode/Loader.h"
#include "tests/support/TempDir.h"

namespace zelvo {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Switches the whole process to a Russian locale for one test and back again, since a locale left
// behind would change the number formatting of later tests.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running on a machine without this locale.
    if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr)
      GTEST_SKIP() << "ru_RU.UTF-8 is not generated (tools/setup.sh does it)";
    // The C functions follow setlocale and newly created C++ streams follow the global
    // std::locale, so both are switched.
    std::locale::global(std::locale("ru_RU.UTF-8"));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5")
        << "the locale does not write a decimal comma; the test would prove nothing";
  }
  void TearDown() override {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
};

TEST_F(CommaLocale, SettingsRoundTripKeepsEveryByte) {
  TempDir dir;
  const std::string original = ReadFile(testing::ExamplesDir() / "machine" / "code.cfg");
  // One entry whose numbers are not in their shortest form, so saving must format them anew: 0.1
  // comes back as 0.1000000015, 1.50 as 1.5, and 12345.678 as 12345.677734375, the nearest float
  // written out.
  const std::string extra =
      "x\r\nl\r\n0.1\r\n\r\n\r\n1.50\r\n-2.25\r\n12345.678\r\n\r\n\r\ng\r\n\r\n1\r\n-7\r\n1\r\n";
  const std::string path = (dir / "code.cfg").string();
  WriteFile(path, "%\r\n1\r\n" + extra);
  config::Settings small;
  base::RecordingMessageBoxes boxes;
  ASSERT_TRUE(config::LoadSettingsFile(small.list, path, boxes));
  // This is the sixth line of the entry, "1.50"; a parser that expected a comma would stop at the
  // point and give 1.
  EXPECT_EQ(small.list.entries[0].carried6, 1.5f);
  ASSERT_TRUE(config::SaveSettingsFile(small.list, path, nullptr));
  EXPECT_EQ(ReadFile(path),
            "%\r\n1\r\nx\r\nl\r\n0.1000000015\r\n\r\n\r\n1.5\r\n-2.25\r\n12345."
            "677734375\r\n\r\n\r\ng\r\n\r\n1\r\n-7\r\n1\r\n");

  // The reference file takes the longer way, from the list into the channel and machine records
  // and back, and must still come out unchanged.
  WriteFile(path, original);
  config::Settings s;
  ASSERT_TRUE(config::LoadSettingsFile(s.list, path, boxes));
  config::ReloadSettings(s, nullptr);
  EXPECT_EQ(s.channels[0].maxSpeed, 8000);
  ASSERT_TRUE(config::StoreSettings(s, path, nullptr, nullptr, nullptr));
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(base::FormatFixed(10.0, 3), "10.000");
  EXPECT_EQ(base::ParseLeadingFloat("-3.25"), -3.25f);
}

TEST_F(CommaLocale, ProgramLoadKeepsTheTexts) {
  TempDir dir;
  // The comma in the last line is program text, not a number to be normalised, and has to survive
  // as typed.
  const std::string bytes = "%\r\nG1 X10.5 Y-3.25 F1200\r\nX0,5\r\n";
  WriteFile(dir / "p.nc", bytes);
  gcode::LineList lines;
  base::RecordingMessageBoxes boxes;
  std::string last;
  ASSERT_TRUE(gcode::ReadProgramFile(
      lines, (dir / "p.nc").string(), [&](int32_t, std::string_view text) { last = text; }, boxes));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, "G1 X10.5 Y-3.25 F1200");
  EXPECT_EQ(lines[2].text, "X0,5");
  // The callback overwrites this text at each call, so it ends as the final report, which carries
  // the number of lines read.
  EXPECT_EQ(last, "3 Ok");
}

}  // namespace
}  // namespace zelvo
