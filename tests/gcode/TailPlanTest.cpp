// A tail of a planned program planned again from one junction with that junction's speed
// fixed, as a feed override change does while a job runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "tests/gcode/PlanFixture.h"
#include "tests/support/TempDir.h"

namespace zelvo::gcode {
namespace {

struct Machine {
  config::Settings settings;
  config::MotorProfiles motors;
  base::RecordingMessageBoxes boxes;
  base::MessageLog log{[] { return std::tm{}; }};
  LineList lines;
};

void Load(Machine& m, const std::string& program, float percent = 100) {
  const auto folder = zelvo::testing::ExamplesDir() / "machine";
  ASSERT_TRUE(config::LoadSettingsFile(m.settings.list, (folder / "code.cfg").string(), m.boxes));
  config::TransferParameters(m.settings, config::TransferDirection::ToRecords);
  config::ApplySettings(m.settings, nullptr);
  m.settings.machine.processingSpeed = percent;
  ASSERT_TRUE(config::LoadMotorProfile(m.motors, (folder / "Motor.set").string(), m.boxes));
  const auto file = zelvo::testing::ExamplesDir() / "programs" / program;
  ASSERT_TRUE(ReadProgramFile(m.lines, file.string(), {}, m.boxes));
  FeedStats stats;
  ParseProgram(m.lines, m.settings, {}, kParseFromWorkZero, -1, stats, {});
  ASSERT_TRUE(PlanFeeds(m.lines, m.settings, m.motors, -1, m.log, {}));
}

// The motion point with a segment about `fraction` of the way through.
std::size_t PointNear(const LineList& lines, double fraction) {
  for (auto i = static_cast<std::size_t>(static_cast<double>(lines.size()) * fraction);
       i < lines.size(); ++i)
    if (lines[i].state == kLinePlanned) return i;
  return 0;
}

double TimeFrom(const LineList& lines, std::size_t from) {
  double total = 0;
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].state >= kLineMotion) total += lines[i].segmentTime;
  return total;
}

TEST(PlanTail, WithTheSameSettingsTheTailIsPlannedAsBefore) {
  Machine m;
  Load(m, "contour.nc");
  const LineList before = m.lines;
  const std::size_t from = PointNear(m.lines, 0.5);
  ASSERT_GT(from, 0u);
  ASSERT_EQ(PlanTail(m.lines, from, m.lines[from].entrySpeed, m.settings, m.motors, m.log),
            TailPlan::Planned);
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(m.lines[i].entrySpeed, before[i].entrySpeed, 1e-3);
    EXPECT_NEAR(m.lines[i].exitSpeed, before[i].exitSpeed, 1e-3);
    EXPECT_NEAR(m.lines[i].segmentTime, before[i].segmentTime, 1e-6);
    EXPECT_EQ(m.lines[i].state, before[i].state);
  }
}

TEST(PlanTail, ALowerOverrideSlowsOnlyTheTailAndKeepsTheJunctionSpeed) {
  for (const float percent : {50.0f, 120.0f}) {
    SCOPED_TRACE(percent);
    Machine m;
    Load(m, "contour.nc");
    const LineList before = m.lines;
    const std::size_t from = PointNear(m.lines, 0.4);
    const float entry = m.lines[from].entrySpeed;
    m.settings.machine.processingSpeed = percent;
    ASSERT_EQ(PlanTail(m.lines, from, entry, m.settings, m.motors, m.log), TailPlan::Planned)
        << m.log.Last();
    for (std::size_t i = 0; i < from; ++i) {
      EXPECT_EQ(m.lines[i].exitSpeed, before[i].exitSpeed) << i;
      EXPECT_EQ(m.lines[i].feed, before[i].feed) << i;
    }
    EXPECT_EQ(m.lines[from].entrySpeed, entry);
    const double was = TimeFrom(before, from), now = TimeFrom(m.lines, from);
    if (percent < 100)
      EXPECT_GT(now, was * 1.5);
    else
      EXPECT_LT(now, was);
    // The whole program planned at that override from the start takes about as long.
    Machine fresh;
    Load(fresh, "contour.nc", percent);
    EXPECT_NEAR(now, TimeFrom(fresh.lines, from), 0.02 * now);
  }
}

// A junction whose speed the axes cannot keep under the new plan refuses the tail there.
TEST(PlanTail, AnEntryTheAxesRefuseWaitsForALaterJunction) {
  config::Settings settings = testing::MakeSettings();
  const config::MotorProfiles motors = testing::MakeMotors();
  // Long moves along X, then a sharp turn back: the last junction before the turn is slow.
  LineList lines = testing::MakeLines({"%", "G1 X100 F6000", "X200", "X200.5", "X0"});
  FeedStats stats;
  ParseProgram(lines, settings, {}, kParseFromWorkZero, -1, stats, {});
  base::MessageLog log;
  ASSERT_TRUE(PlanFeeds(lines, settings, motors, -1, log, {}));
  // The board already has the second move's entry at 10000 steps/s (the feed); nothing
  // brakes the short third move down to the reversal from there.
  EXPECT_EQ(PlanTail(lines, 2, lines[2].entrySpeed + 5000, settings, motors, log),
            TailPlan::EntryRefused);
  // A speed far above what any axis can take at once is refused at the junction itself.
  EXPECT_EQ(PlanTail(lines, 1, 1.0e6f, settings, motors, log), TailPlan::EntryRefused);
  // The next junction with the speed the board really has there is fine.
  ParseProgram(lines, settings, {}, kParseFromWorkZero, -1, stats, {});
  ASSERT_TRUE(PlanFeeds(lines, settings, motors, -1, log, {}));
  EXPECT_EQ(PlanTail(lines, 2, lines[2].entrySpeed, settings, motors, log), TailPlan::Planned);
  EXPECT_EQ(PlanTail(lines, 0, 100, settings, motors, log), TailPlan::Failed);  // the start point
}

}  // namespace
}  // namespace zelvo::gcode
