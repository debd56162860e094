// Asks one axis whether its motor can follow the speed change a junction asks of it. The
// motor profile tables say how far a speed can be raised or lowered at once; a jump that was
// accepted but not yet absorbed is carried forward per axis as a residual.
#pragma once

#include <array>
#include <cstdint>

#include "config/MotorProfile.h"
#include "config/Settings.h"

namespace zelvo::gcode {

// Per-axis memory of one planner run.
struct AxisMotionState {
  float lastSpeed = 0;  // steps/s at the end of the previous segment
  float residual = 0;   // signed jump still to be absorbed, steps/s
  int8_t lastDirection = 1;
  float speedLimit = 0;  // the channel's maxSpeed, steps/s
};

using AxisMemory = std::array<AxisMotionState, 8>;

enum AxisVerdict : int32_t {
  kAxisAccepted = 0,
  kAxisStandstillStart = 2,  // start from standstill above the axis start speed
  kAxisReversal = 5,         // change of direction not allowed at this speed
  kAxisSpeedJump = 6,        // speed jump larger than the motor allows
};

// One question to one axis; the planner fills the inputs, the check the two results.
struct AxisCheck {
  int32_t axis = 0;          // channel 0..7
  int32_t direction = 1;     // of the axis in the new segment
  float steps = 0;           // axis step count of the new segment
  float axisExitSpeed = 0;   // steps/s at the end of the new segment
  float axisEntrySpeed = 0;  // steps/s at the start of the new segment
  float leadEntrySpeed = 0;  // proposed start speed of the lead axis, steps/s
  float segmentTime = 0;     // s, at the proposed speeds
  float accel = 0;           // the larger of the channel's traverseAccel and workAccel
  float driveUse = 0;        // per cent
  int32_t verdict = kAxisAccepted;
  float suggestion = 0;  // reachable axis speed, or the accepted end speed, steps/s
};

// A profile table sampled every `step` steps/s (101 values); speeds outside 0..100 steps
// of it read as themselves.
float ProfileLookup(float speed, const std::array<float, 101>& table, float step = 100);

// Fills check.verdict and check.suggestion; only an accepted check moves the axis memory on.
void CheckAxisTransition(AxisCheck& check, AxisMemory& axes, const config::AxisChannels& channels,
                         const config::MotorProfiles& motors);

}  // namespace zelvo::gcode
