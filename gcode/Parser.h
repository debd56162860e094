// Turns the loaded program lines into absolute axis targets in motor steps and fills, in the
// record of each motion point, the segment that leads to the next point. One pass, in place:
// a re-parse always starts again from the line texts, so it is safe after any settings change.
#pragma once

#include <array>
#include <cstdint>

#include "base/Progress.h"
#include "config/Settings.h"
#include "gcode/ProgramLine.h"

namespace zelvo::gcode {

// The board's axis positions as the parser needs them; filled by the caller from the link's
// status snapshot, so that the parser does not depend on the link.
struct ControllerPosition {
  std::array<int32_t, 8> axis{};  // steps, host sense
  bool connected = false;
};

// The range of feeds the program asks for, shown on the speed panel.
struct FeedStats {
  int32_t firstRapid = 1;    // 1 until the first F word of a rapid move
  int32_t firstWorking = 1;  // 1 until the first F word of a working move
  float rapidMax = 0;        // units/min
  float rapidMin = 0;
  float workingMax = 0;
  float workingMin = 0;
};

// Bits of the parse mode.
inline constexpr int32_t kParseKeepRange = 1;     // leave programMax/programMin untouched
inline constexpr int32_t kParseFromWorkZero = 2;  // start point = board position - work zero

// The feed override as a factor: processingSpeed per cent, held within 1..120; a value below
// 1 (a record made without the settings file) counts as 100. Exactly 1 at 100 %.
float FeedOverrideFactor(const config::MachineSettings& machine);

// The feed of the parsed segment in `segment` (steps/s of its lead axis) from its programFeed:
// a working move's feed is scaled by the override and held to maxMachineFeed, then every move's
// to the top speed of each of its axes. Rapid moves are never scaled.
void SetSegmentFeed(ProgramLine& segment, const config::Settings& settings);

// Parses the whole list; a stopLine above 0 ends the run at the first line from stopLine on
// that follows an accepted segment (-1: no stop line). Writes programMax/programMin of the
// channels unless mode has kParseKeepRange. An empty list is left as it is.
void ParseProgram(LineList& lines, config::Settings& settings, const ControllerPosition& position,
                  int32_t mode, int32_t stopLine, FeedStats& stats,
                  const base::ProgressCallback& progress);

}  // namespace zelvo::gcode
