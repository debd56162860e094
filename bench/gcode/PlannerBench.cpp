// The planning pipeline on generated programs (tools/make_program.py): a 1,000,000-line
// relief raster, a 300,000-line contour of short chords and a program of moves below the
// minimum length, on the reference machine of examples/machine. Each stage reports lines per
// second; BM_SplitLines is the plain line-splitting pass that parsing is measured against,
// and BM_Pipeline the whole of opening a file.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "bench/gcode/BenchSupport.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "gcode/Dialect.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/RunTime.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using bench::Files;
using bench::Load;
using bench::Parse;
using bench::SilentBoxes;
using bench::TheMachine;

const char* Kind(const benchmark::State& state) {
  static const char* const kinds[] = {"relief", "contour", "short"};
  return kinds[state.range(0)];
}

void SetRate(benchmark::State& state, std::size_t lines) {
  state.SetLabel(Kind(state));
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}

// Reading the file line by line into strings, and nothing else.
void BM_SplitLines(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  std::size_t count = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    count = 0;
    while (std::getline(in, line)) ++count;
    benchmark::DoNotOptimize(count);
  }
  SetRate(state, count);
}

void BM_Load(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  std::size_t count = 0;
  for (auto _ : state) {
    gcode::LineList lines = Load(path);
    count = lines.size();
    benchmark::DoNotOptimize(lines.data());
  }
  SetRate(state, count);
}

// The CAM dialect stage's reading of a program in the machine's own dialect: what such a
// program pays at a load for the stage, which then leaves it to the parser.
void BM_Check(benchmark::State& state) {
  const gcode::LineList lines = Load(Files().Path(Kind(state)));
  for (auto _ : state) {
    const gcode::DialectCheck check =
        gcode::CheckDialect(lines, TheMachine().settings, gcode::LineSource::Program);
    if (check.readByStage) state.SkipWithError("the stage took the program for its own");
    benchmark::DoNotOptimize(check.records);
  }
  SetRate(state, lines.size());
}

void BM_Parse(benchmark::State& state) {
  gcode::LineList lines = Load(Files().Path(Kind(state)));
  for (auto _ : state) {
    Parse(lines);
    benchmark::DoNotOptimize(lines.data());
  }
  SetRate(state, lines.size());
}

void BM_Plan(benchmark::State& state) {
  gcode::LineList lines = Load(Files().Path(Kind(state)));
  base::MessageLog log;
  for (auto _ : state) {
    state.PauseTiming();
    Parse(lines);
    state.ResumeTiming();
    if (!gcode::PlanFeeds(lines, TheMachine().settings, TheMachine().motors, -1, log, {}))
      state.SkipWithError("the program did not plan");
  }
  SetRate(state, lines.size());
}

void BM_Estimate(benchmark::State& state) {
  gcode::LineList lines = Load(Files().Path(Kind(state)));
  Parse(lines);
  base::MessageLog log;
  gcode::PlanFeeds(lines, TheMachine().settings, TheMachine().motors, -1, log, {});
  for (auto _ : state) benchmark::DoNotOptimize(gcode::EstimateRunTime(lines, log, {}));
  SetRate(state, lines.size());
}

// Heap bytes in use, allocator overhead included, so freed blocks of an earlier iteration
// do not hide what this one holds.
double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Opening a file as the window does it: load, parse, plan, estimate. Reports the heap the
// program holds per line afterwards beyond its texts ("bytes/line"), and the texts' own heap.
void BM_Pipeline(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  base::MessageLog log;
  std::size_t count = 0;
  double perLine = 0, textPerLine = 0;
  for (auto _ : state) {
    const double before = HeapBytes();
    gcode::LineList lines = Load(path);
    Parse(lines);
    if (!gcode::PlanFeeds(lines, TheMachine().settings, TheMachine().motors, -1, log, {}))
      state.SkipWithError("the program did not plan");
    benchmark::DoNotOptimize(gcode::EstimateRunTime(lines, log, {}));
    count = lines.size();
    state.PauseTiming();
    // A text longer than the string's inner buffer is a heap block of its own: count it as
    // the text's, with the allocator's 16-byte rounding and header.
    double text = 0;
    for (const gcode::ProgramLine& line : lines)
      if (line.text.capacity() > 15)
        text += static_cast<double>((line.text.capacity() + 1 + 8 + 15) / 16 * 16);
    const double held = HeapBytes() - before;
    perLine = (held - text) / static_cast<double>(count);
    textPerLine = text / static_cast<double>(count);
    state.ResumeTiming();
  }
  SetRate(state, count);
  state.counters["bytes/line"] = perLine;
  state.counters["text/line"] = textPerLine;
  state.counters["record"] = sizeof(gcode::ProgramLine);
}

// On a shared machine the fastest repetition is the one least disturbed by other work, so
// with --benchmark_repetitions=N compare the "min" rows.
double Fastest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Kinds: 0 relief (1,000,000 lines), 1 contour (300,000), 2 short moves (300,000).
BENCHMARK(BM_SplitLines)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Load)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Check)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Parse)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Plan)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Estimate)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Pipeline)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->ComputeStatistics("min", Fastest);

}  // namespace
