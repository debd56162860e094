// Hand-built planned programs for the encoder's tests, and the stream read back as a list of
// commands. The segment fields are derived here the way the parser fills them (step counts,
// directions, lead axis), independently of the encoder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "gcode/ByteQueue.h"
#include "gcode/Encoder.h"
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

inline Axes At(float x, float y = 0, float z = 0, float a = 0) {
  return Axes{x, y, z, a, 0, 0, 0, 0};
}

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
  back.ok = WalkStream(stream, back.summary, invertMask,
                       [&](const StreamCommand& command, const SegmentSteps* segment) {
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

// Encodes `lines` from `startLine` and replays the stream: every segment between two motion
// points must move each axis from where the last one left it to the rounded (halves away from
// zero) target of its end point, the lead axis in ticks ÷ K steps, and a segment whose lead
// axis makes no whole step must be left out. The expectation is built from the records alone.
inline void ExpectExactReplay(LineList& lines, const config::Settings& settings,
                              int32_t startLine) {
  const auto round = [](float v) { return static_cast<int64_t>(std::round(v)); };
  const int64_t k = settings.machine.controllerSpeedFactor & 0xFF;
  ByteQueue queue;
  EncodeProgram(lines, queue, startLine, settings, nullptr, {});
  const ReadBack back = Read(Drain(queue));
  ASSERT_TRUE(back.ok) << "stream error at " << back.summary.errorOffset;

  std::size_t first = 0;
  for (std::size_t i = 0; startLine > 0 && i < lines.size(); ++i)
    if (lines[i].lineIndex == startLine) first = i;
  std::array<int64_t, 8> position{};
  for (std::size_t i = 0; i < 8; ++i) position[i] = round(lines[first].target[i]);
  const std::array<int64_t, 8> startPosition = position;
  const auto isPoint = [](const ProgramLine& line) {
    return line.state == kLineStart || line.state >= 5;
  };

  std::size_t s = first;
  while (s < lines.size() && !isPoint(lines[s])) ++s;
  std::size_t segment = 0;
  for (std::size_t e = s + 1; e < lines.size(); ++e) {
    if (!isPoint(lines[e])) continue;
    const ProgramLine& from = lines[s];
    std::array<int64_t, 8> expected{};
    for (std::size_t i = 0; i < 8; ++i) expected[i] = round(lines[e].target[i]) - position[i];
    s = e;
    if (expected[from.leadAxis] == 0) continue;
    ASSERT_LT(segment, back.segments.size())
        << "segment from line " << from.lineIndex << " is missing";
    const SegmentSteps& got = back.segments[segment++];
    ASSERT_EQ(got.lineIndex, from.lineIndex);
    ASSERT_EQ(got.steps, expected) << "segment from line " << from.lineIndex;
    ASSERT_EQ(int64_t{got.ticks}, std::llabs(got.steps[got.leadAxis]) * k)
        << "line " << from.lineIndex;
    for (std::size_t i = 0; i < 8; ++i) position[i] += expected[i];
  }
  EXPECT_EQ(segment, back.segments.size());
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(startPosition[i] + back.summary.position[i], position[i]) << "axis " << i;
    EXPECT_EQ(position[i], round(lines[s].target[i]))
        << "axis " << i << " is not at the last point";
  }
}

}  // namespace zelvo::gcode::testing
