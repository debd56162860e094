/*
 * Checks charts from the numbers on their axes to the finished pixels. Tables cover the pure
 * functions for grid steps and labels; the other tests fill a ChartList, call DrawCharts and read
 * the chart's image. Those that draw create the GUI application first, because labels need fonts.
 * Label sizes vary with the font, so expected positions are computed from measured text and labels
 * are only counted as dark pixels.
 */
#include <gtest/gtest.h>

#include "tests/views/GuiTest.h"
#include "views/Chart.h"
#include "views/Plot.h"

namespace zelvo::views {
namespace {

using testing::PixelAt;

TEST(NiceStep, TakesTheFirstRoundFactorThatCovers) {
  struct Row {
    float x;
    float step;
  };
  // The expected steps are 1, 2, 2.5 or 5 times a power of ten, the first that is not below x: 130
  // goes to 200 and 7 to 10, while 25 is kept as it is. Zero has no power of ten and gives 1.
  const Row rows[] = {{0.37f, 0.5f}, {25, 25},     {130, 200},      {0, 1},      {1, 1},
                      {7, 10},       {0.2f, 0.2f}, {0.011f, 0.02f}, {3100, 5000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    EXPECT_FLOAT_EQ(NiceStep(row.x), row.step);
  }
}

TEST(FormatNumber, DecimalsFollowTheDigitsBeforeThePoint) {
  struct Row {
    float v;
    int32_t digits, minDecimals;
    bool trim;
    const char* text;
  };
  // Small values gain decimals until their digits show: 0.037 with two digits needs three
  // decimals. minDecimals forces zeros, as in "150.0", and trim drops them again, so 2 with two
  // forced decimals is "2". -2.5 with three digits prints like 2.5 with two.
  const Row rows[] = {
      {0.25f, 2, 0, false, "0.25"},   {2.5f, 2, 0, false, "2.5"},  {150, 2, 0, false, "150"},
      {0, 2, 0, false, "0"},          {3, 2, 0, false, "3.0"},     {3, 2, 0, true, "3"},
      {0.037f, 2, 0, false, "0.037"}, {0.5f, 2, 0, true, "0.5"},   {2, 3, 2, true, "2"},
      {2, 3, 2, false, "2.00"},       {150, 2, 1, false, "150.0"}, {-2.5f, 3, 0, false, "-2.5"},
      {1.2f, 2, 0, true, "1.2"},      {0.1f, 2, 0, true, "0.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FormatNumber(row.v, row.digits, row.minDecimals, row.trim), row.text);
  }
}

TEST(Chart, SeriesIdsComeFromOneCounter) {
  ChartList charts;
  const int32_t a = CreateChart(charts, -1, 5, 297, 180, 120, 0);
  const int32_t b = CreateChart(charts, 42, 0, 0, 50, 50, kExistingCanvas);
  EXPECT_NE(a, b);
  EXPECT_EQ(b, 42);
  EXPECT_EQ(AddSeries(charts, a, -1, "a", 0), 1);
  EXPECT_EQ(AddSeries(charts, b, -1, "b", 0), 2);
  // An id given by the caller also moves the counter on: after 7 the next automatic id is 8, and
  // the 3 taken in between does not set it back.
  EXPECT_EQ(AddSeries(charts, a, 7, "c", 0), 7);
  EXPECT_EQ(AddSeries(charts, a, 3, "d", 0), 3) << "a smaller id is taken as given";
  EXPECT_EQ(AddSeries(charts, a, -1, "e", 0), 8);
  EXPECT_EQ(AddSeries(charts, 999, -1, "none", 0), 0) << "unknown chart";
  AddPoint(charts, a, 7, 1, 2);
  AddPoint(charts, a, 99, 1, 2);  // unknown series: ignored
  AddPoint(charts, 999, 7, 1, 2);
  const Chart* chart = FindChart(charts, a);
  ASSERT_NE(chart, nullptr);
  // Chart a holds the ids 1, 7, 3 and 8 in the order they were added, so series[1] is 7, the one
  // that got the point.
  EXPECT_EQ(chart->series.size(), 4u);
  EXPECT_EQ(chart->series[1].points.size(), 1u);
  ClearChart(charts, a);
  EXPECT_TRUE(FindChart(charts, a)->series.empty());
  EXPECT_EQ(FindChart(charts, b)->series.size(), 1u);
}

// The frame is laid out from the label sizes: left margin = the wider y label + 12, bottom
// margin = label height + 7, 10 pixels free at the top and wX / 2 + 10 on the right.
TEST(Chart, PlacesPointsInsideTheMarginsOnWhite) {
  testing::EnsureGuiApplication();
  ChartList charts;
  const int32_t canvas = CreateChart(charts, -1, 5, 297, 180, 120, 0);
  const int32_t s = AddSeries(charts, canvas, -1, "График", Rgb(255, 0, 0));
  for (ChartPoint p : {ChartPoint{0, 0}, ChartPoint{1, 50}, ChartPoint{2, 50}})
    AddPoint(charts, canvas, s, p.x, p.y);
  DrawCharts(charts);
  const QImage& image = FindChart(charts, canvas)->image;
  // Both labels are measured because the wider one sets the margin, and which one that is depends
  // on the font.
  const int wY = std::max(TextWidth("50"), TextWidth("0"));
  const int wX = std::max(TextWidth("2.0"), TextWidth("0"));
  const int left = wY + 12;
  const int bottomRow = 120 - (TextHeight("0") + 7);
  const int right = 180 - wX / 2 - 10;
  EXPECT_EQ(PixelAt(image, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(image, left, bottomRow), 0xFF0000u) << "first point, (xmin, ymin)";
  EXPECT_EQ(PixelAt(image, right, 10), 0xFF0000u) << "last point, (xmax, ymax)";
  EXPECT_EQ(PixelAt(image, (left + right) / 2, 10), 0xFF0000u) << "the level part";
  EXPECT_EQ(PixelAt(image, right + 2, 10), 0xFFFFFFu) << "nothing drawn past the last point";
  // Row 11 is read because the red line leaves the left edge at the bottom and so does not cover
  // the zero line here.
  EXPECT_EQ(PixelAt(image, left - 1, 11), 0xFF96C8u) << "zero line of x, three pixels wide";
  EXPECT_EQ(PixelAt(image, left + 1, 11), 0xFF96C8u);
  int blackBelow = 0;
  for (int y = bottomRow + 7; y < 120; ++y)
    for (int x = left; x < 180; ++x) blackBelow += PixelAt(image, x, y) == 0;
  EXPECT_GT(blackBelow, 20) << "x labels under the frame";
}

TEST(Chart, RangeWithoutZeroHasGridButNoZeroLine) {
  testing::EnsureGuiApplication();
  ChartList charts;
  const int32_t canvas = CreateChart(charts, -1, 0, 0, 180, 120, 0);
  const int32_t s = AddSeries(charts, canvas, -1, "far", Rgb(0, 0, 255));
  // Neither 1000000..1000010 nor 100..200 contains zero, so no zero line may appear on either
  // axis.
  AddPoint(charts, canvas, s, 1000000, 100);
  AddPoint(charts, canvas, s, 1000010, 200);
  DrawCharts(charts);
  const QImage& image = FindChart(charts, canvas)->image;
  int pink = 0, grid = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      pink += PixelAt(image, x, y) == 0xFF96C8u;
      grid += PixelAt(image, x, y) == 0xDCDCFFu;
    }
  EXPECT_EQ(pink, 0);
  EXPECT_GT(grid, 50);
}

TEST(Chart, SkipsAChartWhoseFirstSeriesIsEmpty) {
  testing::EnsureGuiApplication();
  ChartList charts;
  const int32_t canvas = CreateChart(charts, -1, 0, 0, 60, 60, 0);
  AddSeries(charts, canvas, -1, "empty", Rgb(255, 0, 0));
  const int32_t s = AddSeries(charts, canvas, -1, "full", Rgb(255, 0, 0));
  AddPoint(charts, canvas, s, 0, 0);
  AddPoint(charts, canvas, s, 1, 1);
  QImage& image = FindChart(charts, canvas)->image;
  // Green is a colour the chart does not use. Finding it after DrawCharts shows that the image was
  // not even cleared, although the second series has points.
  image.fill(Qt::green);
  DrawCharts(charts);
  EXPECT_EQ(PixelAt(image, 30, 30), 0x00FF00u);
}

}  // namespace
}  // namespace zelvo::views
