// Turns a planned line list into the motion command stream the board executes. Every segment
// is re-rounded from the absolute float targets, so rounding never accumulates over a long
// program; the lead axis gets a tick count and every other axis one bit per tick (an integer
// line-drawing distribution), packed eight bits to a byte straight into the queue.
#pragma once

#include <cstdint>

#include "base/MessageLog.h"
#include "base/Progress.h"
#include "config/Settings.h"
#include "gcode/ByteQueue.h"
#include "gcode/ProgramLine.h"

namespace zelvo::gcode {

// Appends the stream of the whole list (startLine -1 or 0, or a line that no record carries)
// or of the part from the record whose lineIndex is startLine. The caller clears the queue
// first. The braking fields of the records are written back as encoded (rounded down, the
// braking speed raised to the start speed), so encoding the same list twice gives the same
// bytes. With a progress callback, "Интерполяция - p%" is reported while it runs and the
// stream size is logged at the end; `log` may be null.
void EncodeProgram(LineList& lines, ByteQueue& queue, int32_t startLine, const config::Settings& settings,
                   base::MessageLog* log, const base::ProgressCallback& progress);

}  // namespace zelvo::gcode
