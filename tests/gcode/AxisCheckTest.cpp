/*
 * Checks the speed lookup in a motor profile table and the per-axis test that accepts or refuses
 * the speeds at the start of a segment. ProfileLookup is held first against hand-worked values,
 * then bit for bit against a plain floor-based formula. The CheckAxisTransition tests fill the
 * AxisMemory of axis 0, run one check with the fixture's channels and motors, and compare the
 * verdict and the memory left behind. That memory carries last speed, direction and residual from
 * one segment to the next, so the state set before a check stands for the preceding segment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gcode/AxisCheck.h"
#include "tests/gcode/PlanFixture.h"

namespace zelvo::gcode {
namespace {

using testing::MakeMotors;
using testing::MakeSettings;

TEST(ProfileLookup, InterpolatesInsideTheTableAndPassesSpeedsOutside) {
  std::array<float, 101> table{};
  // Each entry is its slot's speed plus 1000, so an interpolated result cannot be mistaken for a
  // speed passed through: 9950 gives 10950, while 10000, just past the last slot, comes back as
  // 10000.
  for (int k = 0; k <= 100; ++k) table[k] = k * 100.0f + 1000;
  table[3] = 2000;  // 300 -> 2000, 400 -> 1400
  struct Row {
    float speed, expected;
  };
  // 350 lies halfway through slot 3, which falls: 2000 + (1400 - 2000) * 50 / 100 = 1700.
  const Row rows[] = {{0, 1000},      {150, 1150},    {350, 1700}, {9950, 10950},
                      {10000, 10000}, {12345, 12345}, {-5, -5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.speed);
    EXPECT_FLOAT_EQ(ProfileLookup(row.speed, table), row.expected);
  }
}

// The slot of a speed is found without the library's floor inside the table; the lookup must
// give the very floats the floor gives, at the slots' edges, below 1 and beyond the table.
TEST(ProfileLookup, GivesWhatTheFloorOfTheSlotGives) {
  std::array<float, 101> table{};
  for (int k = 0; k <= 100; ++k) table[k] = 1000.0f + k * 77.7f + (k % 3) * 0.3f;
  auto reference = [&table](float speed, float step) {
    const float slot = std::floor(speed / step);
    // The negated test also turns away NaN, for which both comparisons are false, before the cast
    // to int. Slot 99 is the last one allowed because the formula reads table[k + 1] and the table
    // ends at 100.
    if (!(slot >= 0 && slot <= 99)) return speed;
    const int k = static_cast<int>(slot);
    return table[k] + (table[k + 1] - table[k]) * (speed - slot * step) / step;
  };
  // Slot edges with their close neighbours, both zeros, and values such as 1e30 and infinity that
  // no int can hold and that must come back as they are.
  std::vector<float> speeds = {0.0f,
                               -0.0f,
                               1e-30f,
                               99.99f,
                               100.0f,
                               100.00001f,
                               9999.99f,
                               9999.999f,
                               10000.0f,
                               -0.5f,
                               -100.0f,
                               std::nextafter(100.0f, 0.0f),
                               1e30f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  // Growing by 1.3 % plus 0.11 a step keeps the sweep dense at low speeds and still takes it past
  // the table's end at 10000 in a few hundred values.
  for (float speed = 0.37f; speed < 10100; speed = speed * 1.013f + 0.11f) speeds.push_back(speed);
  // With a step of 37.5 the table already ends at 3750, so the upper part of the same sweep then
  // lies beyond it.
  for (const float step : {100.0f, 37.5f}) {
    for (const float speed : speeds) {
      const float expected = reference(speed, step), got = ProfileLookup(speed, table, step);
      // Compares bits, so a difference in the last digit fails too. NaN is the exception, because
      // two NaN results may differ in their bits.
      EXPECT_TRUE(std::memcmp(&expected, &got, sizeof got) == 0 ||
                  (std::isnan(expected) && std::isnan(got)))
          << speed << " step " << step << ": " << got << " instead of " << expected;
    }
  }
}

// One row: the memory of axis 0 before the check, the request, and the expected outcome. On
// acceptance the suggestion is the requested exit speed; on refusal it is the bound that the entry
// speed broke.
struct CheckCase {
  const char* name;
  AxisMotionState before;
  AxisCheck check;
  int32_t verdict;
  float suggestion;
};

// Channel X: startSpeed 100, planningFactor 1 unless a row changes it; window +-1000.
TEST(CheckAxisTransition, Verdicts) {
  const config::AxisChannels channels = MakeSettings().channels;
  const config::MotorProfiles motors = MakeMotors();
  auto request = [](float steps, int32_t direction, float entry, float exit, float lead) {
    AxisCheck c;
    c.direction = direction;
    c.steps = steps;
    c.axisEntrySpeed = entry;
    c.axisExitSpeed = exit;
    c.leadEntrySpeed = lead;
    c.segmentTime = 0.5f;
    c.accel = 2000;
    c.driveUse = 100;
    return c;
  };
  // From 800 the window reaches up to 1800, and from 1800 down to 800. A reversed entry counts as
  // negative: after 900 the window ends at -100, so -900 is refused with -100. After 300, -200 is
  // inside, yet the turn is refused with the start speed 100; 60 to 90 passes because both lie
  // below it. At 10000 the lookup returns the speed itself, which leaves no room for 10050.
  const CheckCase rows[] = {
      {"within the window",
       {800, 0, 1, 5000},
       request(100, 1, 1500, 1200, 1500),
       kAxisAccepted,
       1200},
      {"jump above the window",
       {800, 0, 1, 5000},
       request(100, 1, 1900, 1900, 1900),
       kAxisSpeedJump,
       1800},
      {"jump below the window",
       {1800, 0, 1, 5000},
       request(100, 1, 700, 700, 700),
       kAxisSpeedJump,
       800},
      {"reversal inside the window",
       {300, 0, 1, 5000},
       request(100, -1, 200, 200, 400),
       kAxisReversal,
       100},
      {"reversal below the start speed",
       {60, 0, 1, 5000},
       request(100, -1, 90, 90, 400),
       kAxisAccepted,
       90},
      {"reversal beyond the window",
       {900, 0, 1, 5000},
       request(100, -1, 900, 900, 900),
       kAxisReversal,
       -100},
      {"standstill start too fast",
       {0, 0, 1, 5000},
       request(100, 1, 300, 300, 300),
       kAxisStandstillStart,
       100},
      {"standstill start at the start speed",
       {0, 0, 1, 5000},
       request(100, 1, 100, 400, 300),
       kAxisAccepted,
       400},
      {"slow lead speed skips the window",
       {800, 0, 1, 5000},
       request(100, 1, 1900, 1900, 100),
       kAxisAccepted,
       1900},
      {"outside the tables",
       {10000, 0, 1, 50000},
       request(100, 1, 10050, 10050, 10050),
       kAxisSpeedJump,
       10000},
  };
  for (const CheckCase& row : rows) {
    SCOPED_TRACE(row.name);
    AxisMemory axes{};
    axes[0] = row.before;
    // The check takes the results as well as the request, so a copy is passed and the row keeps
    // the requested speeds for the comparisons below.
    AxisCheck check = row.check;
    CheckAxisTransition(check, axes, channels, motors);
    EXPECT_EQ(check.verdict, row.verdict);
    EXPECT_FLOAT_EQ(check.suggestion, row.suggestion);
    // What is remembered is the speed the segment ends with, not its entry speed: the first row
    // enters at 1500 and leaves 1200 behind.
    if (row.verdict == kAxisAccepted) {
      EXPECT_FLOAT_EQ(axes[0].lastSpeed, row.check.axisExitSpeed);
      EXPECT_EQ(axes[0].lastDirection, row.check.direction);
    } else {
      EXPECT_FLOAT_EQ(axes[0].lastSpeed, row.before.lastSpeed);  // a refusal leaves the memory
      EXPECT_EQ(axes[0].lastDirection, row.before.lastDirection);
    }
  }
}

TEST(CheckAxisTransition, DriveUseNarrowsTheWindow) {
  config::AxisChannels channels = MakeSettings().channels;
  AxisMemory axes{};
  axes[0].lastSpeed = 1000;
  AxisCheck check;
  check.steps = 100;
  // 1600 would pass at full drive use, where the limit is 2000, so the refusal comes from the
  // narrowed window.
  check.axisEntrySpeed = check.axisExitSpeed = check.leadEntrySpeed = 1600;
  check.driveUse = 50;  // 1000 + (2000 - 1000) * 50% = 1500
  CheckAxisTransition(check, axes, channels, MakeMotors());
  EXPECT_EQ(check.verdict, kAxisSpeedJump);
  EXPECT_FLOAT_EQ(check.suggestion, 1500);
}

TEST(CheckAxisTransition, ResidualJumps) {
  config::AxisChannels channels = MakeSettings().channels;
  const config::MotorProfiles motors = MakeMotors();
  channels[0].planningFactor = 100;
  struct Row {
    const char* name;
    float lastSpeed, residual, steps, entry, time;
    float residualAfter, lastSpeedAfter;
  };
  // The jump is last speed minus entry speed plus the old residual: 1000 - 900 + 50 = 150, less 4,
  // leaves 146. Decay works toward 0 from either side and stops there: -500 with 1 s * 2000 to
  // spend ends at 0, not 1500. At 100 steps the whole 150 goes, though the rate of the 20-step
  // rows would take only 20.
  const Row rows[] = {
      // Idle axis: 500 shrinks by 0.1 s * 2000 steps/s².
      {"idle axis decays", 0, 500, 0, 0, 0.1f, 300, 0},
      {"idle axis decays fully", 0, -500, 0, 0, 1, 0, 0},
      // Short segment: jump 1000 - 900 = 100, absorbed 10 * 2 * 100% / 100 * 20 = 4.
      {"short segment absorbs a little", 1000, 0, 20, 900, 0.1f, 96, 900},
      {"negative jump grows back to 0", 900, 0, 20, 1000, 0.1f, -96, 1000},
      {"residual counts in the jump", 1000, 50, 20, 900, 0.1f, 146, 900},
      {"long segment absorbs it all", 1000, 50, 100, 900, 0.1f, 0, 900},
      // Moving axis that stops: jump 300 decays over 0.1 s at 2000: 100 left.
      {"axis that stops", 300, 0, 0, 0, 0.1f, 100, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AxisMemory axes{};
    axes[0].lastSpeed = row.lastSpeed;
    axes[0].residual = row.residual;
    AxisCheck check;
    check.steps = row.steps;
    check.axisEntrySpeed = check.axisExitSpeed = row.entry;
    check.leadEntrySpeed = 50;  // below the start speed: no window test
    check.segmentTime = row.time;
    check.accel = 2000;
    check.driveUse = 100;
    CheckAxisTransition(check, axes, channels, motors);
    // With the window test off, even the jump of 300 is accepted, and it shows only in the
    // residual.
    EXPECT_EQ(check.verdict, kAxisAccepted);
    EXPECT_NEAR(axes[0].residual, row.residualAfter, 1e-3);
    EXPECT_FLOAT_EQ(axes[0].lastSpeed, row.lastSpeedAfter);
  }
}

}  // namespace
}  // namespace zelvo::gcode
