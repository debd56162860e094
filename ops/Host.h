// The one aggregate that owns every record the shell, the pipeline, the link and the
// operations share. There are no mutable globals: main creates one Host, each test its own,
// and operations take the parts they need from it.
#pragma once

#include <atomic>
#include <string>

#include "base/MessageLog.h"
#include "base/ShellState.h"
#include "config/MotorProfile.h"
#include "config/Settings.h"
#include "gcode/Parser.h"
#include "gcode/ProgramLine.h"
#include "link/ControllerLink.h"
#include "ops/JobJournal.h"

namespace zelvo::ops {

struct Host {
  config::Settings settings;
  config::MotorProfiles motors;
  gcode::LineList programLines;  // the loaded program
  gcode::LineList serviceLines;  // the generated programs of the manual operations
  gcode::FeedStats feedStats;    // the loaded program's feeds, for the speed panel
  float runTimeTotal = 0;        // s, the last total of the run-time estimate
  bool programPlanned = false;   // the feed planning of the loaded program succeeded
  // Loads, parses, plans and estimates under way: while one runs, the window handles events in
  // its progress reports, and nothing may move the machine or replace the program.
  std::atomic<int32_t> pipelineRuns{0};
  base::ShellState shell;
  base::MessageLog log;
  std::string machineFolder;  // code.cfg, Motor.set, B1.abn, pictures
  std::string programPath;    // the loaded program's file, absolute
  uint64_t programHash = 0;   // of its bytes when it was loaded
  JournalKeeper journal;      // the running job's journal
  // Last, so that it is built after and ended before the records it reads.
  link::ControllerLink link{&settings, &log};
};

}  // namespace zelvo::ops
