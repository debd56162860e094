// Sums the planned durations of a program for the status bar and the log, and keeps the
// total from which the run timer counts down during a job.
#pragma once

#include <cstdint>
#include <string>

#include "base/MessageLog.h"
#include "base/Progress.h"
#include "gcode/ProgramLine.h"

namespace zelvo::gcode {

// Seconds as [HH:][MM:]SS, each field at least two digits: 65 s -> "01:05".
std::string FormatRunTime(float seconds);

// Total planned time of the whole list, s; logs "Время отработки G-кода - ..." and reports it.
float EstimateRunTime(const LineList& lines, base::MessageLog& log,
                      const base::ProgressCallback& progress);

// As EstimateRunTime, from the line whose lineIndex is startLine (0 or less: from the first),
// and stores the total in RunTimeTotal. A start line not in the list changes nothing.
void EstimateRunTimeFrom(const LineList& lines, int32_t startLine, float& RunTimeTotal,
                         base::MessageLog& log, const base::ProgressCallback& progress);

}  // namespace zelvo::gcode
