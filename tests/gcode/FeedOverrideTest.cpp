// The feed override (processing speed, 1..120 %): it scales the working feeds the program
// asks for, never the rapids, before the machine's top feed and each axis's top speed cap them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "gcode/Dialect.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Parser.h"
#include "gcode/RunTime.h"
#include "tests/gcode/PlanFixture.h"

namespace zelvo::gcode {
namespace {

using testing::MakeLinesOf;
using testing::MakeMotors;
using testing::MakeSettings;

// The program through the stage and the parser as a load takes it, the board absent.
LineList Parsed(std::vector<std::string> program, float percent,
                config::Settings settings = MakeSettings()) {
  // The settings come in by value, so the percentage set here stays in this copy and the caller's
  // settings keep their old one.
  settings.machine.processingSpeed = percent;
  // The "%" record comes first because a segment is stored in the record of the point it starts
  // from: the first move's feed ends up in lines[0], not in the line that holds its text.
  program.insert(program.begin(), "%");
  LineList lines = MakeLinesOf(program);
  base::RecordingMessageBoxes boxes;
  base::MessageLog log;
  DialectCheck check;
  EXPECT_TRUE(PrepareDialect(lines, settings, LineSource::Program, check, log, boxes));
  FeedStats stats;
  ParseProgram(lines, settings, {}, kParseFromWorkZero, -1, stats, {});
  return lines;
}

// ... and planned.
LineList Planned(const std::vector<std::string>& program, float percent) {
  config::Settings settings = MakeSettings();
  LineList lines = Parsed(program, percent, settings);
  // Parsed changed only its own copy, so the percentage is set again here; otherwise the planner
  // would run with a different override from the parser.
  settings.machine.processingSpeed = percent;
  base::MessageLog log;
  EXPECT_TRUE(PlanFeeds(lines, settings, MakeMotors(), -1, log, {}));
  return lines;
}

// The cruise feed of each segment as the parser leaves it (before the planner's braking).
std::vector<float> ParsedFeeds(const std::vector<std::string>& program, float percent,
                               const config::Settings& settings) {
  std::vector<float> feeds;
  // Records without motion are left out, and so is the last point, which starts no segment; what
  // remains lines up one to one with the program's moves when these are straight.
  for (const ProgramLine& line : Parsed(program, percent, settings))
    if (line.state >= kLineMotion && line.state != kLineLast) feeds.push_back(line.feed);
  return feeds;
}

TEST(FeedOverride, ScalesWorkingFeedsOnlyAndTheCapsComeAfterIt) {
  config::Settings slowZ = MakeSettings();
  slowZ.channels[2].maxSpeed = 1500;  // Z: 900 units/min at most
  // A row that names no settings gets the plain ones from the default initializer; only the Z rows
  // pass slowZ.
  struct Row {
    const char* name;
    std::vector<std::string> program;
    float percent;
    std::vector<float> feeds;  // steps/s, per segment
    config::Settings settings = MakeSettings();
  };
  // The order shows in the Z rows. F800 at 120 % asks for 960 units/min, 1600 steps/s, and is cut
  // to 1500. F2000 at 10 % asks for 200 units/min, 333.3 steps/s, which is under the cap; capping
  // first would give 150.
  const Row rows[] = {
      {"a rapid is never scaled", {"G0 X10", "G1 X20 F600"}, 50, {5000, 500}},
      {"120 % of a working feed", {"G1 X10 F600"}, 120, {1200}},
      {"the machine's top feed caps the raised feed", {"G1 X10 F9000"}, 120, {10000.0f / 60 * 100}},
      {"the axis' top speed caps it too", {"G1 Z10 F800"}, 120, {1500}, slowZ},
      {"a low override of a capped feed", {"G1 Z10 F2000"}, 10, {2000.0f * 0.1f / 60 * 100}, slowZ},
      {"an arc's chords are working moves", {"G1 X0 Y10 F600", "G2 X10 Y0 I0 J-10"}, 50, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<float> feeds = ParsedFeeds(row.program, row.percent, row.settings);
    // An empty list marks the arc row, whose chord count is not fixed here. The size check keeps
    // the loop from passing on too few segments, and F600 carries over from the G1 to the chords.
    if (row.feeds.empty()) {
      ASSERT_GT(feeds.size(), 3u);
      for (const float feed : feeds)
        EXPECT_NEAR(feed, 500, 1);  // 300 units/min along the chord's lead
      continue;
    }
    ASSERT_EQ(feeds.size(), row.feeds.size());
    for (std::size_t i = 0; i < feeds.size(); ++i) EXPECT_NEAR(feeds[i], row.feeds[i], 0.01) << i;
  }
}

TEST(FeedOverride, TheRecordKeepsTheProgrammedFeed) {
  config::Settings settings = MakeSettings();
  settings.machine.processingSpeed = 30;
  LineList lines = MakeLinesOf(std::vector<std::string>{"%", "G1 X10 F450", "G0 X0"});
  FeedStats stats;
  ParseProgram(lines, settings, {}, kParseFromWorkZero, -1, stats, {});
  EXPECT_FLOAT_EQ(lines[0].programFeed, 450);
  // 450 * 0.3 is 135 units/min, or 225 steps/s at 100 steps per unit.
  EXPECT_FLOAT_EQ(lines[0].feed, 450 * 0.3f / 60 * 100);
  EXPECT_FLOAT_EQ(stats.workingMax, 450);  // the panel shows what the program asks for
  settings.machine.processingSpeed = 100;
  // The feed is worked out afresh from programFeed: 450 / 60 * 100 = 750. Scaling the stored 225
  // by 100 % would leave it at 225.
  SetSegmentFeed(lines[0], settings);
  EXPECT_FLOAT_EQ(lines[0].feed, 750);
}

TEST(FeedOverride, AtOneHundredPerCentEveryRecordIsWhatItWasWithout) {
  const std::vector<std::string> program = {"G0 X5 Y5",    "G1 X20 F700", "G2 X30 Y15 I0 J10",
                                            "G1 Z-3 F250", "X0 Y0 F9000", "G0 Z5"};
  const LineList before = Planned(program, 0);  // no override at all
  const LineList at100 = Planned(program, 100);
  ASSERT_EQ(before.size(), at100.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    // The comparisons are exact, without a tolerance, so a factor of 1 may not bring in even a
    // rounding difference.
    EXPECT_EQ(before[i].feed, at100[i].feed);
    EXPECT_EQ(before[i].entrySpeed, at100[i].entrySpeed);
    EXPECT_EQ(before[i].exitSpeed, at100[i].exitSpeed);
    EXPECT_EQ(before[i].brakeStart, at100[i].brakeStart);
    EXPECT_EQ(before[i].segmentTime, at100[i].segmentTime);
  }
}

TEST(FeedOverride, TheEstimateFollowsTheOverride) {
  std::vector<std::string> program;
  // The moves all run the same way along X, so no reversal between them forces a slowdown.
  for (int i = 1; i <= 20; ++i) program.push_back("G1 X" + std::to_string(i * 10) + " F300");
  base::MessageLog log;
  const float full = EstimateRunTime(Planned(program, 100), log, {});
  const float half = EstimateRunTime(Planned(program, 50), log, {});
  const float raised = EstimateRunTime(Planned(program, 120), log, {});
  // 200 units at 300 units/min is 40 s of cruising; the accelerations add little at these feeds.
  EXPECT_NEAR(full, 40, 0.5);
  // Half of F300 is 150 units/min, so the 200 units take 80 s; at 120 % they run at 360 and take
  // 33.3 s.
  EXPECT_NEAR(half, 80, 0.5);
  EXPECT_NEAR(raised, 40 / 1.2, 0.5);
}

TEST(FeedOverrideFactor, IsHeldWithinItsRange) {
  struct Row {
    float percent;
    float factor;
  };
  // Above 120 the factor stays at 1.2, but zero and negative percentages count as no override and
  // give 1, not the lowest factor of 0.01.
  const Row rows[] = {{100, 1}, {50, 0.5f}, {1, 0.01f}, {120, 1.2f}, {150, 1.2f}, {0, 1}, {-5, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.percent);
    config::MachineSettings machine;
    machine.processingSpeed = row.percent;
    EXPECT_FLOAT_EQ(FeedOverrideFactor(machine), row.factor);
  }
}

}  // namespace
}  // namespace zelvo::gcode
