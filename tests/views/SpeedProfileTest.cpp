#include <gtest/gtest.h>

#include <vector>

#include "tests/views/GuiTest.h"
#include "views/SpeedProfile.h"

namespace zelvo::views {
namespace {

using testing::PixelAt;

struct Segment {
  float entrySpeed, feed, accel, length;
  uint8_t brakeFlag;
  float brakeStart, brakeSpeed;
};

// "%" (the start point, carrying the segment), then the end point of the program.
gcode::LineList OneSegment(const Segment& s) {
  gcode::LineList lines(2);
  lines[0].text = "%";
  lines[0].state = gcode::kLineStart;
  lines[0].leadAxis = 1;
  lines[0].entrySpeed = s.entrySpeed;
  lines[0].feed = s.feed;
  lines[0].accel = s.accel;
  lines[0].delta[1] = s.length;
  lines[0].brakeFlag = s.brakeFlag;
  lines[0].brakeStart = s.brakeStart;
  lines[0].brakeSpeed = s.brakeSpeed;
  lines[1].text = "G1 Y1";
  lines[1].state = gcode::kLineLast;
  return lines;
}

std::vector<ChartPoint> Profile(const gcode::LineList& lines, int32_t row) {
  std::vector<ChartPoint> points;
  ProfileIterator it;
  it.currentLine = row;
  while (NextProfilePoint(it, lines)) points.push_back({it.x, it.y});
  EXPECT_EQ(it.step, -1);
  return points;
}

// Worked by hand with q = u / a, r = sqrt(q² ± 2s / a):
//  reaches its feed: 100 -> 500 at 1000/s² takes 0.4 s and 120 steps; the other 880 at 500/s.
//  too short: sqrt(0.01 + 0.1) = 0.331662 s after -q -> 0.231662 s, ending at 331.662/s.
//  brakes at 800 of 1000: 0.4 s up, 680 steps level (1.76 s), then 500 -> 200 in 0.3 s over
//  105 steps, 95 steps at 200/s (0.475 s).
//  brakes without reaching its target: 500 -> 100 over 100 steps, stopping would take 125:
//  sqrt(0.25 - 0.2) = 0.223607 -> 0.276393 s, ending at 223.607/s.
TEST(NextProfilePoint, FollowsTheConstantAccelerationModel) {
  struct Row {
    const char* what;
    Segment segment;
    std::vector<ChartPoint> points;
  };
  const Row rows[] = {
      {"reaches its feed",
       {100, 500, 1000, 1000, 0, 0, 0},
       {{0, 100}, {0.4f, 500}, {2.16f, 500}, {2.16f, 500}}},
      {"too short for its feed",
       {100, 500, 1000, 50, 0, 0, 0},
       {{0, 100}, {0.231662f, 331.662f}, {0.231662f, 331.662f}, {0.231662f, 331.662f}}},
      {"brakes",
       {100, 500, 1000, 1000, 1, 800, 200},
       {{0, 100}, {0.4f, 500}, {1.76f, 500}, {2.06f, 200}, {2.535f, 200}, {2.535f, 200}}},
      {"starts braking at once, short",
       {500, 500, 1000, 100, 1, 0, 100},
       {{0, 500},
        {0, 500},
        {0, 500},
        {0.276393f, 223.607f},
        {0.276393f, 223.607f},
        {0.276393f, 223.607f}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<ChartPoint> points = Profile(OneSegment(row.segment), 1);
    ASSERT_EQ(points.size(), row.points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(points[i].x, row.points[i].x, 1e-4);
      EXPECT_NEAR(points[i].y, row.points[i].y, 1e-2);
    }
  }
}

TEST(NextProfilePoint, NoSegmentGivesNoPoint) {
  gcode::LineList lines(2);
  lines[0].state = gcode::kLineNoMotion;
  lines[1].state = gcode::kLineRead;
  ProfileIterator it;
  EXPECT_FALSE(NextProfilePoint(it, lines));
  EXPECT_EQ(it.step, -1);
  EXPECT_FALSE(NextProfilePoint(it, lines));
}

// Three points in a row along X (lead axis 0, 10 steps per unit); the plot in mode 1 puts
// machine (x, y) at column x + 5, row 105 - y.
class SegmentProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    const char* letters[] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
      settings.channels[k].stepsPerUnit = 10;
      settings.letters[letters[k]] = k + 1;
    }
    settings.workspace.screenPixelsPerMetreX = 3780;
    settings.workspace.screenPixelsPerMetreY = 3780;
    settings.workspace.fieldSizeX = 20;
    settings.workspace.fieldSizeY = 10;
    settings.channels[0].workZero = 20;
    settings.channels[1].workZero = 20;
    lines.resize(5);
    const float xs[] = {0, 60, 60, 120, 120};
    const uint8_t states[] = {gcode::kLineStart, gcode::kLinePlanned, gcode::kLineNoMotion,
                              gcode::kLinePlanned, gcode::kLineLast};
    for (int i = 0; i < 5; ++i) {
      lines[i].state = states[i];
      lines[i].target[0] = xs[i];
      lines[i].target[1] = i == 4 ? 60 : 0;
      lines[i].entrySpeed = 100;
      lines[i].feed = 500;
      lines[i].accel = 1000;
      lines[i].delta[0] = 1000;
    }
    lines[1].entrySpeed = 200;  // the segment from line 1 to line 3
    options.areaWidth = 535;
    options.areaHeight = 535;
    canvas = CreateChart(charts, -1, 5, 297, 180, 120, 0);
    DrawPlot(plot, 1, settings, lines, options, shell);
  }

  config::Settings settings;
  gcode::LineList lines;
  PlotOptions options;
  base::ShellState shell;
  Plot plot;
  ChartList charts;
  int32_t canvas = 0;
};

TEST_F(SegmentProfileTest, ChartsTheSegmentEndingAtTheSelectionAndMarksIt) {
  // Row 2 has no motion: the segment ending at the next point, line 3, is shown (from line 1).
  ASSERT_TRUE(ShowSegmentProfile(charts, canvas, plot, 2, settings, lines));
  const Chart& chart = *FindChart(charts, canvas);
  ASSERT_EQ(chart.series.size(), 2u);
  ASSERT_EQ(chart.series[0].points.size(), 1u);
  EXPECT_EQ(chart.series[0].points[0].x, 0);
  EXPECT_EQ(chart.series[0].points[0].y, 0);
  // 200 -> 500 steps/s: 0.3 s over 105 steps, then 895 steps at 500/s; y in units per minute
  const std::vector<ChartPoint> expected = {{0, 1200}, {0.3f, 3000}, {2.09f, 3000}, {2.09f, 3000}};
  ASSERT_EQ(chart.series[1].points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(chart.series[1].points[i].x, expected[i].x, 1e-4);
    EXPECT_NEAR(chart.series[1].points[i].y, expected[i].y, 0.05);
  }
  // P0 = machine (80, 20) -> (85, 85); P1 = (140, 20) -> (145, 85); P2 = (140, 80) -> (145, 25)
  EXPECT_EQ(PixelAt(plot.image, 147, 86), 0xFF0000u) << "end point";
  EXPECT_EQ(PixelAt(plot.image, 115, 85), 0x6400FFu) << "incoming segment";
  EXPECT_EQ(PixelAt(plot.image, 145, 50), 0x640064u) << "outgoing segment";
  const QImage& drawn = FindChart(charts, canvas)->image;
  int red = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) red += PixelAt(drawn, x, y) == 0xFF0000u;
  EXPECT_GT(red, 100) << "the profile is drawn on the chart";
}

TEST_F(SegmentProfileTest, LastLineHasNoOutgoingSegment) {
  ASSERT_TRUE(ShowSegmentProfile(charts, canvas, plot, 4, settings, lines));
  EXPECT_EQ(FindChart(charts, canvas)->series[1].points.size(), 4u);
  EXPECT_EQ(PixelAt(plot.image, 147, 26), 0xFF0000u) << "end point, machine (140, 80)";
  EXPECT_EQ(PixelAt(plot.image, 145, 50), 0x6400FFu) << "incoming segment from (140, 20)";
  int outgoing = 0;
  for (int y = 0; y < plot.image.height(); ++y)
    for (int x = 0; x < plot.image.width(); ++x) outgoing += PixelAt(plot.image, x, y) == 0x640064u;
  EXPECT_EQ(outgoing, 0);
}

TEST_F(SegmentProfileTest, RowsOutsideTheListShowNothing) {
  const QImage before = plot.image.copy();
  for (int32_t row : {-1, 5, 100}) {
    SCOPED_TRACE(row);
    EXPECT_FALSE(ShowSegmentProfile(charts, canvas, plot, row, settings, lines));
  }
  EXPECT_EQ(plot.image, before);
  EXPECT_TRUE(FindChart(charts, canvas)->series.empty());
}

}  // namespace
}  // namespace zelvo::views
