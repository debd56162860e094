// Where each segment of an encoded stream begins and when it ends in planned time. The sender
// maps the bytes the board has consumed to the segment it executes and limits how far ahead
// of it the stream goes; a feed override change re-encodes the tail from one of these marks.
// Each mark also keeps what the stream had said by its end (feed, acceleration, lead axis,
// masks), so that a new tail can go on from there as if it had always been part of the stream.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvo::gcode {

struct SegmentMark {
  int64_t offset = 0;      // stream offset of the segment's first byte (its LineMarker)
  double endTime = 0;      // planned seconds from the stream's start to the segment's end
  uint32_t record = 0;     // the record holding the segment (its start point)
  uint32_t endRecord = 0;  // the record it ends at
  float exitSpeed = 0;     // lead-axis steps/s at its end, as planned when it was encoded
  float lastFeed = -1;     // steps/s: the last feed the stream had written by its end
  float lastAccel = -1;    // steps/s²
  uint8_t lastLeadAxis = 255;
  uint8_t lastDirections = 0;
  uint8_t lastAxisMask = 0;
  bool program = false;  // a segment of the loaded program (not of the approach move)
};

struct StreamIndex {
  std::vector<SegmentMark> marks;  // in stream order
  int64_t endOffset = 0;           // bytes of the whole stream
  double endTime = 0;              // planned seconds of the whole stream

  void Clear() { *this = StreamIndex{}; }
};

// The mark of the segment that holds stream offset `offset` (the last one beginning at or
// before it), or marks.size() when the offset lies before the first segment.
std::size_t MarkAt(const StreamIndex& index, int64_t offset);

// Planned seconds from the stream's start to the point the board has reached when it has
// consumed `offset` bytes: within a segment, in proportion to its bytes.
double PlannedTimeAt(const StreamIndex& index, int64_t offset);

// The stream offset where the segment after mark `k` begins (the stream's end after the last).
int64_t MarkEnd(const StreamIndex& index, std::size_t k);

}  // namespace zelvo::gcode
