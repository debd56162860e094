// EncodeProgram on a planned 1,000,000-line relief raster and on long four-axis moves
// (N = 1,000,000 ticks, three other axes). Reports axis-ticks per second (ticks × other axes,
// the iterations of the line-drawing loop) and stream bytes per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "config/Settings.h"
#include "gcode/ByteQueue.h"
#include "gcode/Encoder.h"
#include "gcode/ProgramLine.h"
#include "gcode/StreamReader.h"

namespace {

using zelvo::gcode::LineList;
using zelvo::gcode::ProgramLine;
using Axes = std::array<float, 8>;

zelvo::config::Settings MakeSettings(int32_t k) {
  zelvo::config::Settings settings;
  settings.machine.controllerSpeedFactor = k;
  for (auto& channel : settings.channels) {
    channel.stepsPerUnit = 400;
    channel.startSpeed = 400;
  }
  return settings;
}

// Appends a point and fills the segment of the previous one as the parser and planner would.
void AddPoint(LineList& lines, const Axes& target, float feed) {
  ProgramLine& from = lines.back();
  ProgramLine to;
  to.lineIndex = from.lineIndex + 1;
  to.state = zelvo::gcode::kLinePlanned;
  to.target = target;
  from.feed = feed;
  from.accel = 2000;
  float largest = -1;
  for (std::size_t i = 0; i < 8; ++i) {
    const float d = target[i] - from.target[i];
    from.direction[i] = d < 0 ? -1 : 1;
    from.delta[i] = std::fabs(d);
    if (from.delta[i] > largest) {
      largest = from.delta[i];
      from.leadAxis = static_cast<uint8_t>(i);
    }
  }
  lines.push_back(to);
}

LineList StartList() {
  LineList lines(1);
  lines[0].state = zelvo::gcode::kLineStart;
  return lines;
}

// Rows along X in 0.1 mm steps (40 steps) over a wavy Z, back and forth, 400 steps per mm.
LineList Relief(int count) {
  LineList lines = StartList();
  lines.reserve(static_cast<std::size_t>(count));
  const int perRow = 2000;
  for (int i = 1; i < count; ++i) {
    const int row = i / perRow;
    const int column = row % 2 ? perRow - i % perRow : i % perRow;
    const float x = static_cast<float>(column) * 40.0f;
    const float y = static_cast<float>(row) * 200.0f;
    const float z = -400.0f - 300.0f * std::sin(x * 0.0005f) * std::cos(y * 0.0007f);
    AddPoint(lines, Axes{x, y, z, 0, 0, 0, 0, 0}, 8000);
  }
  lines.back().state = zelvo::gcode::kLineLast;
  return lines;
}

LineList LongMoves(int count) {
  LineList lines = StartList();
  for (int i = 1; i <= count; ++i) {
    const float s = i % 2 ? 1.0f : 0.0f;
    AddPoint(lines, Axes{s * 1e6f, s * 7e5f + 0.5f, s * 3e5f, s * 1.5e5f, 0, 0, 0, 0}, 20000);
  }
  lines.back().state = zelvo::gcode::kLineLast;
  return lines;
}

// The axis-ticks the stream carries: Interp ticks times its other axes.
uint64_t AxisTicks(zelvo::gcode::ByteQueue& queue, uint64_t& bytes) {
  std::vector<uint8_t> stream(static_cast<std::size_t>(queue.Count()));
  queue.GetBytes(stream.data(), queue.Count());
  bytes = stream.size();
  uint64_t axisTicks = 0;
  zelvo::gcode::StreamSummary summary;
  zelvo::gcode::WalkStream(
      stream, summary, 0, [&](const zelvo::gcode::StreamCommand& command, const auto*) {
        axisTicks += uint64_t{command.a} * static_cast<uint64_t>(command.axisCount);
      });
  return axisTicks;
}

void RunEncoder(benchmark::State& state, LineList& lines, int32_t k) {
  const zelvo::config::Settings settings = MakeSettings(k);
  zelvo::gcode::ByteQueue queue;
  zelvo::gcode::EncodeProgram(lines, queue, -1, settings, nullptr, {});
  uint64_t bytes = 0;
  const uint64_t axisTicks = AxisTicks(queue, bytes);
  for (auto _ : state) {
    queue.Clear();
    zelvo::gcode::EncodeProgram(lines, queue, -1, settings, nullptr, {});
    benchmark::DoNotOptimize(queue.Count());
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["axis_ticks/s"] =
      benchmark::Counter(static_cast<double>(axisTicks) * iterations, benchmark::Counter::kIsRate);
  state.counters["bytes/s"] =
      benchmark::Counter(static_cast<double>(bytes) * iterations, benchmark::Counter::kIsRate);
  state.counters["stream_bytes"] = static_cast<double>(bytes);
}

void BM_EncodeRelief(benchmark::State& state) {
  static LineList lines = Relief(1'000'000);
  RunEncoder(state, lines, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_EncodeRelief)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_EncodeLongMoves(benchmark::State& state) {
  static LineList lines = LongMoves(8);
  RunEncoder(state, lines, 1);
}
BENCHMARK(BM_EncodeLongMoves)->Unit(benchmark::kMillisecond);

}  // namespace
