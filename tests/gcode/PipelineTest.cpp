// The planning pipeline on the reference machine: code.cfg and Motor.set from the examples,
// programs read from disk, parsed, planned and estimated as opening a file does it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/MessageBoxes.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/RunTime.h"
#include "tests/support/TempDir.h"

namespace zelvo::gcode {
namespace {

struct Machine {
  config::Settings settings;
  config::MotorProfiles motors;
  base::RecordingMessageBoxes boxes;
  Machine() {
    const auto dir = zelvo::testing::ExamplesDir() / "machine";
    EXPECT_TRUE(config::LoadSettingsFile(settings.list, (dir / "code.cfg").string(), boxes));
    config::TransferParameters(settings, config::TransferDirection::ToRecords);
    config::ApplySettings(settings, nullptr);
    EXPECT_TRUE(config::LoadMotorProfile(motors, (dir / "Motor.set").string(), boxes));
  }
};

// Loads, parses and plans `path`; checks the plan is continuous: every point enters at the
// speed the point before it leaves at, and every segment can really reach its exit speed.
void ExpectPlanned(Machine& machine, const std::string& path) {
  SCOPED_TRACE(path);
  LineList lines;
  ASSERT_TRUE(ReadProgramFile(lines, path, {}, machine.boxes));
  FeedStats stats;
  ParseProgram(lines, machine.settings, {}, kParseFromWorkZero, -1, stats, {});
  base::MessageLog log;
  ASSERT_TRUE(PlanFeeds(lines, machine.settings, machine.motors, -1, log, {})) << log.Last();
  const ProgramLine* previous = nullptr;
  for (const ProgramLine& line : lines) {
    if (line.state < kLineMotion) continue;
    if (previous) {
      EXPECT_NEAR(line.entrySpeed, previous->exitSpeed, 0.05f + previous->exitSpeed * 1e-4f)
          << "line " << line.lineIndex;
      if (line.state != kLineLast) {
        EXPECT_EQ(line.state, kLinePlanned) << "line " << line.lineIndex;
      }
    }
    if (line.state != kLineLast) {
      const Kinematics k = SegmentProfile(line, line.leadAxis, line.entrySpeed);
      EXPECT_LE(k.speed, line.exitSpeed + 0.05f + line.exitSpeed * 1e-4f)
          << "line " << line.lineIndex;
      EXPECT_GT(line.segmentTime, 0) << "line " << line.lineIndex;
    }
    previous = &line;
  }
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(previous->state, kLineLast);
  EXPECT_GT(EstimateRunTime(lines, log, {}), 0);
}

TEST(Pipeline, ExampleProgramsPlan) {
  Machine machine;
  for (const char* name : {"relief.nc", "contour.nc", "drill.nc"})
    ExpectPlanned(machine, (zelvo::testing::ExamplesDir() / "programs" / name).string());
}

TEST(Pipeline, RasterRowTurnPlans) {
  // A raster turning at the end of a row: the braking walk stops in a segment that an
  // earlier walk made a pure braking one, right at the edge of what it can absorb.
  Machine machine;
  zelvo::testing::TempDir dir;
  std::string text = "%\r\nG0 Z5\r\nG0 X190 Y0\r\nG1 Z-1 F600\r\nG1 F2400\r\n";
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i <= 50; ++i) {
      const int c = row % 2 ? 50 - i : i;
      const double x = 190 + c * 0.2;
      const double y = row * 0.2;
      text += fmt::format(
          "X{:.3f} Y{:.3f} Z{:.3f}\r\n", x, y,
          -3 + 1.5 * std::sin(x / 7.0) * std::cos(y / 11.0) + 0.4 * std::sin((x + y) / 2.3));
    }
  text += "G0 Z5\r\nM30\r\n";
  zelvo::testing::WriteFile(dir / "turn.nc", text);
  ExpectPlanned(machine, (dir / "turn.nc").string());
}

// The rotary A of the reference machine takes its words like the linear axes: 50 steps per
// degree, and a move of A alone is planned on A.
TEST(Pipeline, TheRotaryAxisMoves) {
  Machine machine;
  zelvo::testing::TempDir dir;
  zelvo::testing::WriteFile(dir / "a.nc", "%\r\nG0 X10 A90\r\nG1 F600 A-45.5\r\n");
  ExpectPlanned(machine, (dir / "a.nc").string());
  LineList lines;
  ASSERT_TRUE(ReadProgramFile(lines, (dir / "a.nc").string(), {}, machine.boxes));
  FeedStats stats;
  ParseProgram(lines, machine.settings, {}, kParseFromWorkZero, -1, stats, {});
  EXPECT_EQ(lines[1].target[3], 4500);
  EXPECT_EQ(lines[2].target[3], -2275);
  EXPECT_EQ(lines[1].leadAxis, 3);  // 6775 steps of A against 2000 of X
}

}  // namespace
}  // namespace zelvo::gcode
