// Continuing a job that ended before its end (a lost link, a board restart, a killed host, a
// power cut) from its journal: the same program bytes and motion parameters or a refusal, a
// position the board can be trusted with or a base search first, and a start line chosen so
// that no segment the board had not finished is skipped (a little of the path is cut again).
#pragma once

#include <cstdint>
#include <string>

#include "gcode/ProgramLine.h"
#include "link/ControllerLink.h"
#include "ops/Host.h"
#include "ops/JobJournal.h"
#include "ops/Shell.h"

namespace zelvo::ops {

// What a resume found.
enum class ResumeVerdict {
  Ready,            // `line` holds the start line; the program is loaded
  NoJournal,        // nothing to continue
  OtherProgram,     // the journal is of another file
  ProgramChanged,   // the file is gone or its bytes differ
  SettingsChanged,  // the motion parameters or the work zero differ
  PositionUnknown,  // a base search (or a confirmed manual zero) must come first
  NotLoaded,        // the program did not load
  BoardBusy,        // the board did not come to rest
};

struct ResumePlan {
  ResumeVerdict verdict = ResumeVerdict::NoJournal;
  std::string message;  // for the operator, when not Ready
  int32_t line = 0;     // 0-based file line to start from; 0 = the beginning
  JobJournal journal;
};

// The line to continue from: the line reported before the last one the board is known to have
// reached (the journal's, or the board's own when a board that kept running reports a later
// one), never before the job's own start line. 0 when the board had reached none.
int32_t ResumeLine(const gcode::LineList& lines, const JobJournal& journal, int32_t boardLine,
                   bool boardLineKnown);

// The journal against the program file `program` (empty: the journal's own), the settings and
// the board; loads the program when they match. Waits (at most `settleMs`) for a board that
// still runs what it holds, then stops it, so that it drops a command it was left inside.
ResumePlan PrepareResume(Host& host, Shell& shell, const std::string& program, int64_t settleMs);

// The journal as left in the machine folder, for an offer to continue; false when there is none.
bool PendingResume(const Host& host, JobJournal& journal);

}  // namespace zelvo::ops
