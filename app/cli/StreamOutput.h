// What `zelvo stream` writes: the stream file, and with --dump one line per command of a
// stream, then its totals. Apart from the verb so that the benchmarks can measure the writing
// alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "config/Settings.h"
#include "gcode/ByteQueue.h"
#include "gcode/StreamReader.h"

namespace zelvo::app {

// Drains `queue` into the file `path`, written beside it and renamed over it once complete,
// as the settings are: a full disk or a kill leaves the previous file, never the start of a
// stream that a board would run. False when the file could not be written.
bool WriteStreamFile(const std::string& path, gcode::ByteQueue& queue);

// Writes every command of `stream` (offset, name, operands; for Move and Interp the bit-data
// length and the steps per axis) and, when every byte could be read, the byte count, the
// commands by kind and the steps per axis. With `settings` the axes carry their letters and
// the steps follow invertDirection. False, with summary.status and errorOffset telling where,
// when the stream holds an unknown opcode or ends inside a command.
bool WriteStreamDump(std::span<const uint8_t> stream, const config::Settings* settings,
                     std::FILE* out, gcode::StreamSummary& summary);

}  // namespace zelvo::app
