// How long a full redraw of a long program takes, and what one monitor poll costs while the
// tool moves (the marker's patch is restored and saved again; the plot is never redrawn).
#include <benchmark/benchmark.h>

#include <cmath>

#include "views/Plot.h"

namespace zelvo::views {
namespace {

// X, Y, Z at 100 steps per unit on a 300 x 200 unit field; a spiral of `count` points.
struct Scene {
  config::Settings settings;
  gcode::LineList lines;
  base::ShellState shell;
  PlotOptions options;

  explicit Scene(int count) {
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
      const float a = float(i) * 0.01f;
      const float r = 9000.0f * float(i) / float(count);
      lines[i].state = i + 1 == count ? gcode::kLineLast : gcode::kLinePlanned;
      lines[i].target = {15000 + r * std::cos(a), 10000 + r * std::sin(a), -float(i % 500)};
    }
    settings.channels[0].programMin = 6000;
    settings.channels[0].programMax = 24000;
    settings.channels[1].programMin = 1000;
    settings.channels[1].programMax = 19000;
    settings.channels[2].programMin = -499;
  }
};

void BM_DrawPlot(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  Plot plot;
  for (auto _ : state) DrawPlot(plot, 2, scene.settings, scene.lines, scene.options, scene.shell);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawPlot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
