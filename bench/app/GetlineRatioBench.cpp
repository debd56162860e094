// The pipeline and the verbs' output on the generated programs, each figure set beside a plain
// std::getline loop over the same file measured in the same run, so that a figure read on a
// busy shared machine still compares with one read on another day. Every benchmark reports:
//   ns/line      the fastest iteration, per line of the file (per record for the outputs)
//   getline      ns per line of the getline loop over the same file, fastest of three runs
//                taken just after the benchmark's own iterations
//   x_getline    the ratio of the two
// BM_Pipeline also reports the heap held per record after the whole load and the record's
// size. Run with --benchmark_repetitions=N on a loaded machine and read the "min" rows.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/cli/PlanOutput.h"
#include "app/cli/StreamOutput.h"
#include "base/MessageLog.h"
#include "bench/gcode/BenchSupport.h"
#include "gcode/ByteQueue.h"
#include "gcode/Dialect.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/RunTime.h"

namespace {

using namespace zelvo;
using bench::Files;
using bench::Load;
using bench::Parse;
using bench::SilentBoxes;
using bench::TheMachine;
using Clock = std::chrono::steady_clock;

const char* Kind(const benchmark::State& state) {
  static const char* const kinds[] = {"relief", "contour", "short"};
  return kinds[state.range(0)];
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The plain loop every figure is set against: the file read line by line into one string.
double GetlineSecondsPerLine(const std::string& path) {
  double best = std::numeric_limits<double>::infinity();
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::size_t count = 0, bytes = 0;
    while (std::getline(in, line)) {
      ++count;
      bytes += line.size();
    }
    benchmark::DoNotOptimize(bytes);
    best = std::min(best, Seconds(Clock::now() - start) / static_cast<double>(count));
  }
  return best;
}

// Runs `work` once per iteration (`prepare` before it, untimed) and reports the fastest
// iteration per `units` beside the getline loop over the file.
void Measure(benchmark::State& state, const std::string& path, std::size_t units,
             const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    state.PauseTiming();
    if (prepare) prepare();
    state.ResumeTiming();
    const auto start = Clock::now();
    work();
    best = std::min(best, Seconds(Clock::now() - start));
  }
  const double getline = GetlineSecondsPerLine(path);
  const double perUnit = best / static_cast<double>(units);
  state.SetLabel(Kind(state));
  state.counters["ns/line"] = perUnit * 1e9;
  state.counters["getline"] = getline * 1e9;
  state.counters["x_getline"] = perUnit / getline;
  state.counters["best_ms"] = best * 1e3;
}

bool Plan(gcode::LineList& lines, base::MessageLog& log) {
  return gcode::PlanFeeds(lines, TheMachine().settings, TheMachine().motors, -1, log, {});
}

// A program as `zelvo plan` holds it before it prints: loaded, parsed, planned, estimated.
struct Planned {
  gcode::LineList lines;
  float total = 0;
  explicit Planned(const std::string& path) : lines(Load(path)) {
    base::MessageLog log;
    Parse(lines);
    Plan(lines, log);
    total = gcode::EstimateRunTime(lines, log, {});
  }
};

std::FILE* Null() {
  static std::FILE* out = std::fopen("/dev/null", "wb");
  return out;
}

// Reading the file into a fresh list, as at start-up (the list is freed untimed).
void BM_FirstLoad(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  gcode::LineList lines;
  std::size_t count = Load(path).size();
  Measure(
      state, path, count, [&] { gcode::LineList().swap(lines); },
      [&] {
        SilentBoxes boxes;
        gcode::ReadProgramFile(lines, path, {}, boxes);
        benchmark::DoNotOptimize(lines.data());
      });
}

// The parser alone on a loaded list.
void BM_Parse(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  gcode::LineList lines = Load(path);
  Measure(state, path, lines.size(), {}, [&] { Parse(lines); });
}

// The planner alone on a freshly parsed list.
void BM_Plan(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  gcode::LineList lines = Load(path);
  base::MessageLog log;
  Measure(
      state, path, lines.size(), [&] { Parse(lines); },
      [&] {
        if (!Plan(lines, log)) state.SkipWithError("the program did not plan");
      });
}

// Heap bytes in use, allocator overhead included.
double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Opening a file as the window does: load into a fresh list, the dialect stage, parse, plan,
// estimate. "heap/record" is what the list holds afterwards, texts included.
void BM_Pipeline(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  base::MessageLog log;
  gcode::LineList lines;
  double held = 0, before = 0;
  std::size_t count = Load(path).size();
  Measure(
      state, path, count,
      [&] {
        gcode::LineList().swap(lines);  // "= {}" would keep the capacity
        before = HeapBytes();
      },
      [&] {
        SilentBoxes boxes;
        gcode::ReadProgramFile(lines, path, {}, boxes);
        gcode::DialectCheck check;
        gcode::PrepareDialect(lines, TheMachine().settings, gcode::LineSource::Program, check, log,
                              boxes);
        Parse(lines);
        if (!Plan(lines, log)) state.SkipWithError("the program did not plan");
        benchmark::DoNotOptimize(gcode::EstimateRunTime(lines, log, {}));
        held = HeapBytes() - before;
      });
  state.counters["heap/record"] = held / static_cast<double>(lines.size());
  state.counters["record"] = sizeof(gcode::ProgramLine);
}

// `zelvo plan`'s table and --json, written to /dev/null.
void BM_PlanTable(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  const Planned program(path);
  Measure(state, path, program.lines.size(), {},
          [&] { app::WritePlanTable(program.lines, TheMachine().settings, Null()); });
}

void BM_PlanJson(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  const Planned program(path);
  Measure(state, path, program.lines.size(), {},
          [&] { app::WritePlanJson(program.lines, true, program.total, Null()); });
}

// `zelvo stream`: the encoding, then the writing of the stream file, then --dump.
void BM_StreamEncode(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  Planned program(path);
  gcode::ByteQueue queue;
  Measure(
      state, path, program.lines.size(), [&] { queue.Clear(); },
      [&] { gcode::EncodeProgram(program.lines, queue, -1, TheMachine().settings, nullptr, {}); });
}

void BM_StreamWrite(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  Planned program(path);
  gcode::ByteQueue queue;
  const std::string out = path + ".stream";
  Measure(
      state, path, program.lines.size(),
      [&] {
        queue.Clear();
        gcode::EncodeProgram(program.lines, queue, -1, TheMachine().settings, nullptr, {});
      },
      [&] {
        if (!app::WriteStreamFile(out, queue)) state.SkipWithError("the stream was not written");
      });
  std::filesystem::remove(out);
}

void BM_StreamDump(benchmark::State& state) {
  const std::string& path = Files().Path(Kind(state));
  Planned program(path);
  gcode::ByteQueue queue;
  gcode::EncodeProgram(program.lines, queue, -1, TheMachine().settings, nullptr, {});
  std::vector<uint8_t> stream(static_cast<std::size_t>(queue.Count()));
  queue.GetBytes(stream.data(), queue.Count());
  Measure(state, path, program.lines.size(), {}, [&] {
    gcode::StreamSummary summary;
    app::WriteStreamDump(stream, &TheMachine().settings, Null(), summary);
  });
}

// Kinds: 0 relief (1,000,000 lines), 1 contour (300,000), 2 short moves (300,000).
BENCHMARK(BM_FirstLoad)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Parse)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Pipeline)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Plan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlanTable)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlanJson)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamEncode)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamWrite)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StreamDump)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
