// How long a full redraw of a long program takes, and what one monitor poll costs while the
// tool moves (the marker's patch is restored and saved again; the plot is never redrawn).
// BM_DrawPlotRelief redraws the 1,000,000-line relief of tools/make_program.py on the reference
// machine, as the window does: the part of a 900 x 700 plot area it shows, in each mode.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "bench/gcode/BenchSupport.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "views/Plot.h"

namespace zelvo::views {
namespace {

// Chord i of the holes: each hole is ten turns, one for every radius, its centre moving on.
std::array<float, 8> ChordEnd(int i) {
  constexpr float kRadii[] = {150, 200, 300, 400, 500, 600, 800, 1000, 1200, 1500};
  const int hole = i / 2000;
  const float r = kRadii[(i / 200) % 10];
  const float a = float(i % 200) / 200 * 6.2831853f;
  const float cx = 2000 + float((hole * 3700) % 26000), cy = 2000 + float((hole * 2300) % 16000);
  return {cx + r * std::cos(a), cy + r * std::sin(a), -100};
}

// X, Y, Z at 100 steps per unit on a 300 x 200 unit field; a spiral of `count` points, or the
// chords of an arc program: round holes of 1.5 to 15 units, chords of about 0.3 units.
struct Scene {
  config::Settings settings;
  gcode::LineList lines;
  base::ShellState shell;
  PlotOptions options;

  explicit Scene(int count, bool chords = false) {
    const char* letters[] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
      settings.channels[k].stepsPerUnit = 100;
      settings.letters[letters[k]] = k + 1;
    }
    settings.workspace.screenPixelsPerMetreX = 3780;
    settings.workspace.screenPixelsPerMetreY = 3780;
    settings.workspace.fieldSizeX = 300;
    settings.workspace.fieldSizeY = 200;
    options.areaWidth = 935;
    options.areaHeight = 735;
    options.colour = PathColour::Depth;
    lines.resize(count);
    for (int i = 0; i < count; ++i) {
      lines[i].state = i + 1 == count ? gcode::kLineLast : gcode::kLinePlanned;
      if (chords) {
        lines[i].target = ChordEnd(i);
        continue;
      }
      const float a = float(i) * 0.01f;
      const float r = 9000.0f * float(i) / float(count);
      lines[i].target = {15000 + r * std::cos(a), 10000 + r * std::sin(a), -float(i % 500)};
    }
    settings.channels[0].programMin = chords ? 0 : 6000;
    settings.channels[0].programMax = chords ? 30000 : 24000;
    settings.channels[1].programMin = chords ? 0 : 1000;
    settings.channels[1].programMax = chords ? 20000 : 19000;
    settings.channels[2].programMin = -499;
    if (chords) options.colour = PathColour::White;
  }
};

void BM_DrawPlot(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  Plot plot;
  for (auto _ : state) DrawPlot(plot, 2, scene.settings, scene.lines, scene.options, scene.shell);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawPlot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The chords of a million-line arc program, a tenth of them: 20 million take ten times as long.
void BM_DrawPlotChords(benchmark::State& state) {
  Scene scene(int(state.range(0)), true);
  Plot plot;
  for (auto _ : state) DrawPlot(plot, 2, scene.settings, scene.lines, scene.options, scene.shell);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawPlotChords)->Arg(2000000)->Unit(benchmark::kMillisecond);

// The relief as loaded and parsed, once per process.
const gcode::LineList& Relief() {
  static const gcode::LineList lines = [] {
    bench::SilentBoxes boxes;
    gcode::LineList read;
    gcode::ReadProgramFile(read, bench::Files().Path("relief"), {}, boxes);
    gcode::FeedStats stats;
    gcode::ParseProgram(read, bench::TheMachine().settings, {}, gcode::kParseFromWorkZero, -1,
                        stats, {});
    return read;
  }();
  return lines;
}

// range(0): the view mode; range(1): the path colour.
void BM_DrawPlotRelief(benchmark::State& state) {
  const gcode::LineList& lines = Relief();
  config::Settings& settings = bench::TheMachine().settings;
  base::ShellState shell;
  PlotOptions options;
  options.areaWidth = 935;
  options.areaHeight = 735;
  options.colour = PathColour(state.range(1));
  Plot plot;
  plot.visible = QRect(0, 0, 900, 700);
  for (auto _ : state) DrawPlot(plot, int32_t(state.range(0)), settings, lines, options, shell);
  state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
  state.counters["pixels"] = double(plot.image.width()) * plot.image.height();
}
BENCHMARK(BM_DrawPlotRelief)->ArgsProduct({{1, 2, 3, 4}, {0, 2}})->Unit(benchmark::kMillisecond);

void BM_MarkerPollWhileMoving(benchmark::State& state) {
  Scene scene(1000);
  Plot plot;
  DrawPlot(plot, 2, scene.settings, scene.lines, scene.options, scene.shell);
  ControllerPosition controller;
  controller.axisCount = 3;
  int32_t step = 0;
  for (auto _ : state) {
    step = (step + 37) % 20000;
    controller.position = {5000 + step, 5000 + step / 2, 0};
    UpdateToolMarker(plot, controller, scene.settings, scene.lines, scene.options, scene.shell);
  }
}
BENCHMARK(BM_MarkerPollWhileMoving)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelvo::views
