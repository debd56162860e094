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
#include "gcode/StreamIndex.h"

namespace zelvo::gcode {

// Appends the stream of the whole list (startLine -1 or 0, or a line that no record carries)
// or of the part from the record whose lineIndex is startLine. The caller clears the queue
// first. The braking fields of the records are written back as encoded (rounded down, the
// braking speed raised to the start speed), so encoding the same list twice gives the same
// bytes. With a progress callback, "Интерполяция - p%" is reported while it runs and the
// stream size is logged at the end; `log` may be null.
void EncodeProgram(LineList& lines, ByteQueue& queue, int32_t startLine,
                   const config::Settings& settings, base::MessageLog* log,
                   const base::ProgressCallback& progress);

// As above, and appends a mark per encoded segment to `index`, its offsets and times going on
// from index->endOffset and index->endTime (so that an approach stream and the program after
// it share one index); `program` says whose segments they are.
void EncodeProgram(LineList& lines, ByteQueue& queue, int32_t startLine,
                   const config::Settings& settings, base::MessageLog* log,
                   const base::ProgressCallback& progress, StreamIndex* index, bool program);

// Encodes the segments after the first `keep` marks of `index` again, from the lines as they
// are planned now, as the continuation of the stream those marks end: no SetFactor or
// SetStartSpeed, feed changes relative to the feed last written, lead axis, masks and the
// position carried on. The bytes go to `queue` (the caller's, empty), the new marks and the
// totals of the stream so spliced to `tail`. False when `keep` names no mark.
bool EncodeTail(LineList& lines, const StreamIndex& index, std::size_t keep,
                const config::Settings& settings, ByteQueue& queue, StreamIndex& tail);

}  // namespace zelvo::gcode
