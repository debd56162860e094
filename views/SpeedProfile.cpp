#include "views/SpeedProfile.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace zelvo::views {
namespace {

// The start point and the points the planner has been through mark where segments meet.
bool IsPoint(const gcode::ProgramLine& line) {
  return line.state == 4 || line.state >= 5;
}

// The points around the selected row: the segment start -> end and the point after it.
struct SegmentPoints {
  int32_t start = -1;  // -1: the end point is the first point of the program
  int32_t end = -1;    // -1: no point at all
  int32_t next = -1;   // -1: the end point is the last one
};

SegmentPoints FindSegmentPoints(const gcode::LineList& lines, int32_t row) {
  SegmentPoints p;
  const int32_t count = int32_t(lines.size());
  if (row < 0 || row >= count) return p;
  bool last = false;
  for (int32_t i = row; i < count && p.end < 0; ++i)
    if (IsPoint(lines[i])) p.end = i;
  if (p.end < 0) {
    // no point after the row: the segment is the one that ends the program
    for (int32_t i = row; i >= 0 && p.end < 0; --i)
      if (IsPoint(lines[i])) p.end = i;
    last = true;
  }
  if (p.end < 0) return p;
  last = last || lines[p.end].state == gcode::kLineLast;
  for (int32_t i = p.end - 1; i >= 0 && p.start < 0; --i)
    if (IsPoint(lines[i])) p.start = i;
  for (int32_t i = p.end + 1; !last && i < count && p.next < 0; ++i)
    if (IsPoint(lines[i])) p.next = i;
  return p;
}

// Speed u to w over s steps at acceleration a, from time 0. A target that is reached before
// the distance ends is held for the rest of it.
struct Phase {
  float time = 0;     // s, the whole phase
  float speed = 0;    // steps/s at its end
  float reached = 0;  // s at which w was reached, 0 if it was not
};

Phase Accelerate(float u, float w, float s, float a) {
  Phase p;
  const float q = u / a;
  const float r = std::sqrt(q * q + 2 * s / a);
  p.time = r - q;
  p.speed = r * a;
  if (w < p.speed) {
    p.speed = w;
    p.reached = (w - u) / a;
    const float s1 = u * p.reached + a * p.reached * p.reached / 2;
    p.time = p.reached + (s - s1) / w;
  }
  return p;
}

Phase Brake(float u, float w, float s, float a) {
  Phase p;
  const float q = u / a;
  if (s < a * q * q / 2) {
    const float r = std::sqrt(q * q - 2 * s / a);
    p.time = q - r;
    p.speed = r * a;
  }
  if (w > p.speed) {
    p.speed = w;
    p.reached = (u - w) / a;
    const float s1 = u * p.reached - a * p.reached * p.reached / 2;
    p.time = p.reached + (s - s1) / w;
  }
  return p;
}

// Runs one phase from the iterator's present point (time t0).
void RunPhase(ProfileIterator& it, float u, float w, float s, float a, float t0) {
  Phase p;
  if (a > 0) {
    p = u <= w ? Accelerate(u, w, s, a) : Brake(u, w, s, a);
  } else {
    p.speed = u;  // no acceleration planned: the segment runs at its start speed
    p.time = u > 0 ? s / u : 0;
  }
  if (!std::isfinite(p.time)) p.time = 0;
  if (!std::isfinite(p.speed)) p.speed = w;
  if (!std::isfinite(p.reached)) p.reached = 0;
  it.phaseEndTime = t0 + p.time;
  it.phaseEndSpeed = p.speed;
  it.y = p.speed;
  it.x = p.reached != 0 ? t0 + p.reached : t0 + p.time;
}

float SegmentLength(const gcode::ProgramLine& segment) {
  return segment.delta[std::min<uint8_t>(segment.leadAxis, 7)];
}

bool BeginProfile(ProfileIterator& it, const gcode::LineList& lines) {
  const SegmentPoints p = FindSegmentPoints(lines, it.currentLine);
  if (p.end < 0 || p.start < 0) {
    it.step = -1;
    return false;
  }
  it.startLine = p.start;
  it.endLine = p.end;
  it.x = 0;
  it.y = lines[p.start].entrySpeed;
  it.phaseEndTime = 0;
  it.phaseEndSpeed = it.y;
  it.step = 1;
  return true;
}

}  // namespace

bool NextProfilePoint(ProfileIterator& it, const gcode::LineList& lines) {
  if (it.step < 0) return false;
  if (it.step == 0) return BeginProfile(it, lines);
  if (it.startLine < 0 || it.startLine >= int32_t(lines.size())) {
    it.step = -1;
    return false;
  }
  const gcode::ProgramLine& seg = lines[it.startLine];
  const bool brakes = seg.brakeFlag != 0;
  const int32_t finalStep = brakes ? 5 : 3;
  const int32_t step = it.step;
  if (step == 1) {
    RunPhase(it, seg.entrySpeed, seg.feed, brakes ? seg.brakeStart : SegmentLength(seg), seg.accel,
             0);
  } else if (step == 2 || step == 4) {
    if (it.phaseEndTime != 0) it.x = it.phaseEndTime;
  } else if (step == 3 && brakes) {
    RunPhase(it, it.y, seg.brakeSpeed, SegmentLength(seg) - seg.brakeStart, seg.accel, it.x);
  }
  it.step = step >= finalStep ? -1 : step + 1;
  return true;
}

bool ShowSegmentProfile(ChartList& charts, int32_t chartCanvas, Plot& plot, int32_t selectedRow,
                        const config::Settings& settings, const gcode::LineList& lines) {
  const SegmentPoints p = FindSegmentPoints(lines, selectedRow);
  if (p.end < 0) return false;

  ClearChart(charts, chartCanvas);
  const int32_t origin = AddSeries(charts, chartCanvas, -1, "График", Rgb(255, 0, 0));
  AddPoint(charts, chartCanvas, origin, 0, 0);  // both axes start at 0
  const int32_t profile = AddSeries(charts, chartCanvas, -1, "График", Rgb(255, 0, 0));
  if (p.start >= 0) {
    const float spu = settings.channels[std::min<uint8_t>(lines[p.start].leadAxis, 7)].stepsPerUnit;
    ProfileIterator it;
    it.currentLine = selectedRow;
    while (NextProfilePoint(it, lines))
      AddPoint(charts, chartCanvas, profile, it.x, it.y / spu * 60);
  }
  DrawCharts(charts);

  int32_t width = 0, height = 0;
  {
    std::lock_guard<std::mutex> hold(plot.lock);
    const PlotTransform& t = plot.transform;
    if (plot.image.isNull() || t.axisX < 0 || t.axisY < 0) return true;
    auto pixel = [&](int32_t index) {
      const gcode::ProgramLine& line = lines[index];
      float x = line.target[t.axisX], y = line.target[t.axisY];
      if ((line.flags & 1) == 0) {
        x += config::LoadWorkZero(settings.channels[t.axisX]);
        y += config::LoadWorkZero(settings.channels[t.axisY]);
      }
      const QPointF f = PlotPixel(t, x, y);
      return QPoint(int(std::nearbyint(std::clamp(f.x(), -1e9, 1e9))),
                    int(std::nearbyint(std::clamp(f.y(), -1e9, 1e9))));
    };
    const QPoint p1 = pixel(p.end);
    const QPoint p2 = p.next >= 0 ? pixel(p.next) : p1;
    std::vector<PlotMark> marks(2);
    marks[0].a = p1;
    marks[0].radius = 3;
    marks[0].colour = Rgb(255, 0, 0);
    marks[1].kind = PlotMark::Kind::Line;
    marks[1].a = p2;
    marks[1].b = p1;
    marks[1].colour = Rgb(100, 0, 100);
    if (p.start >= 0) {
      PlotMark line;
      line.kind = PlotMark::Kind::Line;
      line.a = pixel(p.start);
      line.b = p1;
      line.colour = Rgb(100, 0, 255);
      marks.push_back(line);
    }
    AddPlotMarksLocked(plot, std::move(marks));
    width = plot.image.width();
    height = plot.image.height();
  }
  if (plot.shown) plot.shown(width, height);
  return true;
}

}  // namespace zelvo::views
