// Hand-built planned programs for the encoder's tests, and the stream read back as a list of
// commands. The segment fields are derived here the way the parser fills them (step counts,
// directions, lead axis), independently of the encoder.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "gcode/ByteQueue.h"
#include "gcode/ProgramLine.h"
#include "gcode/StreamReader.h"

namespace zelvo::gcode::testing {

using Axes = std::array<float, 8>;
using Bytes = std::vector<uint8_t>;

struct Move {
  Axes target{};     // absolute, steps
  float feed = 100;  // steps/s of the lead axis
  float accel = 50;  // steps/s²
};

inline config::Settings MakeSettings(int32_t k, float startSpeed = 10) {
  config::Settings settings;
  settings.machine.controllerSpeedFactor = k;
  for (auto& channel : settings.channels) {
    channel.stepsPerUnit = 100;
    channel.startSpeed = startSpeed;
  }
  return settings;
}

// Record 0 is the start point at `start`; move k ends at record k + 1 (lineIndex k + 1), the last
// one in state 7. The segment of each point is the move to the next point, with that move's
// feed and acceleration.
inline LineList MakeProgram(const Axes& start, const std::vector<Move>& moves) {
  LineList lines(moves.size() + 1);
  lines[0].text = "%";
  lines[0].state = kLineStart;
  lines[0].target = start;
  std::array<int32_t, 8> lastDirection;
  lastDirection.fill(1);
  for (std::size_t k = 0; k < moves.size(); ++k) {
    ProgramLine& from = lines[k];
    ProgramLine& to = lines[k + 1];
    to.lineIndex = static_cast<int32_t>(k + 1);
    to.state = k + 1 == moves.size() ? kLineLast : kLinePlanned;
    to.target = moves[k].target;
    from.feed = moves[k].feed;
    from.accel = moves[k].accel;
    float largest = -1;
    for (std::size_t i = 0; i < 8; ++i) {
      const float d = to.target[i] - from.target[i];
      if (d != 0) lastDirection[i] = d < 0 ? -1 : 1;
      from.direction[i] = lastDirection[i];
      from.delta[i] = std::fabs(d);
      if (from.delta[i] > largest) {
        largest = from.delta[i];
        from.leadAxis = static_cast<uint8_t>(i);
      }
    }
  }
  return lines;
}

inline Axes At(float x, float y = 0, float z = 0, float a = 0) { return Axes{x, y, z, a, 0, 0, 0, 0}; }

inline Bytes Drain(ByteQueue& queue) {
  Bytes bytes(static_cast<std::size_t>(queue.Count()));
  queue.GetBytes(bytes.data(), queue.Count());
  return bytes;
}

struct ReadBack {
  std::vector<StreamCommand> commands;
  std::vector<SegmentSteps> segments;
  StreamSummary summary;
  bool ok = false;
};

inline ReadBack Read(const Bytes& stream, uint8_t invertMask = 0) {
  ReadBack back;
  back.ok = WalkStream(stream, back.summary, invertMask, [&](const StreamCommand& command, const SegmentSteps* segment) {
    back.commands.push_back(command);
    if (segment) back.segments.push_back(*segment);
  });
  return back;
}

// The command names in order, blank-separated ("SetFactor SetStartSpeed LineMarker ...").
inline std::string Names(const ReadBack& back) {
  std::string names;
  for (const StreamCommand& command : back.commands) {
    if (!names.empty()) names += ' ';
    names += OpcodeName(static_cast<uint8_t>(command.opcode));
  }
  return names;
}

// The first command with this opcode, or null.
inline const StreamCommand* Find(const ReadBack& back, Opcode opcode) {
  for (const StreamCommand& command : back.commands)
    if (command.opcode == opcode) return &command;
  return nullptr;
}

}  // namespace zelvo::gcode::testing
