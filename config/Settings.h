// The numbered machine parameters: the self-describing entries of code.cfg (ParameterList)
// and the typed records every subsystem reads (MachineSettings, WorkspaceSettings, the eight
// AxisChannels). Fields keep the documented order and widths; the parameter number of each
// field is fixed by its position (see ParameterNumbers.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelvo::config {

// One entry of code.cfg: fifteen fields, one line each in the file, in this order.
struct ParameterEntry {
  std::string carried1;  // read and written back, unused
  std::string label;     // caption in the settings form; "Канал" marks a channel's enable row
  float value = 0;       // numeric value
  std::string text;      // text value
  std::string helpFile;  // HTML page relative to the working folder, empty = none
  float carried6 = 0;
  float carried7 = 0;
  float carried8 = 0;
  std::string carried9;
  std::string choices;     // "Check" = check box, else drop-down items separated by "|"
  std::string group;       // heading of the entry's section
  std::string multiGroup;  // heading of a per-channel (multi-column) section
  int32_t number = 0;      // parameter number
  int32_t carried14 = 0;
  int32_t flags = 0;  // 1 numeric, 2 hidden from the form, 16 choice (state in value)
};

// The entries in file order. `count` is the entry count as read from the file; the file is
// written back with it, not with the size of the list.
struct ParameterList {
  std::vector<ParameterEntry> entries;
  int32_t count = 0;
  std::size_t current = 0;  // cursor set by FindParameterEntry
};

// Parameters 1..21.
struct MachineSettings {
  float maxMachineFeed = 0;      // 1: every planned feed is capped by it, units/min
  float traverseFeed = 0;        // 2: G0 feed when traverseFeedMode is 1 or 2
  float workFeed = 0;            // 3: G1 feed when workFeedMode is 1 or 2
  uint8_t traverseFeedMode = 0;  // 4: 0 program's feed, 1 replace, 2 limit
  uint8_t workFeedMode = 0;      // 5
  float feedStepDivisor = 0;     // 6: a refused entry speed is lowered by entry / this
  float traverseDriveUse = 0;    // 7: per cent of maxAccel for rapid moves
  float workDriveUse = 0;        // 8: per cent of maxAccel for working moves
  float spare9 = 0;              // 9
  float minSegmentLength = 0;    // 10: shorter lead-axis moves are merged, units
  float spare11 = 0;             // 11
  float feedTimeFactor = 0;      // 12: feeds per this many controller time units (60: per minute)
  float processingSpeed = 0;     // 13: per cent
  float jogSpeedMax = 0;         // 14
  float jogSpeedFast = 0;        // 15
  float jogSpeedSlow = 0;        // 16
  float spindleSpeedMax = 0;     // 17
  float spindleSpeed = 0;        // 18
  int32_t portNumber = 0;        // 19: COM n
  int32_t controllerSpeedFactor = 0;  // 20: controller ticks per lead-axis step (K)
  int32_t spare21 = 0;                // 21
};

// Parameters 23..32.
struct WorkspaceSettings {
  float screenPixelsPerMetreX = 0;              // 23
  float screenPixelsPerMetreY = 0;              // 24
  float fieldSizeX = 0;                         // 25: working field along X, units
  float fieldSizeY = 0;                         // 26
  float plotZoom = 0;                           // 27
  std::array<std::string, 5> favouriteProgram;  // 28..32: files of the buttons "Ф1".."Ф5"
};

// Field i of channel k is parameter 34 + 39·k + i; fields 21..24 have no number.
// After ApplySettings lengths are in steps and speeds in steps per second.
struct AxisChannel {
  int32_t limitCheck = 0;       // 0: nonzero = soft limits checked at job start
  std::string axisLetter;       // 1: "X", "Y", "Z", "A"…; empty = channel unused
  int32_t invertDirection = 0;  // 2: 1 = positions exchanged with the board are negated
  int32_t spare3 = 0;           // 3
  float stepsPerUnit = 0;       // 4
  float spare5 = 0;             // 5
  int32_t spare6 = 0;           // 6
  int32_t spare7 = 0;           // 7
  float minSpeed = 0;           // 8: lowest speed the planner uses
  float startSpeed = 0;         // 9: start or stop without a ramp
  float maxSpeed = 0;           // 10
  float traverseAccel = 0;      // 11: rapid moves, steps/s²
  float workAccel = 0;          // 12: working moves
  float maxAccel = 0;           // 13
  float accelLimit = 0;         // 14: upper bound of a move's acceleration when this axis moves
  float planningFactor = 0;     // 15: residual-jump absorption divisor, in steps as entered
  float spare16 = 0;            // 16
  int32_t shownPosition = 0;    // 17: machine position last shown, steps (monitor thread writes)
  int32_t spare18 = 0;          // 18
  float upperLimit = 0;         // 19: machine coordinate
  float lowerLimit = 0;         // 20
  float programMax = 0;         // 21 (no number): program's largest coordinate, steps
  float programMin = 0;         // 22 (no number)
  int32_t spare23 = 0;          // 23 (no number)
  int32_t spare24 = 0;          // 24 (no number)
  int32_t homeOrder = 0;        // 25: base search order, 1 first, 0 = not searched
  float homeSearchFeed = 0;     // 26
  float homeBackoffFeed = 0;    // 27
  float homeDirection = 0;      // 28: > 0 searches towards the upper limit
  float homePosition = 0;       // 29: coordinate given to the switch position, units
  float homeBackoff = 0;        // 30: distance backed off the switch, units
  float workZero = 0;           // 31: machine coordinate of the work origin, steps
  float startupWorkZero = 0;    // 32
  std::array<float, 5> baseSlot{};  // 33..37: stored work zeros "База 1".."База 5", steps
  float spare38 = 0;                // 38
};

using AxisChannels = std::array<AxisChannel, 8>;

// Axis letter -> channel number + 1; rebuilt by ApplySettings.
using AxisLetterMap = std::map<std::string, int32_t>;

// Channel index of a letter, or -1 when no channel carries it.
inline int FindChannel(const AxisLetterMap& letters, const std::string& letter) {
  auto it = letters.find(letter);
  return it == letters.end() ? -1 : it->second - 1;
}

// The monitor thread writes shownPosition while the window's thread reads it (and the other
// way round for workZero); both sides go through these so the record itself stays plain.
inline int32_t LoadShownPosition(const AxisChannel& c) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(c.shownPosition))
      .load(std::memory_order_relaxed);
}
inline void StoreShownPosition(AxisChannel& c, int32_t steps) {
  std::atomic_ref<int32_t>(c.shownPosition).store(steps, std::memory_order_relaxed);
}
inline float LoadWorkZero(const AxisChannel& c) {
  return std::atomic_ref<float>(const_cast<float&>(c.workZero)).load(std::memory_order_relaxed);
}
inline void StoreWorkZero(AxisChannel& c, float steps) {
  std::atomic_ref<float>(c.workZero).store(steps, std::memory_order_relaxed);
}

// Everything code.cfg feeds: the list and the records derived from it.
struct Settings {
  ParameterList list;
  MachineSettings machine;
  WorkspaceSettings workspace;
  AxisChannels channels;
  AxisLetterMap letters;
  // Why these settings cannot drive the machine, one text per fault, as ApplySettings found
  // them; empty when they can. Nothing is planned while it is not empty.
  std::vector<std::string> refusals;
};

// What ApplySettings needs of the controller link: its port, and a way to drop the line
// so that the monitor reopens it on the new port.
class LinkPort {
 public:
  virtual ~LinkPort() = default;
  virtual int32_t OpenPortNumber() const = 0;
  virtual void SetPort(int32_t number, const std::string& portName) = 0;
  virtual void ClosePort() = 0;
};

}  // namespace zelvo::config
