// The speed of the tool along one planned segment, as the planner's constant-acceleration
// model gives it: a few (time, speed) points from its start speed, feed, acceleration and
// braking point. ShowSegmentProfile charts them for the selected program row and marks the
// segment on the plot.
#pragma once

#include <cstdint>

#include "config/Settings.h"
#include "gcode/ProgramLine.h"
#include "views/Chart.h"
#include "views/Plot.h"

namespace zelvo::views {

// Walks the profile one point per call.
struct ProfileIterator {
  int32_t step = 0;         // 0 before the first call, then 1, 2, ...; -1 when finished
  int32_t currentLine = 0;  // the line the segment is looked up from (the selected row)
  int32_t startLine = -1;   // the point the segment starts at; its record describes it
  int32_t endLine = -1;     // the point the segment ends at
  float x = 0;              // s, of the last point produced
  float y = 0;              // steps/s of the segment's lead axis
  float phaseEndTime = 0;   // s
  float phaseEndSpeed = 0;  // steps/s
};

// Produces the next point into it.x, it.y. Returns false when no point was produced (no
// segment at the line, or the profile had finished already); the call that finishes the
// profile (step becomes -1) still produces its point, a repeat of the last one.
bool NextProfilePoint(ProfileIterator& it, const gcode::LineList& lines);

// The selected row's segment: charts its speed (s against units/min) on `chartCanvas` and
// marks the end point and both neighbouring segments on the plot. Returns false when there
// is nothing to show (no row, no point).
bool ShowSegmentProfile(ChartList& charts, int32_t chartCanvas, Plot& plot, int32_t selectedRow,
                        const config::Settings& settings, const gcode::LineList& lines);

}  // namespace zelvo::views
