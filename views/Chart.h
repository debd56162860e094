// A small chart component: charts of (x, y) series drawn as polylines over axes scaled to
// the points, with tick steps of round sizes, grid lines and number labels. Each chart draws
// into its own image (its canvas), so it needs no widget; the window shows that image.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::views {

struct ChartPoint {
  float x = 0;
  float y = 0;
};

struct ChartSeries {
  int32_t id = 0;
  std::string name;     // not displayed
  uint32_t colour = 0;  // RGB, red in the low byte
  std::vector<ChartPoint> points;
  bool extentsKnown = false;  // cleared whenever a point is added
  float xmax = 0;
  float xmin = 0;
  float ymax = 0;
  float ymin = 0;
};

struct Chart {
  int32_t canvas = 0;  // number of the canvas the chart draws on
  int32_t x = 0;       // where the window places the canvas, pixels
  int32_t y = 0;
  QImage image;  // the canvas
  std::vector<ChartSeries> series;
  bool extentsKnown = false;  // cleared whenever a series or point is added
  float xmax = 0;             // over all points of all series
  float xmin = 0;
  float ymax = 0;
  float ymin = 0;
};

// Every chart of the program, and the counter that numbers series given the id -1.
struct ChartList {
  std::vector<Chart> charts;
  int32_t seriesCounter = 0;
  int32_t canvasCounter = 0;  // last canvas number handed out
};

// CreateChart flag: `canvas` names an existing canvas instead of asking for a new one.
inline constexpr int32_t kExistingCanvas = 0x100000;

// Creates a width x height canvas (unless flags carry kExistingCanvas, then `canvas` is kept
// as its number) and appends a chart for it. Returns the canvas number.
int32_t CreateChart(ChartList& charts, int32_t canvas, int32_t x, int32_t y, int32_t width,
                    int32_t height, int32_t flags);

// Appends a series; id -1 takes the next counter value, a larger id raises the counter.
// Returns the id, or 0 when the chart is unknown.
int32_t AddSeries(ChartList& charts, int32_t canvas, int32_t id, std::string_view name,
                  uint32_t colour);

// Appends a point; does nothing when the chart or the series is unknown.
void AddPoint(ChartList& charts, int32_t canvas, int32_t seriesId, float x, float y);

// Removes all series of the chart with their points.
void ClearChart(ChartList& charts, int32_t canvas);

// Draws every chart whose first series has a point into its canvas.
void DrawCharts(ChartList& charts);

// The chart on that canvas, or nullptr.
Chart* FindChart(ChartList& charts, int32_t canvas);
const Chart* FindChart(const ChartList& charts, int32_t canvas);

// The tick step for a spacing of at least x: 1, 2, 2.5, 5 or 10 times a power of ten; 0 gives 1.
float NiceStep(float x);

// A label: `digits` significant places before the point decide the decimals (at least
// minDecimals); with `trim`, trailing zeros and a trailing point are removed.
std::string FormatNumber(float value, int32_t digits, int32_t minDecimals, bool trim);

// Size of a text in the charts' font, pixels.
int32_t TextWidth(std::string_view text);
int32_t TextHeight(std::string_view text);

}  // namespace zelvo::views
