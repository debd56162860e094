// The toolpath plot: the program's path seen from above, the working field, the program's
// box, the work zero, the live tool marker and the line-by-line playback, drawn into one
// image. Everything it draws comes in as arguments, so the window, `zelvo plot` and the tests
// run the same code; the image and its transform live in the Plot record under one lock,
// because the monitor thread (marker) and the window's thread (redraws) both draw into it.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "base/ShellState.h"
#include "config/Settings.h"
#include "gcode/ProgramLine.h"

namespace zelvo::views {

// Machine steps to pixels, kept after each full redraw so that the marker and the playback
// can draw onto the same image later. Column = (offsetX + x) * scaleX + 5,
// row = imageHeight - (offsetY + y) * scaleY + 5.
struct PlotTransform {
  float scaleX = 0;      // pixels per step along X
  float scaleY = 0;      // pixels per step along Y
  float depthScale = 0;  // 100 / the program's Z range (steps)
  float offsetX = 0;     // whole steps added to a coordinate before scaling
  float offsetY = 0;
  float offsetZ = 0;
  float imageHeight = 0;  // drawable size, pixels (without the 15-pixel margin)
  float imageWidth = 0;
  int32_t axisX = -1;  // 0-based channel indices of the letters "X", "Y", "Z", "A"
  int32_t axisY = -1;
  int32_t axisZ = -1;
  int32_t axisA = -1;
};

// The path colouring options "Белый", "Градация", "Цветной".
enum class PathColour : int32_t { White = 0, Grey = 1, Depth = 2 };

// What the plot's controls and its scroll area say at the moment of a redraw.
struct PlotOptions {
  bool field = true;  // "Поле": include and draw the working field
  PathColour colour = PathColour::White;
  int32_t areaWidth = 0;   // the plot's scroll area, outer size in pixels; the
  int32_t areaHeight = 0;  //   fitted modes leave 35 of each for bars and margins
};

// What the controller reports: how many channels it drives and where they stand.
struct ControllerPosition {
  int32_t axisCount = 0;              // from the information frame, 0..8
  std::array<int32_t, 8> position{};  // machine position per channel, steps
};

// The 20 x 20 pixels saved from under the tool marker; a null image means none.
struct MarkerPatch {
  QImage pixels;
  int32_t x = 0;
  int32_t y = 0;
};

// Where the playback stands.
struct PlaybackState {
  int32_t phase = 0;     // 0 idle or finished, 1 running, 2 restarted
  std::size_t line = 0;  // index of the line the last step reached
  float previousX = 0;   // pixels, where the previous step ended
  float previousY = 0;
  float previousZ = 0;  // steps
};

// The field, the program's box and the extent that holds what a redraw drew, machine steps.
struct PlotExtent {
  float fieldX = 0;  // whole steps
  float fieldY = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // the program box, whole steps
  float lowX = 0, highX = 0, lowY = 0, highY = 0;
};

// A mark drawn over the path after a redraw: a playback step, the selected segment. Marks are
// kept in pixels of the whole plot, so that drawing another part of it shows them again.
struct PlotMark {
  enum class Kind : uint8_t { Disc, Line, Label };
  Kind kind = Kind::Disc;
  QPoint a;            // the disc's centre, the line's start, the label's top-left corner
  QPoint b;            // the line's end
  int32_t radius = 0;  // disc, pixels
  uint32_t colour = 0;
  QString text;  // label
};

// Told after the image changed, with its size in pixels, so the window can repaint and size
// its scroll area. Called on the drawing thread (the window's or the monitor's) after the
// lock is released; a window queues the repaint to its own thread.
using PlotShown = std::function<void(int32_t width, int32_t height)>;

// The whole plot of a redraw is (imageWidth + 15) x (imageHeight + 15) pixels, up to 32015 on
// a side: far more than a screen shows and more memory than a desktop has to spare. Only the
// part around what the window shows is drawn (`image`, placed at `imageOrigin` on the whole
// plot); the transform and every coordinate stay those of the whole plot. With no `visible`
// part given (the plot verb) the image is the whole plot.
struct Plot {
  std::mutex lock;              // held for a whole redraw, marker update or playback step
  QImage image;                 // the drawn part; null until the first successful redraw
  QPoint imageOrigin;           // where the image's top-left pixel lies on the whole plot
  QSize plotSize;               // the whole plot, pixels
  QRect visible;                // what the window shows of the whole plot; empty: draw it all
  bool sceneValid = false;      // the last redraw drew a picture that a scroll may draw again
  PlotExtent extent;            //   its extent
  PlotOptions sceneOptions;     //   and its options
  std::vector<PlotMark> marks;  // drawn since the last full redraw
  int32_t lastPlotMode = 2;     // used when DrawPlot gets -1
  PlotTransform transform;
  int32_t markerIdleCount = 0;  // monitor polls since the tool last moved
  MarkerPatch markerPatch;
  PlaybackState playback;
  PlotShown shown;  // set before the first drawing
};

// Colours are 32-bit with red in the low byte, then green and blue; RGB(r, g, b) has alpha 0.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | (g << 8) | (b << 16);
}
constexpr uint32_t RedOf(uint32_t colour) {
  return colour & 0xFF;
}
constexpr uint32_t GreenOf(uint32_t colour) {
  return (colour >> 8) & 0xFF;
}
constexpr uint32_t BlueOf(uint32_t colour) {
  return (colour >> 16) & 0xFF;
}

// The depth colour of v = 0 (the program's lowest Z) .. 100 (its highest): blue for deep
// cuts, green to yellow in the middle, red at the top.
uint32_t DepthColour(int32_t v);

// Redraws the plot completely. mode 1 one pixel per step, 2 fit all, 3 fit the width, 4 fit
// the height, -1 the last mode; any other value is kept and scales like 1. Draws nothing
// when "X", "Y" or "Z" has no channel. Writes shell.PlotState.
void DrawPlot(Plot& plot, int32_t mode, const config::Settings& settings,
              const gcode::LineList& lines, const PlotOptions& options, base::ShellState& shell);

// The monitor's poll: serves shell.PlotRedrawRequested (a redraw with the last mode and
// `options`), copies the controller's positions into the channels' shownPosition and keeps
// the tool marker on the image, refreshing it until five polls after the tool stopped.
void UpdateToolMarker(Plot& plot, const ControllerPosition& controller, config::Settings& settings,
                      const gcode::LineList& lines, const PlotOptions& options,
                      base::ShellState& shell);

// The marker half of UpdateToolMarker, for a caller that serves PlotRedrawRequested and
// counts the idle polls itself (the controller monitor does both once per poll): erases the
// previous marker and draws it at the controller's position.
void DrawToolMarker(Plot& plot, const ControllerPosition& controller, base::ShellState& shell);

// Advances the playback by one program line; `restart` starts it again from the top.
void PlaybackStep(Plot& plot, bool restart, const config::Settings& settings,
                  const gcode::LineList& lines);

// The playback phase (0 idle or finished, 1 running, 2 restarted).
int32_t PlaybackPhase(Plot& plot);

// Period of the playback timer for the speed track bar's value (1..100 steps per second), ms.
int32_t PlaybackTimerPeriod(int32_t speed);

// The window shows `visible` (pixels of the whole plot): when the drawn part does not cover it,
// the part around it is drawn again from the program, with the marks made since the last full
// redraw, and the tool marker is put back at the next poll. True when the image changed.
bool ShowPlotPart(Plot& plot, QRect visible, const config::Settings& settings,
                  const gcode::LineList& lines, base::ShellState& shell);

// Draws `marks` onto the image and keeps them for the parts drawn later. The caller holds
// plot.lock (it computed the marks from plot.transform).
void AddPlotMarksLocked(Plot& plot, std::vector<PlotMark> marks);

// Runs `use` on the image under the plot's lock (the window's paint handler); the image is
// null before the first successful redraw.
void WithPlotImage(Plot& plot, const std::function<void(const QImage& image, QPoint origin)>& use);

// Where machine steps (x, y) fall on the image under transform t, unrounded.
QPointF PlotPixel(const PlotTransform& t, float x, float y);

// A copy of the image and of the transform, taken under the lock.
QImage CopyPlotImage(Plot& plot);
PlotTransform CopyPlotTransform(Plot& plot);

}  // namespace zelvo::views
