/*
 * Keeps charts of point series and paints each one into its own image. Adding series and points
 * only stores them and clears the extentsKnown flags; painting waits for DrawCharts. There
 * DrawChart finds the range of the values, LayOut turns that range and the label sizes into a
 * ChartFrame, and the axes and then the series place everything through its Column and Row. Labels
 * are measured with the default font, so the GUI application object must exist before a chart is
 * drawn.
 */
#include "views/Chart.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QString>
#include <algorithm>
#include <cmath>

#include "base/Numbers.h"
#include "views/Plot.h"

namespace zelvo::views {
namespace {

QColor ToQColor(uint32_t colour) {
  return QColor(int(RedOf(colour)), int(GreenOf(colour)), int(BlueOf(colour)));
}

// A string_view need not end in a zero byte, so the length is passed along.
QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Converting a float outside the int32_t range is undefined, hence the clamp, and a value that is
// not finite becomes 0. Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t RoundPixel(float value) {
  if (!std::isfinite(value)) return 0;
  return int32_t(std::nearbyint(std::clamp(value, -1e9f, 1e9f)));
}

// If an id occurs twice in a chart, the first series with it is the one found.
ChartSeries* FindSeries(Chart& chart, int32_t id) {
  for (ChartSeries& s : chart.series)
    if (s.id == id) return &s;
  return nullptr;
}

void FindSeriesExtents(ChartSeries& s) {
  if (s.extentsKnown || s.points.empty()) return;
  s.xmin = s.xmax = s.points[0].x;
  s.ymin = s.ymax = s.points[0].y;
  for (const ChartPoint& p : s.points) {
    s.xmin = std::min(s.xmin, p.x);
    s.xmax = std::max(s.xmax, p.x);
    s.ymin = std::min(s.ymin, p.y);
    s.ymax = std::max(s.ymax, p.y);
  }
  s.extentsKnown = true;
}

void FindChartExtents(Chart& chart) {
  if (chart.extentsKnown) return;
  // Relies on the first series having a point, which DrawChart checks. Starting from a real point
  // rather than from zeros keeps 0 out of the range unless the data reach it.
  const ChartPoint& first = chart.series[0].points[0];
  chart.xmin = chart.xmax = first.x;
  chart.ymin = chart.ymax = first.y;
  for (ChartSeries& s : chart.series) {
    // An empty series still has extents of 0 and would stretch a range of 50 to 60 down to 0.
    if (s.points.empty()) continue;
    FindSeriesExtents(s);
    chart.xmin = std::min(chart.xmin, s.xmin);
    chart.xmax = std::max(chart.xmax, s.xmax);
    chart.ymin = std::min(chart.ymin, s.ymin);
    chart.ymax = std::max(chart.ymax, s.ymax);
  }
  chart.extentsKnown = true;
}

// Where the chart's values land on its canvas.
struct ChartFrame {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  float left = 0;    // left margin, pixels
  float bottom = 0;  // bottom margin, pixels
  float height = 0;  // canvas height
  float scaleX = 0;  // pixels per x unit
  float scaleY = 0;
  int32_t labelWidthX = 0;  // the wider of the x extents' labels
  int32_t labelWidthY = 0;
  int32_t labelHeight = 0;

  int32_t Column(float x) const { return RoundPixel(left + scaleX * (x - xmin)); }
  // Image rows grow downwards, so larger values are subtracted: ymin lands bottom pixels above the
  // lower edge.
  int32_t Row(float y) const { return RoundPixel(height - bottom - scaleY * (y - ymin)); }
};

// Not trimmed, unlike the tick labels: 5 is measured as "5.0".
std::string ExtentLabel(float v) {
  return FormatNumber(v, 2, 0, false);
}

ChartFrame LayOut(const Chart& chart) {
  ChartFrame f;
  f.xmin = chart.xmin;
  f.xmax = chart.xmax;
  f.ymin = chart.ymin;
  f.ymax = chart.ymax;
  // A single point, or points that share one x, would otherwise lead to a division by zero.
  const float spanX = f.xmax - f.xmin == 0 ? 1.0f : f.xmax - f.xmin;
  const float spanY = f.ymax - f.ymin == 0 ? 1.0f : f.ymax - f.ymin;
  const int32_t w = chart.image.width();
  const int32_t h = chart.image.height();
  f.labelWidthX = std::max(TextWidth(ExtentLabel(f.xmax)), TextWidth(ExtentLabel(f.xmin)));
  f.labelWidthY = std::max(TextWidth(ExtentLabel(f.ymax)), TextWidth(ExtentLabel(f.ymin)));
  f.labelHeight = TextHeight(ExtentLabel(f.ymin));
  // Room for the widest y label, the 8 pixel tick and 4 pixels at the image's edge.
  f.left = float(f.labelWidthY + 8 + 4);
  f.bottom = float(f.labelHeight + 7);
  f.height = float(h);
  // The right side keeps half a label free, as x labels are centred on their ticks. With w 300,
  // left 40 and labels 30 wide this leaves 300 - 40 - 15 - 10 = 235. The floor of 40 keeps the
  // scale positive on a tiny canvas, where the plot then runs past the edge.
  const float plotWidth = std::max(float(w) - f.left - float(f.labelWidthX / 2) - 10, 40.0f);
  const float plotHeight = std::max(float(h) - f.bottom - 10, 40.0f);
  f.scaleX = plotWidth / spanX;
  f.scaleY = plotHeight / spanY;
  return f;
}

void DrawLine(QPainter& painter, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
              int32_t width = 1) {
  // a thin line takes both end pixels; a wide one must not grow past its ends
  painter.setPen(
      QPen(ToQColor(colour), width, Qt::SolidLine, width > 1 ? Qt::FlatCap : Qt::SquareCap));
  painter.drawLine(x1, y1, x2, y2);
}

void DrawText(QPainter& painter, QRect box, int flags, std::string_view text) {
  painter.setPen(Qt::black);
  painter.drawText(box, flags, ToQString(text));
}

const uint32_t kBlack = Rgb(0, 0, 0);
const uint32_t kZeroLine = Rgb(255, 150, 200);
const uint32_t kGrid = Rgb(220, 220, 255);
const uint32_t kHalfGrid = Rgb(240, 240, 220);

// One mark on the x axis: label, tick and grid line at v; a lighter grid line and a short
// tick at `half` when it lies in the range.
void DrawTickX(QPainter& painter, const ChartFrame& f, float v, float half) {
  const int32_t col = f.Column(v);
  const int32_t base = f.Row(f.ymin);
  const std::string label = FormatNumber(v, 2, 0, true);
  const int32_t w = TextWidth(label);
  DrawText(painter, QRect(col - w / 2, base + 7, w + 2, f.labelHeight),
           Qt::AlignLeft | Qt::AlignTop, label);
  DrawLine(painter, col, base, col, base + 8, kBlack);
  DrawLine(painter, col, f.Row(f.ymin), col, f.Row(f.ymax), kGrid);
  // The half mark lies before its tick and can fall below the range: for a step of 5 and a range
  // from 8 the first tick is 10 and its half, 7.5, is left out.
  if (half >= f.xmin && half <= f.xmax) {
    const int32_t hc = f.Column(half);
    DrawLine(painter, hc, f.Row(f.ymin), hc, f.Row(f.ymax), kHalfGrid);
    DrawLine(painter, hc, base, hc, base + 5, kBlack);
  }
}

void DrawTickY(QPainter& painter, const ChartFrame& f, float v, float half) {
  const int32_t row = f.Row(v);
  const int32_t edge = f.Column(f.xmin);
  const std::string label = FormatNumber(v, 2, 0, true);
  DrawText(
      painter,
      QRect(edge - f.labelWidthY - 8, row - f.labelHeight / 2, TextWidth(label) + 2, f.labelHeight),
      Qt::AlignLeft | Qt::AlignVCenter, label);
  DrawLine(painter, edge, row, edge - 8, row, kBlack);
  DrawLine(painter, f.Column(f.xmin), row, f.Column(f.xmax), row, kGrid);
  if (half >= f.ymin && half <= f.ymax) {
    const int32_t hr = f.Row(half);
    DrawLine(painter, f.Column(f.xmin), hr, f.Column(f.xmax), hr, kHalfGrid);
    DrawLine(painter, edge, hr, edge - 5, hr, kBlack);
  }
}

// Ticks from 0 outwards in both directions when 0 is in [low, high], else from the first
// multiple of the step at or above low. `tick(v, half)` draws one.
template <typename Tick>
void WalkTicks(float low, float high, float step, Tick tick) {
  // Written as a negated comparison so that a step that is not a number is refused too.
  if (!(step > 0) || !std::isfinite(low) || !std::isfinite(high)) return;
  // Counted from an integer so that a step below the values' precision still ends the walk;
  // the step comes from the label width, so a canvas holds far fewer ticks than the bound.
  constexpr int32_t kMaxTicks = 1000;
  // 0 itself gets no tick here, since the axis functions mark it with their own label and thicker
  // lines. For -3 to 7 in steps of 2.5 the ticks are 2.5, 5 and then -2.5, with halves at 1.25,
  // 3.75 and -1.25.
  if (low <= 0 && high >= 0) {
    for (int32_t k = 1; k < kMaxTicks && float(k) * step <= high; ++k)
      tick(float(k) * step, (float(k) - 0.5f) * step);
    for (int32_t k = 1; k < kMaxTicks && -float(k) * step >= low; ++k)
      tick(-float(k) * step, -(float(k) - 0.5f) * step);
  } else {
    // For a low end of 12 and a step of 5, ceil(2.4) is 3, so the first tick is at 15 and its half
    // at 12.5.
    const float first = std::ceil(low / step);
    for (int32_t k = 0; k < kMaxTicks && (first + float(k)) * step <= high; ++k)
      tick((first + float(k)) * step, (first + float(k) - 0.5f) * step);
  }
}

void DrawAxisX(QPainter& painter, const ChartFrame& f) {
  // The room one label needs, turned from pixels into x units and rounded up to a round step. A
  // width of 32 at 2 pixels per unit needs 42 / 2 = 21 units, which gives steps of 25.
  const float step = NiceStep(float(f.labelWidthX + 10) / f.scaleX);
  if (f.xmin <= 0 && f.xmax >= 0) {
    const int32_t col = f.Column(0);
    const int32_t base = f.Row(f.ymin);
    const int32_t w = TextWidth("O");
    DrawText(painter, QRect(col - w / 2, base + 7, w + 2, f.labelHeight),
             Qt::AlignLeft | Qt::AlignTop, "O");
    DrawLine(painter, col, base, col, base + 8, kBlack, 3);
    DrawLine(painter, col, f.Row(f.ymin), col, f.Row(f.ymax), kZeroLine, 3);
  }
  WalkTicks(f.xmin, f.xmax, step, [&](float v, float half) { DrawTickX(painter, f, v, half); });
}

void DrawAxisY(QPainter& painter, const ChartFrame& f) {
  // Labels are stacked along this axis, so their height sets the spacing, not their width.
  const float step = NiceStep(float(f.labelHeight + 5) / f.scaleY);
  if (f.ymin <= 0 && f.ymax >= 0) {
    const int32_t row = f.Row(0);
    const int32_t edge = f.Column(f.xmin);
    DrawText(
        painter,
        QRect(edge - f.labelWidthY - 8, row - f.labelHeight / 2, TextWidth("O") + 2, f.labelHeight),
        Qt::AlignLeft | Qt::AlignVCenter, "O");
    DrawLine(painter, edge, row, edge - 8, row, kBlack, 3);
    DrawLine(painter, f.Column(f.xmin), row, f.Column(f.xmax), row, kZeroLine, 3);
  }
  WalkTicks(f.ymin, f.ymax, step, [&](float v, float half) { DrawTickY(painter, f, v, half); });
}

void DrawSeries(QPainter& painter, const ChartFrame& f, const ChartSeries& s) {
  // Adding 1 to i, rather than taking 1 from the unsigned size, keeps an empty series from
  // wrapping round to a huge count.
  for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
    const int32_t x1 = f.Column(s.points[i].x), y1 = f.Row(s.points[i].y);
    DrawLine(painter, x1, y1, f.Column(s.points[i + 1].x), f.Row(s.points[i + 1].y), s.colour);
    painter.fillRect(x1 - 1, y1 - 1, 3, 3, ToQColor(s.colour));
  }
}

void DrawChart(Chart& chart) {
  // FindChartExtents reads the first point of the first series unchecked, so this test must come
  // before it. A chart turned away here keeps the picture it had.
  if (chart.series.empty() || chart.series[0].points.empty() || chart.image.isNull()) return;
  FindChartExtents(chart);
  const bool finite = std::isfinite(chart.xmin) && std::isfinite(chart.xmax) &&
                      std::isfinite(chart.ymin) && std::isfinite(chart.ymax);
  // Cleared before the test below, so a range that is not finite leaves a blank canvas instead of
  // the previous picture.
  chart.image.fill(Qt::white);
  if (!finite) return;  // a point without a value cannot be placed
  const ChartFrame frame = LayOut(chart);
  QPainter painter;
  if (!painter.begin(&chart.image)) return;
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBackground(Qt::white);
  DrawAxisX(painter, frame);
  DrawAxisY(painter, frame);
  for (const ChartSeries& s : chart.series) DrawSeries(painter, frame, s);
  painter.end();
}

}  // namespace

int32_t CreateChart(ChartList& charts, int32_t canvas, int32_t x, int32_t y, int32_t width,
                    int32_t height, int32_t flags) {
  if ((flags & kExistingCanvas) != 0) {
    // Keeps numbers handed out later from meeting this one: with the counter at 3, an existing
    // canvas 7 makes the next new one 8.
    charts.canvasCounter = std::max(charts.canvasCounter, canvas);
  } else {
    canvas = ++charts.canvasCounter;
  }
  Chart chart;
  chart.canvas = canvas;
  chart.x = x;
  chart.y = y;
  // A QImage with a side of 0 is null and could not be painted on, so each side is at least 1.
  chart.image = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  chart.image.fill(Qt::white);
  // Growing the vector can move the charts, so pointers from FindChart must not be kept across
  // this call.
  charts.charts.push_back(std::move(chart));
  return canvas;
}

int32_t AddSeries(ChartList& charts, int32_t canvas, int32_t id, std::string_view name,
                  uint32_t colour) {
  Chart* chart = FindChart(charts, canvas);
  if (!chart) return 0;
  if (id == -1) {
    id = ++charts.seriesCounter;
  } else if (id > charts.seriesCounter) {
    // With the counter at 3, an explicit id of 10 makes the next automatic one 11, so automatic
    // ids do not repeat it.
    charts.seriesCounter = id;
  }
  ChartSeries s;
  s.id = id;
  s.name = std::string(name);
  s.colour = colour;
  chart->series.push_back(std::move(s));
  chart->extentsKnown = false;
  return id;
}

void AddPoint(ChartList& charts, int32_t canvas, int32_t seriesId, float x, float y) {
  Chart* chart = FindChart(charts, canvas);
  if (!chart) return;
  ChartSeries* s = FindSeries(*chart, seriesId);
  if (!s) return;
  s->points.push_back(ChartPoint{x, y});
  // Both flags have to go: the chart's range is rebuilt from the series' ranges, and a series
  // still marked as known would not be measured again.
  s->extentsKnown = false;
  chart->extentsKnown = false;
}

void ClearChart(ChartList& charts, int32_t canvas) {
  Chart* chart = FindChart(charts, canvas);
  if (!chart) return;
  // The counters are left alone, so automatic ids go on from where they were.
  chart->series.clear();
  chart->extentsKnown = false;
}

void DrawCharts(ChartList& charts) {
  for (Chart& chart : charts.charts) DrawChart(chart);
}

Chart* FindChart(ChartList& charts, int32_t canvas) {
  for (Chart& chart : charts.charts)
    if (chart.canvas == canvas) return &chart;
  return nullptr;
}

const Chart* FindChart(const ChartList& charts, int32_t canvas) {
  for (const Chart& chart : charts.charts)
    if (chart.canvas == canvas) return &chart;
  return nullptr;
}

float NiceStep(float x) {
  if (!(x > 0) || !std::isfinite(x)) return 1;
  // p is the power of ten at or below x, which leaves r between 1 and 10. For 0.03, p is 0.01 and
  // r is 3, so the factor 5 gives 0.05; for 60, r is 6, no factor reaches it, and the result is
  // 100.
  const float p = std::pow(10.0f, std::floor(std::log10(x)));
  const float r = x / p;
  for (float factor : {1.0f, 2.0f, 2.5f, 5.0f})
    if (factor >= r) return p * factor;
  return p * 10;
}

std::string FormatNumber(float value, int32_t digits, int32_t minDecimals, bool trim) {
  if (value == 0 || !std::isfinite(value)) return "0";
  const int32_t e = int32_t(std::floor(std::log10(std::fabs(value))));
  int32_t decimals = 0;
  if (e >= 0) {
    // The digits before the point use up the allowance: with 2 digits, 2.5 keeps one decimal and
    // 12 keeps none.
    decimals = digits - int32_t(base::FormatFixed(value, 0).size());
    decimals = std::max({decimals, minDecimals, 0});
  } else {
    // Leading zeros after the point do not count as digits: 0.05 has e = -2, so 2 digits need 2 +
    // 2 - 1 = 3 decimals, giving "0.050", or "0.05" once trimmed.
    decimals = digits - e - 1;
  }
  std::string text = base::FormatFixed(value, decimals);
  // Only decimals may lose zeros; without this test 100 would shrink to "1".
  if (trim && decimals > 0) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text.empty() ? "0" : text;
}

int32_t TextWidth(std::string_view text) {
  return QFontMetrics(QFont()).horizontalAdvance(ToQString(text));
}

// The font's line height, as a text field would need it, whatever the characters.
int32_t TextHeight(std::string_view text) {
  return QFontMetrics(QFont()).height();
}

}  // namespace zelvo::views
