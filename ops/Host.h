// The one aggregate that owns every record the shell, the pipeline, the link and the
// operations share. There are no mutable globals: main creates one Host, each test its own,
// and operations take the parts they need from it.
#pragma once

#include <string>

#include "base/MessageLog.h"
#include "base/ShellState.h"
#include "config/MotorProfile.h"
#include "config/Settings.h"
#include "gcode/ProgramLine.h"

namespace zelvo::ops {

struct Host {
  config::Settings settings;
  config::MotorProfiles motors;
  gcode::LineList programLines;  // the loaded program
  gcode::LineList serviceLines;  // the generated programs of the manual operations
  float runTimeTotal = 0;        // s, the last total of the run-time estimate
  base::ShellState shell;
  base::MessageLog log;
  std::string machineFolder;     // code.cfg, Motor.set, B1.abn, pictures
};

}  // namespace zelvo::ops
