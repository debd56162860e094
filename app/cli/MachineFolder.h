// A machine folder (code.cfg and Motor.set) read as the window's start-up reads it, for the
// verbs that work without the window. A file that cannot be used has been explained through
// the message boxes by the time false comes back, so the verbs only pick their exit code.
#pragma once

#include <filesystem>
#include <optional>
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

// True when `dir` holds a machine's code.cfg and Motor.set.
bool IsMachineFolder(const std::filesystem::path& dir);

// The demo machine of an installed zelvo (share/zelvo/machine beside the program, else under
// the prefix it was built for); empty when there is none.
std::filesystem::path InstalledDemoMachine();

// The user's own data folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path UserDataHome();

// The user's copy of the demo machine `demo`: dataHome/zelvo/machine, made on first use and
// kept from then on, edits and all. Empty, with *error set, when it cannot be made.
std::filesystem::path UserDemoMachine(const std::filesystem::path& demo,
                                      const std::filesystem::path& dataHome, std::string* error);

// The machine folder of a run: `dir` when given, else the current folder, except that a
// simulated board in a folder that is no machine folder gets the user's copy of the demo
// machine (its settings are written to, so the installed one is never used itself). A
// real board never gets the demo machine: its steps and limits are not the machine's.
std::string ChooseMachineFolder(const std::optional<std::string>& dir, bool simulate);

// When `dir` is no machine folder, says so on stderr for `who` ("zelvo run") with the
// folder's full path, and what to give instead.
void ExplainMachineFolder(const std::string& who, const std::string& dir, bool simulate);

// Motor.set of `dir` into `motors`.
bool LoadMachineMotors(config::MotorProfiles& motors, const std::string& dir,
                       base::MessageBoxes& boxes);

// Both files of `dir` into `host`, the settings applied to its link.
bool LoadMachineFolder(ops::Host& host, const std::string& dir, base::MessageBoxes& boxes);

// The window's start-up without the window: the folder loaded, soft limits and live machine
// coordinates on, the stop button pressed until the board answers, the speed panel filled.
bool StartUpMachine(ops::Host& host, ops::Shell& shell, const std::string& dir);

}  // namespace zelvo::app
