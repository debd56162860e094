// A machine folder (code.cfg and Motor.set) read as the window's start-up reads it, for the
// verbs that work without the window. A file that cannot be used has been explained through
// the message boxes by the time false comes back, so the verbs only pick their exit code.
#pragma once

#include <string>

#include "base/MessageBoxes.h"
#include "config/MotorProfile.h"
#include "config/Settings.h"
#include "ops/Host.h"
#include "ops/Shell.h"

namespace zelvo::app {

// code.cfg of `dir` into `settings`, moved into the records and applied (to `port` when
// there is a link to tell). Settings that ApplySettings refuses are shown in a box and give
// false, as an unreadable file does: a verb that cannot plan or move has nothing to do.
bool LoadMachineSettings(config::Settings& settings, const std::string& dir,
                         base::MessageBoxes& boxes, config::LinkPort* port = nullptr);

// Motor.set of `dir` into `motors`.
bool LoadMachineMotors(config::MotorProfiles& motors, const std::string& dir,
                       base::MessageBoxes& boxes);

// Both files of `dir` into `host`, the settings applied to its link.
bool LoadMachineFolder(ops::Host& host, const std::string& dir, base::MessageBoxes& boxes);

// The window's start-up without the window: the folder loaded, soft limits and live machine
// coordinates on, the stop button pressed until the board answers, the speed panel filled.
bool StartUpMachine(ops::Host& host, ops::Shell& shell, const std::string& dir);

}  // namespace zelvo::app
