// How close the sender comes to the line: a 200 KB transfer to the simulated board at the
// serial line's rate (11520 bytes/s at 115200 baud 8N1), with a buffer that drains at once.
// Reports the bytes per second delivered and their fraction of the line rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <string>

#include "base/Clock.h"
#include "base/MessageLog.h"
#include "bench/gcode/BenchSupport.h"
#include "config/Settings.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Parser.h"
#include "gcode/StreamFormat.h"
#include "link/ControllerLink.h"
#include "sim/Board.h"

namespace {

using namespace zelvo;

constexpr int32_t kTransferBytes = 200000;
constexpr double kLineRate = 11520;

// Line markers only: the board executes them without moving, so its buffer never holds back.
void FillWithLineMarkers(gcode::ByteQueue& queue) {
  for (int32_t line = 0; queue.Count() < kTransferBytes; ++line) {
    queue.Put8(static_cast<uint8_t>(gcode::Opcode::LineMarker));
    queue.Put32(static_cast<uint32_t>(line));
  }
}

bool WaitUntil(const std::function<bool()>& condition, int64_t limitMs) {
  const int64_t end = base::TickMs() + limitMs;
  while (!condition()) {
    if (base::TickMs() > end) return false;
    base::SleepMs(1);
  }
  return true;
}

void BM_StreamAtLineRate(benchmark::State& state) {
  for (auto _ : state) {
    sim::BoardOptions options;
    options.lineRate = true;
    options.timeScale = 1000;
    options.recordStream = false;
    sim::Board board(options);
    if (!board.Start()) {
      state.SkipWithError("no pseudo-terminal");
      break;
    }
    config::Settings settings;
    base::MessageLog log;
    link::ControllerLink link(&settings, &log);
    link::SetPortName(link, board.DevicePath());
    if (link::NC_Init(link) != 1) {
      state.SkipWithError("the board did not answer");
      break;
    }
    link::SendStart(link);
    WaitUntil([&] { return link.commandState.load() != link::kSlotQueued; }, 5000);
    FillWithLineMarkers(link.streamQueue);
    const int32_t bytes = link.streamQueue.Count();

    const auto start = std::chrono::steady_clock::now();
    link.streaming = 1;
    link.semBuf.release();
    const bool done = WaitUntil([&] { return link.streaming.load() == 0; }, 120000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    link::ProgramExit(link);
    if (!done) {
      state.SkipWithError("the transfer did not finish");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["bytes_per_second"] = bytes / seconds;
    state.counters["fraction_of_line_rate"] = bytes / seconds / kLineRate;
  }
}

BENCHMARK(BM_StreamAtLineRate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A job's stream paced by the look-ahead, at the line rate and in real time: 150 strokes of
// 1 mm at 2400 mm/min (about 12 s with the reversals), X and Y both moving. The board's buffer
// holds only about 2 s of it, so the sender must keep up with the board all the way: any underrun
// fails the run.
gcode::LineList StrokeProgram(const config::Settings& settings) {
  gcode::LineList lines;
  const auto add = [&lines](std::string text) {
    gcode::ProgramLine line;
    line.text = std::move(text);
    line.lineIndex = static_cast<int32_t>(lines.size());
    line.state = gcode::kLineRead;
    lines.push_back(std::move(line));
  };
  add("%");
  add("G1 F2400 X5 Y5");
  for (int i = 0; i < 150; ++i)
    add("G1 X" + std::to_string(5 + i % 2) + " Y" + std::to_string(5 + i * 0.02));
  gcode::FeedStats stats;
  config::Settings copy = settings;
  gcode::ParseProgram(lines, copy, {}, gcode::kParseFromWorkZero, -1, stats, {});
  return lines;
}

void BM_PacedJobAtLineRate(benchmark::State& state) {
  bench::Machine& machine = bench::TheMachine();
  for (auto _ : state) {
    gcode::LineList lines = StrokeProgram(machine.settings);
    base::MessageLog log;
    if (!gcode::PlanFeeds(lines, machine.settings, machine.motors, -1, log, {})) {
      state.SkipWithError("the program was not planned");
      break;
    }
    sim::BoardOptions options;
    options.lineRate = true;
    options.recordStream = false;
    sim::Board board(options);
    if (!board.Start()) {
      state.SkipWithError("no pseudo-terminal");
      break;
    }
    link::ControllerLink link(&machine.settings, &log);
    link::SetPortName(link, board.DevicePath());
    if (link::NC_Init(link) != 1) {
      state.SkipWithError("the board did not answer");
      break;
    }
    {
      std::lock_guard queue(link.queueMutex);
      link.streamQueue.Clear();
      link::BeginStream(link, {});
      gcode::EncodeProgram(lines, link.streamQueue, -1, machine.settings, nullptr, {},
                           &link.streamIndex, true);
    }
    const double planned = link.streamIndex.endTime;
    const auto start = std::chrono::steady_clock::now();
    link.streaming = 1;
    link.semBuf.release();
    base::SleepMs(100);
    link::SendStart(link);
    const bool done = WaitUntil([&] { return link.streaming.load() == 0; }, 120000) &&
                      board.WaitFor([](const sim::BoardView& v) { return !v.executing; },
                                    std::chrono::seconds(60));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const sim::BoardView view = board.View();
    link::ProgramExit(link);
    if (!done) {
      state.SkipWithError("the job did not finish");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["planned_seconds"] = planned;
    state.counters["underruns"] = static_cast<double>(view.underruns);
    if (view.underruns > 0) state.SkipWithError("the board's buffer ran dry under the job");
  }
}

BENCHMARK(BM_PacedJobAtLineRate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
