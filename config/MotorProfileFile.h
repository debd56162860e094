// Reads Motor.set: a name, six values and five sampled tables, 432 lines in all. One profile
// is read and copied to every channel; the program never writes the file.
#pragma once

#include <string>

#include "base/MessageBoxes.h"
#include "config/MotorProfile.h"

namespace zelvo::config {

inline constexpr int kMotorProfileLines = 432;

// False when the file cannot be opened: a box ("Профиль двигателя") has been shown and the
// caller ends start-up with exit code 0. A short file or a bad number loads as 0.
bool LoadMotorProfile(MotorProfiles& motors, const std::string& path, base::MessageBoxes& boxes);

}  // namespace zelvo::config
