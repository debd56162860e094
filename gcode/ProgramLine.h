// The record of one program line. The loader creates it, and the parser, the planner and
// the encoder fill its fields in place: a segment lives in the record of its start point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::gcode {

// Life-cycle states of a line.
enum LineState : uint8_t {
  kLineRead = 1,      // read, not parsed
  kLineNoMotion = 2,  // no axis word, or a move shorter than the minimum
  kLineMotion = 3,    // motion point
  kLineStart = 4,     // the start point ("%" line, element 0)
  kLinePlanned = 6,   // motion point planned by the feed planner
  kLineLast = 7,      // last motion point of a complete parse
};

struct ProgramLine {
  std::string text;                   // the line as read (Windows-1251), without its terminator
  int32_t lineIndex = 0;              // 0-based line number in the file; "%" is 0
  uint8_t leadAxis = 0;               // axis making the most steps in the segment starting here
  float feed = 0;                     // cruise speed, steps/s of the lead axis
  float accel = 0;                    // steps/s²
  float entrySpeed = 0;               // steps/s
  float exitSpeed = 0;                // steps/s
  float brakeSpeed = 0;               // speed aimed at after the braking point, steps/s
  float brakeStart = 0;               // steps from the segment start to the braking point
  uint8_t brakeFlag = 0;              // 1 = the segment has a braking point
  uint8_t state = 0;                  // LineState
  float segmentTime = 0;              // planned duration, s
  std::array<float, 8> target{};      // absolute target per axis, steps
  std::array<float, 8> delta{};       // step count per axis of the segment starting here
  std::array<int8_t, 8> direction{};  // +1 or -1 per axis
  int32_t motion = 0;                 // 0 rapid (G0), 1 working (G1)
  int32_t flags = 0;                  // LineFlags
  // The feed the program asks for this segment, units/min, after the feed modes and the
  // machine's top feed and before the feed override: the override is applied to it again
  // whenever it changes, without reading the line once more.
  float programFeed = 0;
};

// Bits of `flags`; set while loading and parsing, never cleared.
enum LineFlags : int32_t {
  kFlagMachineLine = 1,   // a "G53" line ended this segment: its targets are machine coordinates
  kFlagDialect = 2,       // the parser takes this record's words from the CAM dialect stage
  kFlagChord = 4,         // a chord of the arc on the line of the record before; it has no text
  kFlagBareAxisWord = 8,  // the line holds an axis word without a number: it must not be planned
};

// ProgramLines (the loaded program) and ServiceLines (the generated programs of the manual
// operations) are both a LineList; elements keep file order and are never reordered.
using LineList = std::vector<ProgramLine>;

}  // namespace zelvo::gcode
