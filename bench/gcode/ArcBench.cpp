// An arc-heavy CAM program on the reference machine: a million arc lines of round holes and
// rounded rectangles (tools/make_program.py arcs), about twenty chords each. How long the
// load through the CAM dialect stage, the parse, the plan and the estimate take, and how
// much memory the program holds. BM_ArcPipeline reports the peak resident size of the
// process; run it alone (--benchmark_filter=BM_ArcPipeline) for the peak of one load.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
using bench::Parse;
using bench::SilentBoxes;
using bench::TheMachine;

const std::string& Path() {
  return Files().Path("arcs");
}

// The file read and put through the stage, as a load does it.
gcode::LineList Load() {
  SilentBoxes boxes;
  base::MessageLog log;
  gcode::LineList lines;
  gcode::DialectCheck check;
  if (!gcode::ReadProgramFile(lines, Path(), {}, boxes) ||
      !gcode::PrepareDialect(lines, TheMachine().settings, gcode::LineSource::Program, check, log,
                             boxes))
    lines.clear();
  return lines;
}

bool Plan(gcode::LineList& lines) {
  base::MessageLog log;
  return gcode::PlanFeeds(lines, TheMachine().settings, TheMachine().motors, -1, log, {});
}

void SetRate(benchmark::State& state, std::size_t records) {
  state.counters["records"] = static_cast<double>(records);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double PeakResidentBytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024;
}

// Opening the file as the window does it: load, stage, parse, plan, estimate.
void BM_ArcPipeline(benchmark::State& state) {
  Path();  // the file is written before anything is measured
  std::size_t records = 0;
  double held = 0;
  for (auto _ : state) {
    const double before = HeapBytes();
    gcode::LineList lines = Load();
    Parse(lines);
    if (!Plan(lines)) state.SkipWithError("the program did not plan");
    base::MessageLog log;
    benchmark::DoNotOptimize(gcode::EstimateRunTime(lines, log, {}));
    records = lines.size();
    held = HeapBytes() - before;
  }
  SetRate(state, records);
  state.counters["held GB"] = held / 1e9;
  state.counters["peak GB"] = PeakResidentBytes() / 1e9;
  state.counters["record"] = sizeof(gcode::ProgramLine);
}
BENCHMARK(BM_ArcPipeline)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ArcLoad(benchmark::State& state) {
  std::size_t records = 0;
  for (auto _ : state) {
    gcode::LineList lines = Load();
    records = lines.size();
    benchmark::DoNotOptimize(lines.data());
    state.PauseTiming();
    lines = {};
    state.ResumeTiming();
  }
  SetRate(state, records);
}
BENCHMARK(BM_ArcLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ArcParse(benchmark::State& state) {
  gcode::LineList lines = Load();
  for (auto _ : state) {
    Parse(lines);
    benchmark::DoNotOptimize(lines.data());
  }
  SetRate(state, lines.size());
}
BENCHMARK(BM_ArcParse)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ArcPlan(benchmark::State& state) {
  gcode::LineList lines = Load();
  for (auto _ : state) {
    state.PauseTiming();
    Parse(lines);
    state.ResumeTiming();
    if (!Plan(lines)) state.SkipWithError("the program did not plan");
  }
  SetRate(state, lines.size());
}
BENCHMARK(BM_ArcPlan)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
