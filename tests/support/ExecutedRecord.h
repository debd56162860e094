// Reads back what a simulated board executed: the record it keeps with its `recordPath` option
// (`zelvo sim --record FILE`), or a plain motion stream, into the motion segments made and the
// steps of every axis. It knows the stream's byte format on its own, without the host's encoder
// or reader, so that a test built on it checks those rather than repeats them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::testing {

// One Move or Interp as the board executed it.
struct ExecutedSegment {
  int32_t line = -1;  // the line marker in force (0-based file line); -1 before any
  int leadAxis = 0;
  uint64_t ticks = 0;              // N of the command
  uint64_t ticksDone = 0;          // ticks executed; below `ticks` when it was cut off
  std::array<int64_t, 8> steps{};  // steps made per axis, + in the board's positive direction

  bool Complete() const { return ticksDone == ticks; }
};

struct ExecutedRecord {
  bool valid = true;
  std::string error;  // what made it invalid, with the record's line number
  std::vector<ExecutedSegment> segments;
  std::array<int64_t, 8> position{};  // the board's position after the last event, steps
  int restarts = 0;                   // R lines
  int stops = 0;                      // S lines
};

// Decodes the record's text.
ExecutedRecord DecodeExecutedRecord(std::string_view text);
// Reads and decodes the record file; an unreadable file is an invalid record.
ExecutedRecord ReadExecutedRecord(const std::filesystem::path& path);
// Decodes a whole motion stream as if the board executed every byte of it from positions 0.
ExecutedRecord DecodeStream(std::span<const uint8_t> stream);

// The segments of `expected` (complete, with their line and steps) that none of the complete
// segments of `runs` made, counting each executed segment at most once.
std::vector<ExecutedSegment> MissingSegments(const std::vector<ExecutedSegment>& expected,
                                             const std::vector<const ExecutedRecord*>& runs);

}  // namespace zelvo::testing
