// `zelvo plot` end to end: the reference machine folder, a program file on disk, the PNGs it
// writes read back and looked at pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cmath>
#include <string>

#include "app/cli/Verbs.h"
#include "tests/support/TempDir.h"
#include "tests/views/GuiTest.h"

namespace zelvo::app {
int RunPlotVerb(const Args& args);
}

namespace zelvo::views {
namespace {

using testing::PixelAt;

// The reference machine's field is 300 x 200 mm with the work zero at 0. In a 900 x 700 area
// mode 2 fits the width: 865 pixels for 300 mm, 2.8833 pixels per mm, so the image is
// 880 x round(200 * 2.8833 + 15) = 592 and a point (x, y) mm lands near column 2.8833x + 5,
// row 581.67 - 2.8833y.
class PlotVerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    program = (dir / "square.nc").string();
    testing::WriteFile(program, "%\r\nG0 X100 Y50\r\nG1 F600 X200 Y50\r\nG1 Y150\r\n");
    out = (dir / "plot.png").string();
  }
  int Run(app::Args args) {
    args.insert(args.begin(), program);
    return app::RunPlotVerb(args);
  }
  static bool Near(const QImage& image, int x, int y, uint32_t colour) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (PixelAt(image, x + dx, y + dy) == colour) return true;
    return false;
  }

  testing::TempDir dir;
  std::string program;
  std::string out;
  const std::string machine = testing::ExamplesDir().string() + "/machine";
};

TEST_F(PlotVerbTest, WritesThePlotOfTheProgram) {
  ASSERT_EQ(Run({"--dir", machine, "-o", out}), 0);
  QImage image(QString::fromStdString(out));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 880);
  EXPECT_EQ(image.height(), 592);
  EXPECT_TRUE(Near(image, 437, 437, 0xFFFFFF)) << "the cut along y = 50 mm, at x = 150 mm";
  EXPECT_TRUE(Near(image, 582, 293, 0xFFFFFF)) << "the cut along x = 200 mm, at y = 100 mm";
  EXPECT_EQ(PixelAt(image, 437, 300), 0x000032u) << "field";
}

TEST_F(PlotVerbTest, SegmentMarksThePlotAndWritesItsSpeedChart) {
  ASSERT_EQ(Run({"--dir", machine, "--segment", "2", "--size", "600x450", "-o", out}), 0);
  QImage image(QString::fromStdString(out));
  // 565 pixels for 300 mm: the end of line 2, (200, 50) mm, near (381.7, 287.3)
  EXPECT_TRUE(Near(image, 383, 288, 0xFF0000)) << "end point of the segment";
  QImage chart(QString::fromStdString((dir / "plot-speed.png").string()));
  ASSERT_FALSE(chart.isNull());
  EXPECT_EQ(chart.width(), 180);
  EXPECT_EQ(chart.height(), 120);
  int red = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 180; ++x) red += PixelAt(chart, x, y) == 0xFF0000u;
  EXPECT_GT(red, 50);
}

TEST_F(PlotVerbTest, OptionsChangeTheDrawing) {
  // Without the field the extent is the program box, 0..200 x 0..150 mm (the start point at
  // the work zero included). Mode 2 fits the width: 865 / 200 mm, 648.75 pixels high.
  // Mode 4 fits the height: 665 / 150 mm, 886.67 pixels wide.
  struct Row {
    const char* mode;
    int width, height;
  };
  const Row rows[] = {{"2", 880, 664}, {"4", 902, 680}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    ASSERT_EQ(
        Run({"--dir", machine, "--no-field", "--mode", row.mode, "--colour", "grey", "-o", out}),
        0);
    QImage image(QString::fromStdString(out));
    EXPECT_EQ(image.width(), row.width);
    EXPECT_EQ(image.height(), row.height);
    EXPECT_EQ(PixelAt(image, 10, 10), 0u) << "no field";
  }
}

TEST_F(PlotVerbTest, RefusesBadInputWithItsOwnCode) {
  struct Row {
    app::Args args;
    int code;
    const char* what;
  };
  const Row rows[] = {
      {{"--dir", machine}, 2, "no output"},
      {{"--dir", machine, "--mode", "5", "-o", out}, 2, "mode"},
      {{"--dir", machine, "--colour", "blue", "-o", out}, 2, "colour"},
      {{"--dir", machine, "--size", "900", "-o", out}, 2, "size"},
      {{"--dir", machine, "--size", "900x700x3", "-o", out}, 2, "a third number"},
      {{"--dir", machine, "--size", "900x700px", "-o", out}, 2, "a unit"},
      {{"--dir", machine, "--size", "100000x100000", "-o", out}, 2, "beyond the largest plot"},
      {{"--dir", machine, "--size", "8193x700", "-o", out}, 2, "one pixel too wide"},
      {{"--dir", dir.path().string(), "-o", out}, 3, "no code.cfg"},
      {{"--dir", machine, "--segment", "99", "-o", out}, 6, "no such row"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Run(row.args), row.code);
  }
  program = (dir / "missing.nc").string();
  EXPECT_EQ(Run({"--dir", machine, "-o", out}), 5);
}

// CAM output drawn: round holes come out round. A quarter arc drawn as one straight line would
// make a square of the 7 mm hole, whose side passes 2 mm inside the circle at 45°; the full
// circle of the 3 mm hole would not be drawn at all.
TEST_F(PlotVerbTest, TheHolesOfACamProgramAreRound) {
  program = (testing::FixturesDir() / "cam_holes.nc").string();
  ASSERT_EQ(Run({"--dir", machine, "-o", out}), 0);
  QImage image(QString::fromStdString(out));
  ASSERT_EQ(image.width(), 880);
  const auto column = [](double x) { return static_cast<int>(std::lround(2.8833 * x + 5)); };
  const auto row = [](double y) { return static_cast<int>(std::lround(581.67 - 2.8833 * y)); };
  const auto dark = [&](double x, double y) { return !Near(image, column(x), row(y), 0xFFFFFF); };
  const double d = 7 * std::sqrt(0.5);
  EXPECT_TRUE(Near(image, column(40 + d), row(40 + d), 0xFFFFFF)) << "on the circle at 45°";
  EXPECT_TRUE(dark(40 + 3.5, 40 + 3.5)) << "where the square's side would be";
  EXPECT_TRUE(Near(image, column(140), row(43), 0xFFFFFF)) << "the top of the 3 mm circle";
  EXPECT_TRUE(Near(image, column(137), row(40), 0xFFFFFF)) << "its left";
  EXPECT_TRUE(dark(140, 41.5)) << "inside it";
}

}  // namespace
}  // namespace zelvo::views
