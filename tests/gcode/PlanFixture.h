// A small machine for the planning tests: four channels X, Y, Z, A at 100 steps per unit,
// feeds per minute, and a motor profile whose window is 1000 steps/s either side of any speed.
#pragma once

#include <initializer_list>
#include <string>

#include "config/MotorProfile.h"
#include "config/Settings.h"
#include "gcode/ProgramLine.h"

namespace zelvo::gcode::testing {

inline config::Settings MakeSettings() {
  config::Settings settings;
  config::MachineSettings& m = settings.machine;
  m.maxMachineFeed = 10000;
  m.traverseFeed = 3000;
  m.workFeed = 600;  // 1000 steps/s
  m.feedStepDivisor = 10;
  m.traverseDriveUse = 100;
  m.workDriveUse = 100;
  m.minSegmentLength = 0.01f;
  m.feedTimeFactor = 60;
  const char* letters[] = {"X", "Y", "Z", "A"};
  for (int k = 0; k < 4; ++k) {
    config::AxisChannel& c = settings.channels[k];
    c.limitCheck = 1;
    c.axisLetter = letters[k];
    c.stepsPerUnit = 100;
    c.minSpeed = 50;
    c.startSpeed = 100;
    c.maxSpeed = 50000;
    c.traverseAccel = 2000;
    c.workAccel = 2000;
    c.maxAccel = 2000;
    c.accelLimit = 100000;
    c.planningFactor = 1;
    settings.letters[letters[k]] = k + 1;
  }
  return settings;
}

inline config::MotorProfiles MakeMotors() {
  config::MotorProfile motor;
  motor.profileValue3 = 80;
  motor.profileValue6 = 2;
  for (int k = 0; k <= 100; ++k) {
    motor.profileTable2[k] = k * 100.0f + 1000;  // can speed up by 1000 steps/s at once
    motor.profileTable3[k] = k * 100.0f - 1000;  // can slow down by 1000, through a reversal
    motor.profileTable4[k] = 10;
  }
  config::MotorProfiles motors;
  motors.fill(motor);
  return motors;
}

// Lines as the loader leaves them: text, index, state 1.
template <typename Texts>
LineList MakeLinesOf(const Texts& texts) {
  LineList lines;
  for (const auto& text : texts) {
    ProgramLine line;
    line.text = text;
    line.lineIndex = static_cast<int32_t>(lines.size());
    line.state = kLineRead;
    lines.push_back(line);
  }
  return lines;
}

inline LineList MakeLines(std::initializer_list<const char*> texts) {
  return MakeLinesOf(texts);
}

}  // namespace zelvo::gcode::testing
