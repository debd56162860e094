// What `zelvo plan` prints after the log: the program list as a table, or every record as
// JSON. Apart from the verb so that the benchmarks can measure the writing alone.
#pragma once

#include <cstdio>

#include "config/Settings.h"
#include "gcode/ProgramLine.h"

namespace zelvo::app {

// Every row of the program list, tab-separated under the list's headings.
void WritePlanTable(const gcode::LineList& lines, const config::Settings& settings, std::FILE* out);

// One JSON object: whether the program planned, the run time in seconds and as the window
// shows it, and every record.
void WritePlanJson(const gcode::LineList& lines, bool planned, float runTime, std::FILE* out);

}  // namespace zelvo::app
