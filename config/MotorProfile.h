// The drive motors' profile from Motor.set: six values and five tables sampled every
// 100 steps/s. One profile is read and copied to all eight channels; read-only afterwards.
#pragma once

#include <array>
#include <string>

namespace zelvo::config {

struct MotorProfile {
  std::string profileName;
  float profileValue1 = 0;
  float profileValue2 = 0;
  float profileValue3 = 0;  // speed an entry falls to at a reversal of the axis, steps/s
  float profileValue4 = 0;
  float profileValue5 = 0;
  float profileValue6 = 0;  // scale of the absorption rate of profileTable4
  std::array<float, 101> profileTable1{};
  std::array<float, 101> profileTable2{};  // speed reachable when accelerating from a speed
  std::array<float, 101> profileTable3{};  // speed reachable when braking from a speed
  std::array<float, 101> profileTable4{};  // absorption rate of a residual speed jump
  std::array<float, 21> profileTable5{};
};

using MotorProfiles = std::array<MotorProfile, 8>;

}  // namespace zelvo::config
