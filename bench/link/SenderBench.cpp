// How close the sender comes to the line: a 200 KB transfer to the simulated board at the
// serial line's rate (11520 bytes/s at 115200 baud 8N1), with a buffer that drains at once.
// Reports the bytes per second delivered and their fraction of the line rate.
#include <benchmark/benchmark.h>

#include <chrono>

#include "base/Clock.h"
#include "base/MessageLog.h"
#include "config/Settings.h"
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
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

}  // namespace
