#include "gcode/AxisCheck.h"

#include <algorithm>
#include <cmath>

namespace zelvo::gcode {
namespace {

// A jump an axis does not work off by moving shrinks with time at the axis' acceleration.
float Decay(float jump, float time, float accel) {
  if (time >= std::fabs(jump) / accel) return 0;
  const float shrink = time * accel;
  if (shrink > std::fabs(jump)) return 0;
  return jump > 0 ? jump - shrink : jump + shrink;
}

// Verdicts that refuse the junction; kAxisAccepted when none applies.
int32_t Refusal(const AxisCheck& check, const AxisMotionState& axis, float startSpeed, float v1,
                float high, float low, bool reversed, float& suggestion) {
  if (!(check.leadEntrySpeed > startSpeed)) return kAxisAccepted;
  const int32_t jump = reversed ? kAxisReversal : kAxisSpeedJump;
  if (v1 > high) {
    suggestion = high;
    return jump;
  }
  if (v1 < low) {
    suggestion = low;
    return jump;
  }
  if (check.axisEntrySpeed > startSpeed) {
    suggestion = startSpeed;
    if (axis.lastSpeed < 1) return kAxisStandstillStart;
    if (reversed) return kAxisReversal;
  }
  return kAxisAccepted;
}

// The part of the jump a segment leaves for the next junction to carry.
float ResidualAfter(const AxisCheck& check, float jump, float planningFactor,
                    const config::MotorProfile& motor) {
  if (check.steps < 1 && check.segmentTime > 0 && jump != 0)
    return Decay(jump, check.segmentTime, check.accel);
  if (check.steps >= planningFactor) return 0;  // a long enough segment absorbs the jump
  const float absorbed = ProfileLookup(check.axisEntrySpeed, motor.profileTable4) *
                         motor.profileValue6 * check.driveUse / 100 / planningFactor * check.steps;
  if (jump > 0) return std::max(0.0f, jump - absorbed);
  if (jump < 0) return std::min(0.0f, jump + absorbed);
  return jump;
}

}  // namespace

namespace {

// Where a speed falls in a profile table: its slot and how far into the slot, the same for
// every table sampled at the same step. False outside the table.
struct TablePlace {
  int k = 0;
  float into = 0;  // speed - slot · step
};

bool PlaceInTable(float speed, float step, TablePlace& place) {
  // Inside the table a whole-number conversion is the floor, and far cheaper than the
  // library's: every check looks up two or three speeds.
  const float at = speed / step;
  const float slot =
      at >= 1 && at < 100 ? static_cast<float>(static_cast<int>(at)) : std::floor(at);
  if (!(slot >= 0 && slot <= 99)) return false;
  place.k = static_cast<int>(slot);
  place.into = speed - slot * step;
  return true;
}

float Interpolate(const std::array<float, 101>& table, const TablePlace& place, float step) {
  return table[place.k] + (table[place.k + 1] - table[place.k]) * place.into / step;
}

}  // namespace

float ProfileLookup(float speed, const std::array<float, 101>& table, float step) {
  TablePlace place;
  return PlaceInTable(speed, step, place) ? Interpolate(table, place, step) : speed;
}

void CheckAxisTransition(AxisCheck& check, AxisMemory& axes, const config::AxisChannels& channels,
                         const config::MotorProfiles& motors) {
  AxisMotionState& axis = axes[check.axis & 7];
  const config::AxisChannel& channel = channels[check.axis & 7];
  const config::MotorProfile& motor = motors[check.axis & 7];
  float v0 = axis.lastSpeed;
  const float residual = axis.residual;
  if (check.steps < 1 && v0 < 1) {
    // An axis that stands still and stays still: only its residual jump fades.
    if (residual != 0 && check.segmentTime > 0)
      axis.residual = Decay(residual, check.segmentTime, check.accel);
    check.verdict = kAxisAccepted;
    check.suggestion = v0;
    return;
  }
  v0 += residual;
  const float magnitude = std::fabs(v0);
  // One speed in the two tables: found once for both.
  TablePlace place;
  const bool inTables = PlaceInTable(magnitude, 100, place);
  const float up = inTables ? Interpolate(motor.profileTable2, place, 100) : magnitude;
  const float down = inTables ? Interpolate(motor.profileTable3, place, 100) : magnitude;
  const float high = v0 + (up - magnitude) * check.driveUse / 100;
  const float low = v0 - (magnitude - down) * check.driveUse / 100;
  const bool reversed = check.direction != axis.lastDirection;
  const float v1 = reversed ? -check.axisEntrySpeed : check.axisEntrySpeed;
  float suggestion = 0;
  check.verdict = Refusal(check, axis, channel.startSpeed, v1, high, low, reversed, suggestion);
  if (check.verdict != kAxisAccepted) {
    check.suggestion = suggestion;
    return;
  }
  float jump = v0 - v1;
  if (reversed) jump = -jump;
  axis.residual = ResidualAfter(check, jump, channel.planningFactor, motor);
  axis.lastSpeed = check.axisExitSpeed;
  axis.lastDirection = static_cast<int8_t>(check.direction);
  check.suggestion = check.axisExitSpeed;
}

}  // namespace zelvo::gcode
