#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gcode/FeedPlanner.h"
#include "gcode/Parser.h"
#include "tests/gcode/PlanFixture.h"

namespace zelvo::gcode {
namespace {

using testing::MakeLines;
using testing::MakeMotors;
using testing::MakeSettings;

// Expectations below are worked out by hand for a = 2000 steps/s², feed 1000 steps/s
// (G1 at 600 units/min), start speed 100 steps/s, 100 steps per unit.

TEST(Kinematics, AccelerateAndDecelerateOver) {
  struct Row {
    const char* name;
    bool accelerate;
    float u, limit, s, a;
    float time, speed;
  };
  const Row rows[] = {
      // v = sqrt(2 * 2000 * 100) = 632.456, t = v / 2000.
      {"accelerate without reaching the limit", true, 0, 1000, 100, 2000, 0.316228f, 632.456f},
      // 0.25 s to 500 over 62.5 steps, then 37.5 steps at 500: 0.075 s.
      {"accelerate, then cruise", true, 0, 500, 100, 2000, 0.325f, 500},
      // v = sqrt(1000² - 2 * 2000 * 100) = 774.597.
      {"decelerate without reaching the floor", false, 1000, 100, 100, 2000, 0.112702f, 774.597f},
      // 0.05 s to 900 over 47.5 steps, 52.5 steps at 900.
      {"decelerate, then hold", false, 1000, 900, 100, 2000, 0.108333f, 900},
      // Stops within 250 steps, so it holds 100 after 247.5 steps: 0.45 s + 52.5 / 100.
      {"decelerate past standstill", false, 1000, 100, 300, 2000, 0.975f, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Kinematics k = row.accelerate ? AccelerateOver(row.u, row.limit, row.s, row.a)
                                        : DecelerateOver(row.u, row.limit, row.s, row.a);
    EXPECT_NEAR(k.time, row.time, 1e-4);
    EXPECT_NEAR(k.speed, row.speed, 1e-2);
  }
}

TEST(Kinematics, SegmentProfileWithABrakingPoint) {
  ProgramLine segment;
  segment.delta[0] = 1000;
  segment.accel = 2000;
  segment.feed = 1000;
  EXPECT_NEAR(SegmentProfile(segment, 0, 1000).time, 1.0f, 1e-6);  // cruising all the way
  segment.brakeFlag = 1;
  segment.brakeStart = 800;
  segment.brakeSpeed = 200;
  // 0 -> 1000 in 0.5 s over 250 steps, 550 steps at 1000 (0.55 s); then 200 steps of braking
  // from 1000: v = sqrt(1000² - 2 * 2000 * 200) = 447.214 in 0.276393 s.
  const Kinematics k = SegmentProfile(segment, 0, 0);
  EXPECT_NEAR(k.time, 1.326393f, 1e-4);
  EXPECT_NEAR(k.speed, 447.214f, 1e-2);
}

struct Planned {
  config::Settings settings = MakeSettings();
  config::MotorProfiles motors = MakeMotors();
  LineList lines;
  base::MessageLog log;
  bool ok = false;
  std::vector<std::pair<int32_t, std::string>> reports;
};

void ParseAndPlan(Planned& p, std::initializer_list<const char*> texts, int32_t stopLine = -1) {
  p.lines = MakeLines(texts);
  FeedStats stats;
  ParseProgram(p.lines, p.settings, {}, kParseFromWorkZero, -1, stats, {});
  p.ok =
      PlanFeeds(p.lines, p.settings, p.motors, stopLine, p.log,
                [&](int32_t value, std::string_view text) { p.reports.emplace_back(value, text); });
}

bool LogHas(const base::MessageLog& log, const std::string& text) {
  for (const std::string& line : log.Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(PlanFeeds, OneLongSegmentCruisesAndBrakesToTheStartSpeed) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X10"});
  ASSERT_TRUE(p.ok);
  const ProgramLine& s = p.lines[0];
  EXPECT_EQ(s.state, kLineStart);
  EXPECT_EQ(p.lines[1].state, kLineLast);
  EXPECT_FLOAT_EQ(s.entrySpeed, 100);
  EXPECT_NEAR(s.exitSpeed, 100, 1e-3);
  EXPECT_EQ(s.brakeFlag, 1);
  // 100 -> 1000 takes 0.45 s and 247.5 steps, as does braking back: brake at 1000 - 247.5.
  EXPECT_NEAR(s.brakeStart, 752.5f, 0.1f);
  EXPECT_NEAR(s.segmentTime, 0.45f + 0.505f + 0.45f, 1e-3);
  EXPECT_LE(SegmentProfile(s, 0, s.entrySpeed).speed, 100);
  EXPECT_FLOAT_EQ(p.lines[1].entrySpeed, 100);
  EXPECT_EQ(p.reports.back(), (std::pair<int32_t, std::string>{100, "Сделано."}));
}

// The machine comes to rest at the start speed of the axis that leads the last segment,
// whichever channel that is (the last point's own lead axis is never set).
TEST(PlanFeeds, TheLastPointIsReachedAtTheStartSpeedOfTheLastSegmentsLead) {
  struct Row {
    std::initializer_list<const char*> program;
    float end;
  };
  const Row rows[] = {
      {{"%", "G1 Z10"}, 60}, {{"%", "G1 X10", "Z10"}, 60}, {{"%", "G1 Z10", "X10"}, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::data(row.program)[row.program.size() - 1]);
    Planned p;
    p.settings.channels[2].startSpeed = 60;
    ParseAndPlan(p, row.program);
    ASSERT_TRUE(p.ok);
    const ProgramLine& last = p.lines.back();
    const ProgramLine& before = p.lines[p.lines.size() - 2];
    EXPECT_EQ(last.state, kLineLast);
    EXPECT_FLOAT_EQ(last.entrySpeed, row.end);
    EXPECT_NEAR(before.exitSpeed, row.end, 0.02f);
    EXPECT_LE(SegmentProfile(before, before.leadAxis, before.entrySpeed).speed, row.end + 0.02f);
  }
}

TEST(PlanFeeds, AShortSegmentMeetsItsBrakingCurveHalfway) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X1"});  // 100 steps, shorter than 247.5 + 247.5
  ASSERT_TRUE(p.ok);
  const ProgramLine& s = p.lines[0];
  EXPECT_EQ(s.brakeFlag, 1);
  EXPECT_NEAR(s.brakeStart, 50, 0.05f);
  // Peak sqrt(100² + 2 * 2000 * 50) = 458.258, reached and left at 2000 steps/s².
  EXPECT_NEAR(s.segmentTime, 2 * (458.258f - 100) / 2000, 1e-3);
}

TEST(PlanFeeds, StraightProgramKeepsItsSpeedAcrossJunctions) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X10", "X20", "X30", "M30"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.lines[1].state, kLinePlanned);
  EXPECT_EQ(p.lines[2].state, kLinePlanned);
  EXPECT_EQ(p.lines[3].state, kLineLast);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(p.lines[i].entrySpeed, p.lines[i - 1].exitSpeed);
  }
  EXPECT_FLOAT_EQ(p.lines[0].exitSpeed, 1000);
  EXPECT_EQ(p.lines[0].brakeFlag, 0);
  EXPECT_EQ(p.lines[1].brakeFlag, 0);
  EXPECT_NEAR(p.lines[1].segmentTime, 1.0f, 1e-5);
  EXPECT_EQ(p.lines[2].brakeFlag, 1);
  EXPECT_NEAR(p.lines[2].brakeStart, 752.5f, 0.1f);
  EXPECT_NEAR(p.lines[2].exitSpeed, 100, 1e-3);
  ASSERT_FALSE(p.reports.empty());
  EXPECT_EQ(p.reports.front(), (std::pair<int32_t, std::string>{0, "Расставление подач - 0.00%"}));
}

TEST(PlanFeeds, AReversalFallsToTheMotorsReversalSpeed) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X10", "X0"});
  ASSERT_TRUE(p.ok);
  EXPECT_NEAR(p.lines[1].entrySpeed, 80, 1e-2);  // profileValue3, as the corrected exit before it
  EXPECT_EQ(p.lines[1].state, kLinePlanned);
  const ProgramLine& s = p.lines[0];
  EXPECT_EQ(s.brakeFlag, 1);
  EXPECT_NEAR(s.exitSpeed, 80, 1e-2);
  // Braking 1000 -> 80 takes (1000² - 80²) / 4000 = 248.4 steps.
  EXPECT_NEAR(s.brakeStart, 751.6f, 0.1f);
  EXPECT_NEAR(p.lines[1].brakeStart, 752.5f, 0.1f);  // then down to the start speed at X0
}

TEST(PlanFeeds, AReversalSpeedOfZeroEndsAtTheFloorInsteadOfHoldingThePlannerUp) {
  // A short Motor.set leaves the reversal speed at 0 (or a bad one below it). The entry then
  // cannot stay at the reversal speed: the floor lifts it, and the lowering that follows
  // must still go down, to the second floor try, X's minSpeed of 50 steps/s, which lies
  // below the start speed of 100 and so is accepted by every axis.
  for (float reversal : {0.0f, -5.0f}) {
    SCOPED_TRACE(reversal);
    Planned p;
    for (config::MotorProfile& motor : p.motors) motor.profileValue3 = reversal;
    ParseAndPlan(p, {"%", "G1 X10 F3000", "X0"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.lines[1].state, kLinePlanned);
    EXPECT_NEAR(p.lines[1].entrySpeed, 50, 0.02f);
    EXPECT_NEAR(p.lines[0].exitSpeed, 50, 0.02f);
  }
}

TEST(PlanFeeds, AShortSegmentBeforeALowEntryBecomesPureBraking) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X10", "X10.5", "X0"});
  ASSERT_TRUE(p.ok);
  const ProgramLine& shortOne = p.lines[1];  // 50 steps
  EXPECT_EQ(shortOne.brakeFlag, 0);
  EXPECT_FLOAT_EQ(shortOne.feed, 80);
  // It can only shed 50 steps' worth: enters at sqrt(80² + 2 * 2000 * 50) = 454.313.
  EXPECT_NEAR(shortOne.entrySpeed, 454.313f, 0.05f);
  EXPECT_NEAR(shortOne.exitSpeed, 80, 0.05f);
  const ProgramLine& s = p.lines[0];
  EXPECT_NEAR(s.exitSpeed, 454.313f, 0.05f);
  // The braking point moved into the first segment: (1000² - 454.313²) / 4000 = 198.4 steps.
  EXPECT_EQ(s.brakeFlag, 1);
  EXPECT_NEAR(s.brakeStart, 1000 - 198.4f, 0.1f);
  EXPECT_NEAR(p.lines[2].entrySpeed, 80, 1e-2);
}

TEST(PlanFeeds, AnAxisThatRefusesEvenTheSlowestEntryDoesNotHoldThePlannerUp) {
  Planned p;
  // This motor cannot reverse at any speed, and the start speed lies below the lowest entry.
  for (int k = 0; k <= 100; ++k) p.motors[0].profileTable3[k] = k * 100.0f;
  p.settings.channels[0].startSpeed = 1;
  ParseAndPlan(p, {"%", "G1 X10", "X0"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.lines[1].state, kLinePlanned);
  EXPECT_NEAR(p.lines[1].entrySpeed, 4, 0.01f);
  EXPECT_NEAR(p.lines[0].exitSpeed, 4, 0.01f);
}

TEST(PlanFeeds, ASegmentLoweredOnItsSecondPlanIsPlannedAgainBeforeTheOnesAfterIt) {
  // The Y reversal at line 5 makes line 3 a pure braking segment to 80 steps/s; planned
  // again behind it, line 3 is lowered once more and walks back itself, after which the pass
  // must take it up again rather than go on after it with its old exit and time.
  Planned p;
  ParseAndPlan(p, {"%", "G1 X-6 Y-2", "X-7", "Y-5", "X-9", "Y-4"});
  ASSERT_TRUE(p.ok);
  const ProgramLine& braking = p.lines[3];  // 200 steps of X, from the start speed to 80
  EXPECT_EQ(braking.brakeFlag, 0);
  EXPECT_FLOAT_EQ(braking.feed, 80);
  EXPECT_NEAR(braking.entrySpeed, 100, 0.01f);
  EXPECT_NEAR(braking.exitSpeed, 80, 0.01f);
  // 100 -> 80 takes 20 / 2000 = 0.01 s over (100² - 80²) / 4000 = 0.9 steps; the other
  // 199.1 steps at 80 take 2.48875 s.
  EXPECT_NEAR(braking.segmentTime, 2.49875f, 1e-4);
  EXPECT_NEAR(p.lines[2].exitSpeed, braking.entrySpeed, 0.01f);
}

TEST(PlanFeeds, TwoJunctionsInARowThatRefuseEvenTheSlowestEntryDoNotHoldThePlannerUp) {
  Planned p;
  for (int k = 0; k <= 100; ++k) p.motors[0].profileTable3[k] = k * 100.0f;  // never reverses
  p.settings.channels[0].startSpeed = 1;
  ParseAndPlan(p, {"%", "G1 X10", "X0", "X10", "X0"});
  ASSERT_TRUE(p.ok);
  // Both reversals are taken at the lowest entry, and each segment between them keeps the
  // exit and the time of that entry: from 4 up to 1000 over 249.996 steps in 0.498 s, cruising
  // to the braking point 749.994, then down to 3.99 over 249.996 of the last 250.006 steps
  // in 0.498005 s and the last 0.01 steps at 3.99: 1.4985 s.
  for (std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    const ProgramLine& s = p.lines[i];
    EXPECT_EQ(s.state, kLinePlanned);
    EXPECT_NEAR(s.entrySpeed, 4, 0.01f);
    EXPECT_NEAR(s.exitSpeed, 3.99f, 0.01f);
    EXPECT_NEAR(s.segmentTime, 1.4985f, 1e-3);
  }
}

TEST(PlanFeeds, BrakingTroubleIsLoggedWithTheLineAndPlanningGoesOn) {
  // One step of Y, then one step of X; the program starts at Y's start speed and ends at X's.
  struct Row {
    float startY, endX;
    const char* text;
  };
  const Row rows[] = {
      // Slowing 100 -> 10 needs 2.5 steps: even braking from the first step cannot make it.
      {100, 10, "Feed - Предел торможения (Dt=0 Fkor>Fk) .0"},
      // Speeding up to 100 needs more than the last step: the curves would meet beyond it.
      {10, 100, "Feed - Точка торможения лежит за пределами отрезка.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Planned p;
    p.settings.channels[1].startSpeed = row.startY;
    p.settings.channels[0].startSpeed = row.endX;
    ParseAndPlan(p, {"%", "G1 Y0.01", "X0.01"});
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(LogHas(p.log, row.text)) << p.log.Last();
    EXPECT_GT(p.lines[0].segmentTime, 0);
  }
}

TEST(PlanFeeds, StopLinePlansOnlyTheLinesBeforeIt) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X10", "X20", "X30", "X40", "M30"}, 3);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.lines[1].state, kLinePlanned);
  EXPECT_EQ(p.lines[2].state, kLinePlanned);
  EXPECT_EQ(p.lines[3].state, kLineMotion);
  EXPECT_EQ(p.lines[3].segmentTime, 0);
}

TEST(PlanFeeds, AProgramThatNeverMovesIsLeftAlone) {
  Planned p;
  ParseAndPlan(p, {"%", "M3", "(x)"});
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.lines[0].state, kLineLast);
  for (const auto& report : p.reports) EXPECT_NE(report.second, "Сделано.");
}

TEST(PlanFeeds, ATooShortLastMoveIsPlannedLikeAnyOther) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X10", "X10.004"});  // 0.4 steps: dropped
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.lines[2].state, kLineNoMotion);
  EXPECT_EQ(p.lines[1].state, kLinePlanned);
  EXPECT_FLOAT_EQ(p.lines[1].feed, 1000);  // a real feed in steps/s, not units/min
  EXPECT_GT(p.lines[1].segmentTime, 0);
}

TEST(PlanFeeds, RefusesAZeroAcceleration) {
  struct Row {
    const char* name;
    int channel;
    bool limit;
    const char* letter;
  };
  const Row rows[] = {{"work acceleration of the lead axis", 0, false, "оси X"},
                      {"acceleration limit of a moving axis", 1, true, "оси Y"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Planned p;
    (row.limit ? p.settings.channels[row.channel].accelLimit
               : p.settings.channels[row.channel].workAccel) = 0;
    ParseAndPlan(p, {"%", "G1 X10 Y2", "X20"});
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(LogHas(p.log, row.letter)) << p.log.Last();
    EXPECT_EQ(p.lines[1].state, kLineMotion);  // nothing was planned
  }
}

TEST(PlanFeeds, RefusesAFeedOfZeroOrLess) {
  for (const char* word : {"F0 X20", "F-100 X20"}) {
    SCOPED_TRACE(word);
    Planned p;
    ParseAndPlan(p, {"%", "G1 X10", word});
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(LogHas(p.log, "Feed - Подача не больше нуля, строка 2")) << p.log.Last();
  }
}

TEST(PlanFeeds, RefusesAnInfiniteFeed) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X10", "X20"});
  ASSERT_TRUE(p.ok);
  p.lines[1].feed = std::numeric_limits<float>::infinity();  // what a feed time factor of 0 gives
  EXPECT_FALSE(PlanFeeds(p.lines, p.settings, p.motors, -1, p.log, nullptr));
  EXPECT_TRUE(LogHas(p.log, "Feed - Подача вне диапазона, строка 2")) << p.log.Last();
}

TEST(PlanFeeds, RefusesAStepDivisorThatCouldNeverLowerARefusedEntry) {
  // The corners turn Y on at full speed, so entries are refused and lowered step by step.
  struct Case {
    float divisor;
    bool planned;
    const char* log;
  };
  const Case cases[] = {
      {10, true, ""},
      {0, true, ""},  // an infinite step: every lowering goes straight to the floor
      {-10, false, "Feed - Делитель шага подачи вне диапазона: -10"},
      {1e8f, false, "Feed - Делитель шага подачи вне диапазона: 100000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    Planned p;
    p.settings.machine.feedStepDivisor = c.divisor;
    ParseAndPlan(p, {"%", "G1 X10 F3000", "X20 Y1", "X30 Y10", "X40 Y30"});
    EXPECT_EQ(p.ok, c.planned);
    if (c.planned) {
      EXPECT_EQ(p.lines[3].state, kLinePlanned);
    } else {
      EXPECT_TRUE(LogHas(p.log, c.log)) << p.log.Last();
      EXPECT_EQ(p.lines[1].state, kLineMotion);  // nothing was planned
    }
  }
}

TEST(PlanFeeds, RefusesACoordinateBeyondTheFloatRange) {
  Planned p;
  ParseAndPlan(p, {"%", "G1 X10", "X99999999999999999999999999999999999999999", "X5"});
  EXPECT_FALSE(p.ok);
  EXPECT_TRUE(LogHas(p.log, "Feed - Координата вне диапазона, строка 2")) << p.log.Last();
}

// 2^24 steps is where float targets stop holding every whole step: beyond it, on any axis and
// on the last line too, the program is refused with the line of the target.
TEST(PlanFeeds, RefusesATargetBeyondTwoToTheTwentyFourStepsFromZero) {
  struct Row {
    std::initializer_list<const char*> program;
    const char* log;  // nullptr: planned
  };
  const Row rows[] = {
      {{"%", "G1 X10", "X99999999999999999999", "X5"},
       "Feed - Координата оси X дальше 16777216 шагов от нуля, строка 2"},
      {{"%", "G1 X10", "Y-167772.17"},
       "Feed - Координата оси Y дальше 16777216 шагов от нуля, строка 2"},
      {{"%", "G1 Z5", "A1", "A167772.2 Z1"},
       "Feed - Координата оси A дальше 16777216 шагов от нуля, строка 3"},
      {{"%", "G1 X167772.16", "X-167772.16"}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::data(row.program)[row.program.size() - 1]);
    Planned p;
    ParseAndPlan(p, row.program);
    EXPECT_EQ(p.ok, row.log == nullptr);
    if (row.log) {
      EXPECT_TRUE(LogHas(p.log, row.log)) << p.log.Last();
      EXPECT_EQ(p.lines[1].state, kLineMotion);  // nothing was planned
    }
  }
}

TEST(PlanFeeds, ASegmentThatMustSlowDownAndCannotBrakeFailsWithoutEndingTheProgram) {
  Planned p;
  // Y starts at 500 steps/s into a 100-step move at 10 steps/s; the step of X after it needs
  // X's 50 at the end.
  p.settings.channels[1].startSpeed = 500;
  p.settings.channels[1].workAccel = 1000;
  p.settings.channels[0].startSpeed = 50;
  ParseAndPlan(p, {"%", "G1 F6 Y1", "X0.01"});
  EXPECT_FALSE(p.ok);
  EXPECT_TRUE(LogHas(p.log, "Ошибка в алгоритме."));
  EXPECT_TRUE(LogHas(p.log, "При оптимизации пересечением первый отрезок с замедлением."));
  EXPECT_TRUE(LogHas(p.log, "Строка 0"));
  EXPECT_EQ(p.lines.size(), 3u);
}

}  // namespace
}  // namespace zelvo::gcode
