// How many ticks a second the board's executor runs: it bounds how large a time scale the
// simulated board can keep up with.
#include <benchmark/benchmark.h>

#include "sim/Executor.h"
#include "tests/sim/StreamBuilder.h"

namespace {

using zelvo::sim::Executor;

std::vector<uint8_t> InterpStream(uint32_t ticks, int axes) {
  zelvo::sim::testing::StreamBuilder b;
  b.Factor(1).StartSpeed(1000).Line(0).Feed(100000).Accel(50000).Lead(0).Directions(0xFF);
  b.Mask(static_cast<uint8_t>(((1u << axes) - 1u) << 1));
  if (axes == 1) b.Interp(ticks, {ticks / 3});
  if (axes == 3) b.Interp(ticks, {ticks / 3, ticks / 2, ticks - 1});
  if (axes == 0) b.Move32(ticks);
  return b.Line(1).bytes;
}

void BM_ExecuteStream(benchmark::State& state) {
  const auto ticks = static_cast<uint32_t>(state.range(0));
  const auto stream = InterpStream(ticks, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    Executor ex;
    ex.capacity = static_cast<int32_t>(stream.size());
    zelvo::sim::AppendStream(ex, stream);
    zelvo::sim::StartExecution(ex);
    // Passes of 1 s of simulated time, as a board at a high time scale would make them.
    while (zelvo::sim::IsExecuting(ex)) zelvo::sim::AdvanceExecution(ex, 1.0);
    benchmark::DoNotOptimize(ex.positions);
  }
  state.SetItemsProcessed(state.iterations() * ticks);
}
BENCHMARK(BM_ExecuteStream)->Args({1000000, 0})->Args({1000000, 1})->Args({1000000, 3});

}  // namespace
