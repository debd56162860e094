#include "views/Plot.h"

#include <QColor>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>

#include "base/Numbers.h"

namespace zelvo::views {
namespace {

constexpr float kMaxDrawnSize = 32000;  // pixels of drawing in each direction
constexpr int32_t kMargin = 15;         // 5 pixels left and top, 10 right and bottom
constexpr int32_t kPatchSize = 20;

QColor ToQColor(uint32_t colour) {
  return QColor(int(RedOf(colour)), int(GreenOf(colour)), int(BlueOf(colour)));
}

// Halves to even, as every conversion to whole steps or pixels here. Far-off coordinates are
// clamped so the conversion stays defined; the painter clips them anyway.
int32_t RoundPixel(float value) {
  if (!(value == value)) return 0;
  return int32_t(std::nearbyint(std::clamp(value, -1e9f, 1e9f)));
}

float WholeSteps(float value) {
  return std::nearbyint(value);
}

struct PlotAxes {
  int32_t x = -1;
  int32_t y = -1;
  int32_t z = -1;
  int32_t a = -1;
};

bool FindPlotAxes(const config::AxisLetterMap& letters, PlotAxes& axes) {
  axes.x = config::FindChannel(letters, "X");
  axes.y = config::FindChannel(letters, "Y");
  axes.z = config::FindChannel(letters, "Z");
  axes.a = config::FindChannel(letters, "A");
  auto valid = [](int32_t axis) { return axis >= 0 && axis < 8; };
  return valid(axes.x) && valid(axes.y) && valid(axes.z);
}

using Extent = PlotExtent;

// Half a screen drawn beyond each side of what the window shows, so that scrolling a little
// shows what is already drawn.
constexpr int32_t kPartMarginDivisor = 2;

Extent FindExtent(const config::Settings& settings, const PlotAxes& axes, bool field) {
  const config::AxisChannel& cx = settings.channels[axes.x];
  const config::AxisChannel& cy = settings.channels[axes.y];
  Extent e;
  e.fieldX = WholeSteps(settings.workspace.fieldSizeX * cx.stepsPerUnit);
  e.fieldY = WholeSteps(settings.workspace.fieldSizeY * cy.stepsPerUnit);
  e.xmin = WholeSteps(config::LoadWorkZero(cx) + cx.programMin);
  e.xmax = WholeSteps(config::LoadWorkZero(cx) + cx.programMax);
  e.ymin = WholeSteps(config::LoadWorkZero(cy) + cy.programMin);
  e.ymax = WholeSteps(config::LoadWorkZero(cy) + cy.programMax);
  if (field) {
    e.lowX = std::min(e.xmin, 0.0f);
    e.highX = std::max(e.xmax, e.fieldX);
    e.lowY = std::min(e.ymin, 0.0f);
    e.highY = std::max(e.ymax, e.fieldY);
  } else {
    e.lowX = e.xmin;
    e.highX = e.xmax;
    e.lowY = e.ymin;
    e.highY = e.ymax;
  }
  return e;
}

// Pixels per step for the view mode. The fitted modes keep the real proportions on this
// screen: a millimetre is as long across as it is up, whatever each axis's steps per unit.
void FindScales(int32_t mode, const Extent& e, const config::Settings& settings,
                const PlotAxes& axes, float areaW, float areaH, float& scaleX, float& scaleY) {
  const float spanX = e.highX - e.lowX;
  const float spanY = e.highY - e.lowY;
  const float px23 = settings.workspace.screenPixelsPerMetreX;
  const float px24 = settings.workspace.screenPixelsPerMetreY;
  const float spuX = settings.channels[axes.x].stepsPerUnit;
  const float spuY = settings.channels[axes.y].stepsPerUnit;
  // scaleY / scaleX that shows both axes at real size
  const float aspect = (px24 / px23) * (spuX / spuY);
  if (mode == 2 || mode == 3) {
    scaleX = areaW / spanX;
    const float zoom = areaW / ((spanX / spuX) / 1000 * px23);
    const float need = (spanY / spuY) / 1000 * px24 * zoom;
    if (need > areaH && mode == 2) {
      scaleY = areaH / spanY;
      scaleX = scaleY / aspect;
    } else {
      scaleY = scaleX * aspect;
    }
  } else if (mode == 4) {
    scaleY = areaH / spanY;
    scaleX = scaleY / aspect;
  } else {
    scaleX = 1.0f;
    scaleY = 1.0f;
  }
}

bool UsableScale(float scale) {
  return std::isfinite(scale) && scale > 0;
}

QPointF ToPixel(const PlotTransform& t, float x, float y) {
  return PlotPixel(t, x, y);
}

QPoint RoundPoint(QPointF p) {
  return QPoint(RoundPixel(float(p.x())), RoundPixel(float(p.y())));
}

// Draws onto the part of the whole plot that the image holds: every point is rounded to a
// whole pixel of the whole plot first and then moved by the image's origin, so the pixels a
// part shows are exactly those the whole image would have there.
struct PartPainter {
  QPainter& painter;
  QPoint origin;
  QImage* image = nullptr;  // the painter's image, for the path's single pixels
  QPoint operator()(QPoint p) const { return p - origin; }
};

// Outlines the w x h pixels whose top-left pixel is (x, y).
void OutlineRect(const PartPainter& p, int32_t x, int32_t y, int32_t w, int32_t h,
                 uint32_t colour) {
  if (w < 1 || h < 1) return;
  p.painter.setPen(ToQColor(colour));
  p.painter.setBrush(Qt::NoBrush);
  p.painter.drawRect(x - p.origin.x(), y - p.origin.y(), w - 1, h - 1);
}

void FillCircle(const PartPainter& p, QPoint centre, int32_t radius, uint32_t colour) {
  p.painter.setPen(ToQColor(colour));
  p.painter.setBrush(ToQColor(colour));
  p.painter.drawEllipse(p(centre), radius, radius);
}

void DrawField(const PartPainter& p, const PlotTransform& t, const Extent& e) {
  const QPoint corner = RoundPoint(ToPixel(t, 0, e.fieldY));
  const int32_t w = RoundPixel(e.fieldX * t.scaleX);
  const int32_t h = RoundPixel(e.fieldY * t.scaleY);
  if (w > 0 && h > 0) p.painter.fillRect(QRect(p(corner), QSize(w, h)), ToQColor(Rgb(0, 0, 50)));
  OutlineRect(p, corner.x(), corner.y(), w, h, Rgb(0, 0, 255));
  OutlineRect(p, corner.x() - 1, corner.y() - 1, w + 2, h + 2, Rgb(0, 0, 255));
}

void DrawProgramBox(const PartPainter& p, const PlotTransform& t, const Extent& e) {
  const QPoint corner = RoundPoint(ToPixel(t, e.xmin, e.ymax));
  const int32_t w = RoundPixel((e.xmax - e.xmin) * t.scaleX);
  const int32_t h = RoundPixel((e.ymax - e.ymin) * t.scaleY);
  const uint32_t green = Rgb(0, 204, 0);
  OutlineRect(p, corner.x() - 3, corner.y() - 3, w + 6, h + 6, green);
  OutlineRect(p, corner.x() - 4, corner.y() - 4, w + 8, h + 8, green);
}

// Where a line's X and Y target lies in machine steps: targets are relative to the work
// zero unless a G53 line made them machine coordinates.
void MachinePoint(const gcode::ProgramLine& line, const config::AxisChannels& channels,
                  int32_t axisX, int32_t axisY, float& x, float& y) {
  x = line.target[axisX];
  y = line.target[axisY];
  if ((line.flags & 1) == 0) {
    x += config::LoadWorkZero(channels[axisX]);
    y += config::LoadWorkZero(channels[axisY]);
  }
}

// DepthColour for the values a program's own points give (0..100), worked out once.
uint32_t PathDepthColour(int32_t v) {
  static const std::array<uint32_t, 101> table = [] {
    std::array<uint32_t, 101> colours{};
    for (int32_t k = 0; k <= 100; ++k) colours[std::size_t(k)] = DepthColour(k);
    return colours;
  }();
  return v >= 0 && v <= 100 ? table[std::size_t(v)] : DepthColour(v);
}

uint32_t PathColourOf(const gcode::ProgramLine& line, const PlotTransform& t, int32_t axisZ,
                      PathColour colour) {
  const float z = line.target[axisZ];
  if (colour == PathColour::White) return Rgb(255, 255, 255);
  if (colour == PathColour::Grey) {
    const int32_t grey =
        std::clamp(RoundPixel((t.offsetZ + WholeSteps(z)) * t.depthScale + 150), 0, 255);
    return Rgb(grey, grey, grey);
  }
  return PathDepthColour(RoundPixel((t.offsetZ + z) * t.depthScale));
}

// The path's lines of one colour, handed to the painter in runs: one call per line costs more
// than drawing the line when most of them are a pixel or two long. A line between neighbouring
// pixels paints just its two end pixels, so those are set directly. Within one colour the
// order of drawing changes nothing; the run is drawn out before the colour changes.
class LineRun {
 public:
  explicit LineRun(const PartPainter& p) : p_(p) { lines_.reserve(kRun); }
  ~LineRun() { Flush(); }
  void SetColour(uint32_t colour) {
    Flush();
    p_.painter.setPen(ToQColor(colour));
    pixel_ = qRgb(int(RedOf(colour)), int(GreenOf(colour)), int(BlueOf(colour)));
  }
  void Add(QPoint from, QPoint to) {
    const QPoint a = p_(from), b = p_(to);
    if (p_.image && std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1) {
      Set(a);
      Set(b);
      return;
    }
    lines_.emplace_back(a, b);
    if (lines_.size() == kRun) Flush();
  }

 private:
  static constexpr std::size_t kRun = 4096;
  void Set(QPoint at) {
    if (at.x() < 0 || at.y() < 0 || at.x() >= p_.image->width() || at.y() >= p_.image->height())
      return;
    reinterpret_cast<QRgb*>(p_.image->scanLine(at.y()))[at.x()] = pixel_;
  }
  void Flush() {
    if (!lines_.empty()) p_.painter.drawLines(lines_.data(), int(lines_.size()));
    lines_.clear();
  }
  const PartPainter& p_;
  std::vector<QLine> lines_;
  QRgb pixel_ = 0;
};

// Whether any pixel of the line from a to b can fall inside `part` (pixels of the whole plot).
bool Touches(const QRect& part, QPoint a, QPoint b) {
  return std::max(a.x(), b.x()) >= part.left() - 1 && std::min(a.x(), b.x()) <= part.right() + 1 &&
         std::max(a.y(), b.y()) >= part.top() - 1 && std::min(a.y(), b.y()) <= part.bottom() + 1;
}

// One straight line per motion point, from the work zero on, up to and including the line
// to the last point. A line that stays on the pixel the previous one ended on, in its colour,
// would paint that pixel again as it is: the chords of an arc program and the dense rows of a
// relief make millions of them, so they are left out, and so are the lines that lie wholly
// outside the part being drawn. What is left is bounded by the pixels, not by the program.
void DrawPath(const PartPainter& p, const QRect& part, const PlotTransform& t,
              const config::AxisChannels& channels, const gcode::LineList& lines,
              PathColour colour) {
  QPoint previous = RoundPoint(ToPixel(t, WholeSteps(config::LoadWorkZero(channels[t.axisX])),
                                       WholeSteps(config::LoadWorkZero(channels[t.axisY]))));
  bool drawn = false;
  uint32_t pen = 0;
  LineRun run(p);
  for (const gcode::ProgramLine& line : lines) {
    if (line.state < gcode::kLineMotion) continue;
    float x = 0, y = 0;
    MachinePoint(line, channels, t.axisX, t.axisY, x, y);
    const QPoint point = RoundPoint(ToPixel(t, WholeSteps(x), WholeSteps(y)));
    const uint32_t lineColour =
        colour == PathColour::White ? Rgb(255, 255, 255) : PathColourOf(line, t, t.axisZ, colour);
    if (!drawn || lineColour != pen) {
      run.SetColour(lineColour);
      pen = lineColour;
    } else if (point == previous) {
      if (line.state == gcode::kLineLast) break;
      continue;
    }
    if (Touches(part, previous, point)) run.Add(previous, point);
    drawn = true;
    previous = point;
    if (line.state == gcode::kLineLast) break;
  }
}

void DrawMark(const PartPainter& p, const PlotMark& mark) {
  switch (mark.kind) {
    case PlotMark::Kind::Disc:
      FillCircle(p, mark.a, mark.radius, mark.colour);
      break;
    case PlotMark::Kind::Line:
      p.painter.setPen(ToQColor(mark.colour));
      p.painter.drawLine(p(mark.a), p(mark.b));
      break;
    case PlotMark::Kind::Label:
      p.painter.setPen(Qt::black);
      p.painter.setBackground(Qt::white);
      p.painter.setBackgroundMode(Qt::OpaqueMode);
      p.painter.drawText(QRect(p(mark.a), QSize(200, 50)), Qt::AlignLeft | Qt::AlignTop, mark.text);
      p.painter.setBackgroundMode(Qt::TransparentMode);
      break;
  }
}

void DrawPicture(const PartPainter& p, const QRect& part, const PlotTransform& t, const Extent& e,
                 const config::Settings& settings, const gcode::LineList& lines,
                 const PlotOptions& options) {
  p.painter.setRenderHint(QPainter::Antialiasing, false);
  if (options.field) DrawField(p, t, e);
  DrawProgramBox(p, t, e);
  const float baseX = WholeSteps(config::LoadWorkZero(settings.channels[t.axisX]));
  const float baseY = WholeSteps(config::LoadWorkZero(settings.channels[t.axisY]));
  FillCircle(p, RoundPoint(ToPixel(t, baseX, baseY)), 10, Rgb(255, 255, 255));
  DrawPath(p, part, t, settings.channels, lines, options.colour);
}

// The part of the whole plot to draw: all of it, or what the window shows and half a screen
// around it. A window scrolled beyond a smaller new plot gets the plot's top-left corner.
QRect PartToDraw(const Plot& plot, QSize whole) {
  const QRect all(QPoint(0, 0), whole);
  if (plot.visible.isEmpty()) return all;
  const int32_t mx = plot.visible.width() / kPartMarginDivisor;
  const int32_t my = plot.visible.height() / kPartMarginDivisor;
  QRect part = plot.visible.adjusted(-mx, -my, mx, my) & all;
  if (part.isEmpty()) part = QRect(QPoint(0, 0), plot.visible.size() + QSize(2 * mx, 2 * my)) & all;
  return part;
}

// Draws `part` of the last redraw's picture into a new image, with the marks made since.
bool DrawPart(Plot& plot, const QRect& part, const config::Settings& settings,
              const gcode::LineList& lines) {
  plot.image = QImage();  // released first: the new one may be large
  plot.image = QImage(part.size(), QImage::Format_RGB32);
  plot.imageOrigin = part.topLeft();
  if (plot.image.isNull()) return false;
  plot.image.fill(Qt::black);
  QPainter painter;
  if (!painter.begin(&plot.image)) return true;
  const PartPainter p{painter, plot.imageOrigin, &plot.image};
  DrawPicture(p, part, plot.transform, plot.extent, settings, lines, plot.sceneOptions);
  for (const PlotMark& mark : plot.marks) DrawMark(p, mark);
  painter.end();
  return true;
}

// The transform of a redraw: the extent's low corner goes to the image's top-left margin,
// Z from the program's lowest (0) to its highest (100) point.
PlotTransform MakeTransform(float scaleX, float scaleY, float imageWidth, float imageHeight,
                            const Extent& e, const PlotAxes& axes, const config::AxisChannel& cz) {
  PlotTransform t;
  t.scaleX = scaleX;
  t.scaleY = scaleY;
  const float zRange = cz.programMax - cz.programMin == 0 ? 1.0f : cz.programMax - cz.programMin;
  t.depthScale = 100 / zRange;
  t.offsetX = WholeSteps(-e.lowX);
  t.offsetY = WholeSteps(-e.lowY);
  t.offsetZ = WholeSteps(-cz.programMin);
  t.imageHeight = imageHeight;
  t.imageWidth = imageWidth;
  t.axisX = axes.x;
  t.axisY = axes.y;
  t.axisZ = axes.z;
  t.axisA = axes.a;
  return t;
}

// The whole redraw; returns true when the image is to be shown again.
bool DrawPlotLocked(Plot& plot, int32_t mode, const config::Settings& settings,
                    const gcode::LineList& lines, const PlotOptions& options,
                    base::ShellState& shell) {
  if (mode == -1) {
    mode = plot.lastPlotMode;
  } else {
    plot.lastPlotMode = mode;
  }
  PlotAxes axes;
  if (!FindPlotAxes(settings.letters, axes)) return false;
  const Extent e = FindExtent(settings, axes, options.field);
  float scaleX = 0, scaleY = 0;
  FindScales(mode, e, settings, axes, float(options.areaWidth - 35), float(options.areaHeight - 35),
             scaleX, scaleY);
  shell.PlotState = 1;

  float imageWidth = (e.highX - e.lowX) * scaleX;
  float imageHeight = (e.highY - e.lowY) * scaleY;
  if (!UsableScale(scaleX) || !UsableScale(scaleY) || !(imageWidth > 0) || !(imageHeight > 0)) {
    shell.PlotState = 2;  // nothing to draw: the previous image stays as it is
    return false;
  }
  imageWidth = std::min(imageWidth, kMaxDrawnSize);
  imageHeight = std::min(imageHeight, kMaxDrawnSize);

  const QSize whole(RoundPixel(imageWidth + kMargin), RoundPixel(imageHeight + kMargin));
  const QRect part = PartToDraw(plot, whole);
  plot.image = QImage();  // released first: two images of this size may not fit at once
  plot.image = QImage(part.size(), QImage::Format_RGB32);
  plot.imageOrigin = part.topLeft();
  plot.marks.clear();
  plot.sceneValid = false;
  if (plot.image.isNull()) return false;  // PlotState stays 1: no marker until a redraw succeeds
  plot.image.fill(Qt::black);
  plot.plotSize = whole;

  const PlotTransform t =
      MakeTransform(scaleX, scaleY, imageWidth, imageHeight, e, axes, settings.channels[axes.z]);
  QPainter painter;
  if (painter.begin(&plot.image)) {
    DrawPicture(PartPainter{painter, plot.imageOrigin, &plot.image}, part, t, e, settings, lines,
                options);
    painter.end();
    plot.transform = t;
    plot.extent = e;
    plot.sceneOptions = options;
    plot.sceneValid = true;
  }
  shell.PlotState = 2;
  return true;
}

// Copies the controller's positions into shownPosition; true when any of them changed.
bool NoteToolPosition(const ControllerPosition& controller, config::AxisChannels& channels) {
  bool moved = false;
  const int32_t count = std::clamp(controller.axisCount, 0, 8);
  for (int32_t k = 0; k < count; ++k) {
    if (controller.position[k] != config::LoadShownPosition(channels[k])) {
      config::StoreShownPosition(channels[k], controller.position[k]);
      moved = true;
    }
  }
  return moved;
}

// Whether this poll refreshes the marker: every poll while the tool moves, four more after it
// stopped, and again after a full redraw.
bool MarkerDue(Plot& plot, bool moved, const base::ShellState& shell) {
  if (moved) {
    plot.markerIdleCount = 0;
  } else if (plot.markerIdleCount < 5) {
    ++plot.markerIdleCount;
  } else if (shell.PlotState == 2) {
    plot.markerIdleCount = 0;
  }
  return plot.markerIdleCount < 5;
}

void DrawMarker(const PartPainter& p, QPointF centre) {
  const int32_t x = RoundPixel(float(centre.x()));
  const int32_t y = RoundPixel(float(centre.y()));
  FillCircle(p, QPoint(x, y), 5, Rgb(255, 255, 255));
  p.painter.setPen(ToQColor(Rgb(255, 0, 0)));
  p.painter.setBrush(Qt::NoBrush);
  p.painter.drawEllipse(p(QPoint(x, y)), 7, 7);
  p.painter.setPen(ToQColor(Rgb(10, 148, 198)));
  p.painter.drawLine(p(QPoint(RoundPixel(float(centre.x() - 7)), y)),
                     p(QPoint(RoundPixel(float(centre.x() + 7)), y)));
  p.painter.drawLine(p(QPoint(x, RoundPixel(float(centre.y() - 7)))),
                     p(QPoint(x, RoundPixel(float(centre.y() + 7)))));
}

// Erases the previous marker with its saved patch, saves the pixels under the new position
// and draws the marker there; returns true when the image changed.
bool MoveMarker(Plot& plot, const ControllerPosition& controller, base::ShellState& shell) {
  const PlotTransform& t = plot.transform;
  if (t.axisX < 0 || t.axisY < 0) return false;
  const float x = float(controller.position[t.axisX]);
  const float y = float(controller.position[t.axisY]);
  if (plot.image.isNull() || shell.PlotState == 0 || shell.PlotState == 1) return false;
  QPainter painter;
  if (!painter.begin(&plot.image)) return false;
  const QPoint o = plot.imageOrigin;
  if (!plot.markerPatch.pixels.isNull()) {
    if (shell.PlotState == 3) {
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(QPoint(plot.markerPatch.x, plot.markerPatch.y) - o,
                        plot.markerPatch.pixels);
    } else {
      shell.PlotState = 3;  // a fresh image: the old patch belongs to the one before
    }
    plot.markerPatch = MarkerPatch{};
  }
  painter.end();
  const QPointF centre = ToPixel(t, x, y);
  MarkerPatch patch;
  patch.x = std::max(RoundPixel(float(centre.x() - 10)), 0);
  patch.y = std::max(RoundPixel(float(centre.y() - 10)), 0);
  patch.pixels = plot.image.copy(patch.x - o.x(), patch.y - o.y(), kPatchSize, kPatchSize);
  plot.markerPatch = patch;
  if (shell.PlotState == 3 && painter.begin(&plot.image)) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawMarker(PartPainter{painter, o}, centre);
    painter.end();
  }
  return true;
}

PlotMark Disc(QPoint centre, int32_t radius, uint32_t colour) {
  PlotMark mark;
  mark.a = centre;
  mark.radius = radius;
  mark.colour = colour;
  return mark;
}

// The marks of one playback step at `line`: a yellow circle at its point and, unless the
// segment brakes, the start speed and a row of blue dots along the way from the previous point.
std::vector<PlotMark> PlaybackMarks(Plot& plot, const gcode::ProgramLine& line,
                                    const config::Settings& settings) {
  const PlotTransform& t = plot.transform;
  PlaybackState& pb = plot.playback;
  float x = 0, y = 0;
  MachinePoint(line, settings.channels, t.axisX, t.axisY, x, y);
  const QPointF m = ToPixel(t, x, y);
  std::vector<PlotMark> marks{Disc(RoundPoint(m), 5, Rgb(255, 255, 100))};
  const float d =
      std::max(std::fabs(float(m.x()) - pb.previousX), std::fabs(float(m.y()) - pb.previousY));
  const int32_t n = RoundPixel(d) / 5 > 10 ? 10 : 3;
  if (line.brakeFlag == 0) {
    const float spu = settings.channels[std::min<uint8_t>(line.leadAxis, 7)].stepsPerUnit;
    PlotMark label;
    label.kind = PlotMark::Kind::Label;
    label.a = RoundPoint(QPointF(pb.previousX, pb.previousY));
    label.text = QString::fromStdString(
        base::FormatFixed(line.entrySpeed / spu * settings.machine.feedTimeFactor, 1));
    marks.push_back(label);
    for (int32_t k = 0; k < n; ++k) {
      const float f = float(k) / float(n);
      const QPointF dot(pb.previousX + (m.x() - pb.previousX) * f,
                        pb.previousY + (m.y() - pb.previousY) * f);
      marks.push_back(Disc(RoundPoint(dot), 5, Rgb(0, 0, 255)));
    }
  }
  pb.previousX = float(m.x());
  pb.previousY = float(m.y());
  pb.previousZ = t.axisZ >= 0 ? line.target[t.axisZ] : 0;
  return marks;
}

// One playback step; returns true when the image changed.
bool PlaybackStepLocked(Plot& plot, bool restart, const config::Settings& settings,
                        const gcode::LineList& lines) {
  PlaybackState& pb = plot.playback;
  const PlotTransform& t = plot.transform;
  if (restart) {
    pb.phase = 2;
    pb.line = 0;
    // The first dots run from the work zero, where the drawn path starts too.
    pb.previousX = 0;
    pb.previousY = 0;
    if (t.axisX >= 0 && t.axisY >= 0) {
      const QPointF base = ToPixel(t, WholeSteps(config::LoadWorkZero(settings.channels[t.axisX])),
                                   WholeSteps(config::LoadWorkZero(settings.channels[t.axisY])));
      pb.previousX = float(base.x());
      pb.previousY = float(base.y());
    }
    pb.previousZ = 0;
  }
  std::size_t next = 0;
  if (pb.phase == 0) return false;
  if (pb.phase == 1) {
    next = pb.line + 1;
  } else {
    pb.phase = 1;
    next = 0;
  }
  if (next >= lines.size()) {
    pb.phase = 0;
    return false;
  }
  pb.line = next;
  const gcode::ProgramLine& line = lines[next];
  if (line.state < gcode::kLineMotion || line.text == "%") return false;
  if (plot.image.isNull() || t.axisX < 0) return false;
  AddPlotMarksLocked(plot, PlaybackMarks(plot, line, settings));
  return true;
}

void Show(const Plot& plot, bool changed, int32_t width, int32_t height) {
  if (changed && plot.shown) plot.shown(width, height);
}

}  // namespace

uint32_t DepthColour(int32_t v) {
  float red = 0, green = 0, blue = 0;
  auto add = [](float& channel, float term) { channel = std::nearbyint(channel + term); };
  const float f = float(v);
  if (v >= -20 && v < 25) add(blue, (f + 20) * 255 / 45);
  if (v >= 25 && v < 30) add(blue, 255 - (f - 25) * 255 / 5);
  if (v > 15 && v < 30) add(green, (f - 15) * 255 / 15);
  if (v >= 30 && v < 40) add(green, 255 - (f - 30) * 255 / 10);
  if (v > 30 && v < 50) {
    add(green, (f - 30) * 255 / 20);
    add(red, (f - 30) * 255 / 20);
  }
  if (v >= 50 && v < 60) {
    add(green, 255 - (f - 50) * 255 / 10);
    add(red, 255 - (f - 50) * 255 / 10);
  }
  if (v > 1 && v < 101) add(red, (f - 1) * 255 / 100);
  red = std::min(red, 255.0f);
  green = std::min(green, 255.0f);
  blue = std::min(blue, 255.0f);
  if (blue < 150 && v < 30) blue = 150;
  return Rgb(uint32_t(red), uint32_t(green), uint32_t(blue));
}

void DrawPlot(Plot& plot, int32_t mode, const config::Settings& settings,
              const gcode::LineList& lines, const PlotOptions& options, base::ShellState& shell) {
  bool changed = false;
  int32_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(plot.lock);
    changed = DrawPlotLocked(plot, mode, settings, lines, options, shell);
    width = plot.image.width();
    height = plot.image.height();
  }
  Show(plot, changed, width, height);
}

void UpdateToolMarker(Plot& plot, const ControllerPosition& controller, config::Settings& settings,
                      const gcode::LineList& lines, const PlotOptions& options,
                      base::ShellState& shell) {
  bool changed = false;
  int32_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(plot.lock);
    if (shell.PlotRedrawRequested.load() != 0) {
      changed = DrawPlotLocked(plot, -1, settings, lines, options, shell);
      shell.PlotRedrawRequested = 0;
    }
    const bool moved = NoteToolPosition(controller, settings.channels);
    if (MarkerDue(plot, moved, shell)) changed = MoveMarker(plot, controller, shell) || changed;
    width = plot.image.width();
    height = plot.image.height();
  }
  Show(plot, changed, width, height);
}

void DrawToolMarker(Plot& plot, const ControllerPosition& controller, base::ShellState& shell) {
  bool changed = false;
  int32_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(plot.lock);
    changed = MoveMarker(plot, controller, shell);
    width = plot.image.width();
    height = plot.image.height();
  }
  Show(plot, changed, width, height);
}

void PlaybackStep(Plot& plot, bool restart, const config::Settings& settings,
                  const gcode::LineList& lines) {
  bool changed = false;
  int32_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(plot.lock);
    changed = PlaybackStepLocked(plot, restart, settings, lines);
    width = plot.image.width();
    height = plot.image.height();
  }
  Show(plot, changed, width, height);
}

int32_t PlaybackPhase(Plot& plot) {
  std::lock_guard<std::mutex> hold(plot.lock);
  return plot.playback.phase;
}

QPointF PlotPixel(const PlotTransform& t, float x, float y) {
  return QPointF((t.offsetX + x) * t.scaleX + 5, t.imageHeight - (t.offsetY + y) * t.scaleY + 5);
}

int32_t PlaybackTimerPeriod(int32_t speed) {
  return 1000 / std::clamp(speed, 1, 100);
}

void WithPlotImage(Plot& plot, const std::function<void(const QImage& image, QPoint origin)>& use) {
  std::lock_guard<std::mutex> hold(plot.lock);
  use(plot.image, plot.imageOrigin);
}

void AddPlotMarksLocked(Plot& plot, std::vector<PlotMark> marks) {
  if (plot.image.isNull()) return;
  QPainter painter;
  if (painter.begin(&plot.image)) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    const PartPainter p{painter, plot.imageOrigin};
    for (const PlotMark& mark : marks) DrawMark(p, mark);
    painter.end();
  }
  for (PlotMark& mark : marks) plot.marks.push_back(std::move(mark));
}

bool ShowPlotPart(Plot& plot, QRect visible, const config::Settings& settings,
                  const gcode::LineList& lines, base::ShellState& shell) {
  bool changed = false;
  int32_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(plot.lock);
    plot.visible = visible;
    const QRect drawn(plot.imageOrigin, plot.image.size());
    const QRect wanted = visible & QRect(QPoint(0, 0), plot.plotSize);
    if (plot.image.isNull() || !plot.sceneValid || wanted.isEmpty() || drawn.contains(wanted))
      return false;
    if (shell.PlotState == 1) return false;  // a redraw failed: nothing to draw a part of
    changed = DrawPart(plot, PartToDraw(plot, plot.plotSize), settings, lines);
    // The new part has no marker: the next poll draws it afresh, as after a full redraw.
    if (shell.PlotState == 3) shell.PlotState = 2;
    width = plot.image.width();
    height = plot.image.height();
  }
  Show(plot, changed, width, height);
  return changed;
}

QImage CopyPlotImage(Plot& plot) {
  std::lock_guard<std::mutex> hold(plot.lock);
  return plot.image.copy();
}

PlotTransform CopyPlotTransform(Plot& plot) {
  std::lock_guard<std::mutex> hold(plot.lock);
  return plot.transform;
}

}  // namespace zelvo::views
