/*
 * Checks the tool path plot by drawing small programs and reading single pixels. The fixture
 * supplies the settings, the program lines and the shell state; Draw renders them into plot.image,
 * and the later classes then put the tool marker or the playback marks on that image. The expected
 * pixels follow from the mapping described at the fixture, mostly in mode 1, where one step is one
 * pixel. PlotState and the count of shown calls tell whether a call changed the picture or left it
 * alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/views/GuiTest.h"
#include "views/Plot.h"

namespace zelvo::views {
namespace {

using testing::PixelAt;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kFieldFill = 0x000032;
constexpr uint32_t kGreen = 0x00CC00;

// Targets are steps from the work zero unless a test sets flags. Fields not set here keep their
// defaults, so a test that needs speeds or braking fills them in afterwards.
gcode::ProgramLine Line(uint8_t state, float x, float y, float z = 0, std::string text = "G1") {
  gcode::ProgramLine line;
  line.text = std::move(text);
  line.state = state;
  line.target[0] = x;
  line.target[1] = y;
  line.target[2] = z;
  return line;
}

// X, Y, Z on channels 0..2 at 10 steps per unit, a 20 x 10 unit field, the work zero at
// (50, 20) steps and a program box of 0..60 x 0..40 steps around it. In mode 1 a point at
// machine steps (x, y) lands on column x + 5, row 105 - y.
class PlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    const char* letters[] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
      settings.channels[k].axisLetter = letters[k];
      settings.channels[k].stepsPerUnit = 10;
      // The map holds channel numbers counted from one: X on channel 0 is stored as 1.
      settings.letters[letters[k]] = k + 1;
    }
    // Equal densities across and down keep the fitted modes free of distortion; the proportions
    // test changes them.
    settings.workspace.screenPixelsPerMetreX = 3780;
    settings.workspace.screenPixelsPerMetreY = 3780;
    settings.workspace.fieldSizeX = 20;
    settings.workspace.fieldSizeY = 10;
    settings.machine.feedTimeFactor = 60;
    SetBox(0, 60, 0, 40, -50, 0);
    settings.channels[0].workZero = 50;
    settings.channels[1].workZero = 20;
    // Of these 535 pixels the fitted modes use 500 for the drawing, and the image adds 15 for its
    // margins, hence the widths of 515 below.
    options.areaWidth = 535;
    options.areaHeight = 535;
    plot.shown = [this](int32_t, int32_t) { ++shownCount; };
  }

  // The limits are steps relative to the work zero: 0..60 in X with the zero at 50 covers machine
  // steps 50..110. Setting all six to zero stands for no program.
  void SetBox(float x0, float x1, float y0, float y1, float z0, float z1) {
    settings.channels[0].programMin = x0;
    settings.channels[0].programMax = x1;
    settings.channels[1].programMin = y0;
    settings.channels[1].programMax = y1;
    settings.channels[2].programMin = z0;
    settings.channels[2].programMax = z1;
  }

  // A closed square drawn by four moves, the last one ending the program.
  void LoadSquare() {
    // The start line draws nothing; the path begins at the work zero and the first planned line is
    // the first move.
    lines = {Line(gcode::kLineStart, 0, 0, 0, "%"), Line(gcode::kLinePlanned, 60, 0),
             Line(gcode::kLinePlanned, 60, 40), Line(gcode::kLinePlanned, 0, 40),
             Line(gcode::kLineLast, 0, 0)};
  }

  void Draw(int32_t mode) { DrawPlot(plot, mode, settings, lines, options, shell); }

  config::Settings settings;
  gcode::LineList lines;
  PlotOptions options;
  base::ShellState shell;
  Plot plot;
  std::atomic<int> shownCount{0};  // the monitor thread of a test reports too
};

TEST_F(PlotTest, DrawsFieldBoxAndBaseWhereTheTransformPutsThem) {
  Draw(1);
  const QImage& image = plot.image;
  // The field is 20 x 10 units at 10 steps each, so 200 x 100 pixels, plus 15 for the margins.
  ASSERT_EQ(image.width(), 215);
  ASSERT_EQ(image.height(), 115);
  // 2 means drawn without a tool marker; the marker tests expect 3 once the marker is on the
  // image.
  EXPECT_EQ(shell.PlotState.load(), 2);
  EXPECT_EQ(shownCount.load(), 1);
  struct Row {
    int x, y;
    uint32_t colour;
    const char* what;
  };
  // The program box spans columns 55..115 and rows 45..85. Its green outline keeps a distance from
  // that, so the rows check pixels on the outline as well as the gap or the field next to it.
  const Row rows[] = {
      {5, 30, kBlue, "field outline, left"},
      {204, 30, kBlue, "field outline, right"},
      {100, 5, kBlue, "field outline, top"},
      {150, 104, kBlue, "field outline, bottom"},
      {4, 30, kBlue, "outer outline, left"},
      {205, 30, kBlue, "outer outline, right"},
      {100, 4, kBlue, "outer outline, top"},
      {150, 105, kBlue, "outer outline, bottom"},
      {3, 30, 0, "outside the field"},
      {206, 30, 0, "outside the field, right"},
      {150, 20, kFieldFill, "field inside"},
      {6, 6, kFieldFill, "field corner inside"},
      {100, 42, kGreen, "box, 3 outside, top"},
      {100, 41, kGreen, "box, 4 outside, top"},
      {117, 60, kGreen, "box, 3 outside, right"},
      {118, 60, kGreen, "box, 4 outside, right"},
      {100, 43, kFieldFill, "box, 2 outside"},
      {119, 60, kFieldFill, "box, 5 outside"},
      {52, 60, kGreen, "box, left"},
      {100, 88, kGreen, "box, bottom"},
      {55, 85, kWhite, "base centre"},
      {63, 85, kWhite, "base, 8 right"},
      {55, 76, kWhite, "base, 9 up"},
      {67, 85, kFieldFill, "base, 12 right"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PixelAt(image, row.x, row.y), row.colour);
  }
  const PlotTransform t = CopyPlotTransform(plot);
  EXPECT_EQ(t.scaleX, 1.0f);
  EXPECT_EQ(t.imageWidth, 200.0f);
  EXPECT_EQ(t.imageHeight, 100.0f);
  // The depth range of 50 steps is stretched to 0..100: depth = (z + 50) * 2, so z = -25 gives 50.
  EXPECT_EQ(t.depthScale, 2.0f);
  EXPECT_EQ(t.offsetZ, 50.0f);
  EXPECT_EQ(t.axisA, -1);
}

TEST_F(PlotTest, ClosedSquareShowsAllFourEdges) {
  LoadSquare();
  Draw(1);
  // corners at machine (50, 20), (110, 20), (110, 60), (50, 60): columns 55 / 115, rows 85 / 45
  struct Row {
    int x, y;
    const char* edge;
  };
  const Row rows[] = {
      {90, 85, "bottom"}, {115, 65, "right"}, {90, 45, "top"}, {55, 60, "left, the last move"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.edge);
    EXPECT_EQ(PixelAt(plot.image, row.x, row.y), kWhite);
    // The pixel below a horizontal edge and the one right of a vertical edge must be plain field,
    // as (90, 86) beside (90, 85), so that a path drawn too thick on that side fails.
    EXPECT_EQ(PixelAt(plot.image, row.x + (row.y == 85 || row.y == 45 ? 0 : 1),
                      row.y + (row.y == 85 || row.y == 45 ? 1 : 0)),
              kFieldFill);
  }
}

TEST_F(PlotTest, WalkSkipsLinesWithoutMotionAndStopsAtTheLastPoint) {
  // The pixels checked are midpoints of moves. Drawing the line without motion would run from (55,
  // 85) to (115, 45) through (85, 65); drawing the one after the last point would run along row 45
  // through (85, 45).
  lines = {Line(gcode::kLineStart, 0, 0, 0, "%"), Line(gcode::kLineNoMotion, 60, 40),
           Line(gcode::kLinePlanned, 60, 0), Line(gcode::kLineLast, 60, 40),
           Line(gcode::kLinePlanned, 0, 40)};
  Draw(1);
  EXPECT_EQ(PixelAt(plot.image, 85, 65), kFieldFill) << "a line without motion drew a diagonal";
  EXPECT_EQ(PixelAt(plot.image, 115, 65), kWhite) << "the move to the last point is drawn";
  EXPECT_EQ(PixelAt(plot.image, 85, 45), kFieldFill) << "a line after the last point was drawn";
}

TEST_F(PlotTest, MachineCoordinateLinesTakeNoWorkZero) {
  lines = {Line(gcode::kLineStart, 0, 0, 0, "%"), Line(gcode::kLinePlanned, 100, 20),
           Line(gcode::kLineLast, 150, 80)};
  // With the work zero added, this target would be machine (200, 100), and the move would leave
  // column 155 at once instead of running up it past row 45.
  lines[2].flags = 1;  // (150, 80) are machine steps
  Draw(1);
  EXPECT_EQ(PixelAt(plot.image, 105, 75), kWhite) << "from the base (55, 85) to machine (150, 40)";
  EXPECT_EQ(PixelAt(plot.image, 155, 45), kWhite) << "on to the G53 target, machine (150, 80)";
}

TEST_F(PlotTest, GreyAndDepthColoursFollowTheProgramsZRange) {
  // Z from -50 (lowest) to 0 (highest): depthScale 2, offsetZ 50.
  lines = {Line(gcode::kLineStart, 0, 0, 0, "%"), Line(gcode::kLinePlanned, 60, 0, -50),
           Line(gcode::kLinePlanned, 60, 40, -25), Line(gcode::kLineLast, 0, 40, 0)};
  struct Row {
    PathColour colour;
    uint32_t bottom, right, top;
  };
  // A whole move takes the colour of its end point. The three moves end at Z -50, -25 and 0, which
  // are depths 0, 50 and 100; grey is 150 plus the depth.
  const Row rows[] = {
      {PathColour::Grey, 0x969696, 0xC8C8C8, 0xFAFAFA},   // 150, 200, 250
      {PathColour::Depth, 0x000096, 0xFFFF00, 0xFC0000},  // DepthColour 0, 50, 100 as 0xRRGGBB
      {PathColour::White, kWhite, kWhite, kWhite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.colour));
    options.colour = row.colour;
    Draw(1);
    EXPECT_EQ(PixelAt(plot.image, 90, 85), row.bottom);
    EXPECT_EQ(PixelAt(plot.image, 115, 65), row.right);
    EXPECT_EQ(PixelAt(plot.image, 90, 45), row.top);
  }
}

TEST_F(PlotTest, FlatProgramIsGreyAtTheBottomOfTheScale) {
  // Lowest and highest Z are equal, so there is no range to divide by. The move must get the
  // colour of depth 0, grey 150 or 0x96.
  SetBox(0, 60, 0, 40, 0, 0);
  lines = {Line(gcode::kLineStart, 0, 0, 0, "%"), Line(gcode::kLineLast, 60, 0, 0)};
  options.colour = PathColour::Grey;
  Draw(1);
  EXPECT_EQ(PixelAt(plot.image, 90, 85), 0x969696u);
  options.colour = PathColour::Depth;
  Draw(1);
  EXPECT_EQ(PixelAt(plot.image, 90, 85), 0x000096u) << "DepthColour(0) = (0, 0, 150)";
}

TEST(DepthColour, MatchesTheTable) {
  struct Row {
    int32_t v;
    uint32_t r, g, b;
  };
  // From 60 on only red is left and climbs by 2.55 a step: 150 at 60, 201 at 80, 252 at 100. Below
  // that the rows sample the blends between blue, green and yellow.
  const Row rows[] = {{0, 0, 0, 150},    {10, 23, 0, 170},  {20, 48, 85, 227}, {25, 61, 170, 255},
                      {30, 74, 255, 0},  {40, 227, 128, 0}, {45, 255, 191, 0}, {50, 255, 255, 0},
                      {55, 255, 128, 0}, {60, 150, 0, 0},   {80, 201, 0, 0},   {100, 252, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.v);
    const uint32_t c = DepthColour(row.v);
    EXPECT_EQ(RedOf(c), row.r);
    EXPECT_EQ(GreenOf(c), row.g);
    EXPECT_EQ(BlueOf(c), row.b);
    EXPECT_EQ(c >> 24, 0u) << "alpha stays 0";
  }
}

TEST_F(PlotTest, FittedModesFitWidthOrHeight) {
  // Without the field the program box alone sets the extent, so the image size shows the scale
  // directly.
  options.field = false;
  // W = H = 500 pixels to fit into; spans in steps.
  struct Row {
    int32_t mode;
    float spanX, spanY;
    int width, height;
    const char* what;
  };
  // For 1000 x 100 steps mode 2 takes the smaller of 500 / 1000 and 500 / 100, giving 500 x 50
  // pixels plus 15 each way. Modes 3 and 4 look at one side only: 100 steps across 500 pixels is a
  // scale of 5, which makes the other side 5000.
  const Row rows[] = {
      {2, 1000, 100, 515, 65, "wide, flat: fits the width"},
      {2, 100, 1000, 65, 515, "tall: fits the height"},
      {3, 100, 1000, 515, 5015, "fit width even when tall"},
      {4, 1000, 100, 5015, 515, "fit height even when wide"},
      {1, 100, 50, 115, 65, "one pixel per step"},
      {7, 100, 50, 115, 65, "another mode scales like 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetBox(0, row.spanX, 0, row.spanY, 0, 0);
    Draw(row.mode);
    EXPECT_EQ(plot.image.width(), row.width);
    EXPECT_EQ(plot.image.height(), row.height);
    EXPECT_EQ(plot.lastPlotMode, row.mode);
  }
  Draw(-1);
  EXPECT_EQ(plot.lastPlotMode, 7) << "-1 redraws with the last mode and keeps it";
  EXPECT_EQ(plot.image.width(), 115);
}

TEST_F(PlotTest, FittedModesKeepRealProportions) {
  options.field = false;
  struct Row {
    float pxX, pxY, spuX, spuY, spanX, spanY;
    int width, height;
    const char* what;
  };
  // Sizes are compared as real lengths. In the first row 500 steps are 50 units each way; they
  // fill 500 pixels across but only 250 down, where a metre has half as many pixels, and the
  // margins make that 515 x 265.
  const Row rows[] = {
      // pixels twice as dense across: a square box is half as high as it is wide
      {2000, 1000, 10, 10, 500, 500, 515, 265, "screen pixels not square"},
      // 10 units by 10 units at 10 and 20 steps per unit stay a square
      {3780, 3780, 10, 20, 100, 200, 515, 515, "axes with different steps per unit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    settings.workspace.screenPixelsPerMetreX = row.pxX;
    settings.workspace.screenPixelsPerMetreY = row.pxY;
    settings.channels[0].stepsPerUnit = row.spuX;
    settings.channels[1].stepsPerUnit = row.spuY;
    SetBox(0, row.spanX, 0, row.spanY, 0, 0);
    Draw(2);
    EXPECT_EQ(plot.image.width(), row.width);
    EXPECT_EQ(plot.image.height(), row.height);
  }
}

TEST_F(PlotTest, ProgramBelowZeroWidensTheExtentAndShiftsTheField) {
  settings.channels[0].workZero = 0;
  settings.channels[1].workZero = 0;
  SetBox(-30, 60, -10, 40, 0, 0);
  Draw(1);
  // The extent joins field and program: X runs from -30 to 200, which is 230 steps, and Y from -10
  // to 100, which is 110.
  EXPECT_EQ(plot.image.width(), 230 + 15);
  EXPECT_EQ(plot.image.height(), 110 + 15);
  const PlotTransform t = CopyPlotTransform(plot);
  // The offsets are the distances from the lowest program step up to zero; adding them keeps pixel
  // positions from going negative.
  EXPECT_EQ(t.offsetX, 30.0f);
  EXPECT_EQ(t.offsetY, 10.0f);
  // the field's left edge lies offsetX steps right of the extent's: column 35; its top row 5
  EXPECT_EQ(PixelAt(plot.image, 35, 50), kBlue);
  EXPECT_EQ(PixelAt(plot.image, 34, 50), kBlue);
  EXPECT_EQ(PixelAt(plot.image, 33, 50), 0u);
  EXPECT_EQ(PixelAt(plot.image, 100, 5), kBlue);
}

TEST_F(PlotTest, NoFieldAndNoProgramLeavesThePreviousImage) {
  SetBox(0, 0, 0, 0, 0, 0);
  Draw(2);
  ASSERT_FALSE(plot.image.isNull()) << "with the field on, an empty program still shows the field";
  EXPECT_EQ(PixelAt(plot.image, plot.image.width() / 2, plot.image.height() / 2), kFieldFill);
  const QImage before = plot.image.copy();
  const PlotTransform t = CopyPlotTransform(plot);
  options.field = false;
  // Set to 3 beforehand so that the 2 found below shows the call resets the state even when it has
  // no new image to draw.
  shell.PlotState = 3;
  Draw(2);
  EXPECT_EQ(plot.image, before);
  // The transform must stay along with the image, because positions are still mapped onto the old
  // picture.
  EXPECT_EQ(CopyPlotTransform(plot).scaleX, t.scaleX);
  EXPECT_EQ(shell.PlotState.load(), 2);
  EXPECT_EQ(shownCount.load(), 1) << "nothing new to show";
}

TEST_F(PlotTest, MissingAxisDrawsNothing) {
  // The plot looks up Z even for a flat view. Without it the call ends before it touches the
  // image, the state or the callback.
  settings.letters.erase("Z");
  Draw(2);
  EXPECT_TRUE(plot.image.isNull());
  EXPECT_EQ(shell.PlotState.load(), 0);
  EXPECT_EQ(shownCount.load(), 0);
}

TEST_F(PlotTest, DrawingIsCappedAt32000Pixels) {
  // 300 units at 200 steps per unit need 60000 pixels in mode 1.
  settings.channels[0].stepsPerUnit = 200;
  settings.channels[1].stepsPerUnit = 20;
  settings.workspace.fieldSizeX = 300;
  settings.workspace.fieldSizeY = 10;
  settings.channels[0].workZero = 0;
  settings.channels[1].workZero = 0;
  // The move ends at step 59000, well past the 32000 columns kept, so drawing has to cope with a
  // target outside the image.
  lines = {Line(gcode::kLineStart, 0, 0, 0, "%"), Line(gcode::kLineLast, 59000, 100)};
  Draw(1);
  EXPECT_EQ(plot.image.width(), 32015);
  EXPECT_EQ(plot.image.height(), 215);
  EXPECT_EQ(CopyPlotTransform(plot).imageWidth, 32000.0f);
  EXPECT_EQ(CopyPlotTransform(plot).scaleX, 1.0f) << "the cap does not change the scale";
  EXPECT_EQ(PixelAt(plot.image, 32005, 5), kBlue)
      << "the field's top edge runs on to the image's end";
}

// The marker: 20 x 20 pixels saved from under it, a white disc of radius 5, a red ring of 7 and
// a blue cross. Tool at machine (100, 50) -> centre (105, 55).
class MarkerTest : public PlotTest {
 protected:
  // Plays one round of the controller monitor: the machine position in steps goes in, and the
  // marker, the shown position and any requested redraw are handled.
  void Poll(int32_t x, int32_t y) {
    ControllerPosition c;
    c.axisCount = 3;
    c.position = {x, y, 0};
    UpdateToolMarker(plot, c, settings, lines, options, shell);
  }
  static int CountColour(const QImage& image, QRect area, uint32_t colour) {
    int n = 0;
    // bottom() and right() of a QRect are its last row and column, so the loops include them; a 20
    // x 20 area gives 400 pixels.
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += PixelAt(image, x, y) == colour;
    return n;
  }
};

TEST_F(MarkerTest, AppearsFromTheSecondPollAndErasesCleanly) {
  LoadSquare();
  Draw(1);
  const QImage fresh = plot.image.copy();
  Poll(100, 50);
  EXPECT_EQ(plot.image, fresh) << "the first poll only saves the patch";
  EXPECT_EQ(shell.PlotState.load(), 2);
  EXPECT_EQ(LoadShownPosition(settings.channels[0]), 100);
  EXPECT_EQ(LoadShownPosition(settings.channels[1]), 50);

  Poll(100, 50);
  EXPECT_EQ(shell.PlotState.load(), 3);
  // (107, 57) lies within the disc but off the cross, whose arms run along column 105 and row 55.
  // The two arm pixels below are 6 from the centre, just outside the disc.
  EXPECT_EQ(PixelAt(plot.image, 107, 57), kWhite) << "disc";
  EXPECT_EQ(PixelAt(plot.image, 99, 55), 0x0A94C6u) << "cross, horizontal";
  EXPECT_EQ(PixelAt(plot.image, 105, 61), 0x0A94C6u) << "cross, vertical";
  EXPECT_GT(CountColour(plot.image, QRect(95, 45, 20, 20), 0xFF0000), 20) << "ring";
  EXPECT_EQ(plot.image.copy(0, 0, 95, 115), fresh.copy(0, 0, 95, 115))
      << "nothing outside the patch";

  // The new centre is column 145, so its patch starts at column 135 and does not overlap the old
  // one, which ends at 114.
  Poll(140, 50);  // the tool moved on: the old place is restored pixel for pixel
  EXPECT_EQ(plot.image.copy(95, 45, 20, 20), fresh.copy(95, 45, 20, 20));
  EXPECT_EQ(PixelAt(plot.image, 139, 55), 0x0A94C6u) << "marker at its new place";
}

TEST_F(MarkerTest, StopsRefreshingFivePollsAfterTheToolStops) {
  Draw(1);
  Poll(100, 50);
  Poll(120, 50);  // marker drawn, tool moving
  // Resetting the count here leaves out the moving polls. Of the eight polls that follow at the
  // same place, four still report a change and the rest are silent.
  shownCount = 0;
  for (int i = 0; i < 8; ++i) Poll(120, 50);
  EXPECT_EQ(shownCount.load(), 4) << "four more refreshes after the tool stopped, then none";

  Draw(1);  // a fresh image gets its marker at the first poll
  const QImage fresh = plot.image.copy();
  shownCount = 0;
  // The tool has not moved and its refreshes had run out, yet the new image lacks the marker, so
  // this poll must draw it without waiting for a second one.
  Poll(120, 50);
  EXPECT_EQ(shownCount.load(), 1);
  EXPECT_EQ(shell.PlotState.load(), 3);
  EXPECT_EQ(PixelAt(plot.image, 119, 55), 0x0A94C6u);
  EXPECT_EQ(plot.image.copy(0, 0, 110, 115), fresh.copy(0, 0, 110, 115));
}

TEST_F(MarkerTest, DrawToolMarkerLeavesTheIdleCountToTheCaller) {
  // The controller monitor has already copied the position into shownPosition, so the plot's
  // own movement test sees no move; the marker must follow all the same.
  Draw(1);
  const QImage fresh = plot.image.copy();
  ControllerPosition c;
  c.axisCount = 3;
  // Nine positions are more than the refreshes a resting tool gets, so a marker that relied on the
  // movement test would stop before reaching 180.
  for (int32_t x = 100; x <= 180; x += 10) {
    c.position = {x, 50, 0};
    // Stored before the marker is drawn, as the monitor does it, so that the shown position
    // already equals the new one.
    StoreShownPosition(settings.channels[0], x);
    DrawToolMarker(plot, c, shell);
  }
  EXPECT_EQ(PixelAt(plot.image, 179, 55), 0x0A94C6u) << "the marker reached the last position";
  EXPECT_EQ(plot.image.copy(95, 45, 20, 20), fresh.copy(95, 45, 20, 20)) << "and left no trail";
}

TEST_F(MarkerTest, NothingBeforeTheFirstRedraw) {
  Poll(100, 50);
  Poll(100, 50);
  EXPECT_TRUE(plot.image.isNull());
  EXPECT_EQ(shownCount.load(), 0);
  // Taking over the position does not depend on an image, so the shown coordinates are right
  // before anything is plotted.
  EXPECT_EQ(LoadShownPosition(settings.channels[0]), 100) << "the position is still taken over";
}

TEST_F(MarkerTest, ServesARequestedRedraw) {
  Draw(1);
  settings.channels[0].workZero = 150;  // the base moved from column 55 to 155
  shell.PlotRedrawRequested = 1;
  // The poll itself does the redraw and clears the request. Machine (0, 0) puts the tool at column
  // 5, row 105, away from both base positions checked below.
  Poll(0, 0);
  EXPECT_EQ(shell.PlotRedrawRequested.load(), 0);
  EXPECT_EQ(PixelAt(plot.image, 155, 85), kWhite);
  EXPECT_EQ(PixelAt(plot.image, 55, 85), kFieldFill);
}

TEST_F(MarkerTest, MonitorAndWindowThreadsShareTheImage) {
  LoadSquare();
  Draw(2);
  std::thread monitor([this] {
    // Meanwhile the other thread switches between modes 1 and 2, whose images differ in size (215
    // x 115 and 515 x 265), so a patch saved from one must not be put back into the other.
    for (int i = 0; i < 400; ++i) Poll(50 + i % 100, 30 + i % 50);
  });
  for (int i = 0; i < 40; ++i) Draw(i % 2 == 0 ? 1 : 2);
  monitor.join();
  // The order of the threads is not fixed, so the checks wait for the join and start from a fresh
  // image in mode 1. Two polls make sure the marker is drawn.
  Draw(1);
  Poll(100, 50);
  Poll(100, 50);
  EXPECT_EQ(shell.PlotState.load(), 3);
  EXPECT_EQ(PixelAt(plot.image, 99, 55), 0x0A94C6u);
}

class PlaybackTest : public PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    LoadSquare();
    for (auto& line : lines) {
      // The inserted or changed lines of single tests come after this loop and keep their own
      // values.
      line.entrySpeed = 100;  // 100 steps/s / 10 steps per unit * 60 = 600.0 units/min
      line.leadAxis = 0;
    }
    Draw(1);
  }
  int Blue(QRect area) const {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += PixelAt(plot.image, x, y) == kBlue;
    return n;
  }
};

TEST_F(PlaybackTest, MarksOneLineAStepWithDotsFromTheWorkZero) {
  // true starts from the top of the list and already uses up its first line, so each later call
  // with false handles the line after it.
  PlaybackStep(plot, true, settings, lines);  // the "%" line: nothing drawn
  EXPECT_EQ(PlaybackPhase(plot), 1);
  EXPECT_EQ(shownCount.load(), 1) << "only the redraw was shown";
  const QImage before = plot.image.copy();

  PlaybackStep(plot, false, settings, lines);  // to machine (110, 20) -> pixel (115, 85)
  EXPECT_EQ(PixelAt(plot.image, 118, 85), 0xFFFF64u) << "yellow circle at the point";
  // 60 pixels from the base (55, 85): ten dots, k * 6 pixels on
  EXPECT_EQ(PixelAt(plot.image, 85, 85), kBlue);
  // These are the dots for k = 5 and k = 8: 55 + 30 and 55 + 48.
  EXPECT_EQ(PixelAt(plot.image, 103, 85), kBlue);
  // A row of dots drawn from (0, 0) to (115, 85) would cross this area near (23, 17), while the
  // blue field outline stays outside it.
  EXPECT_EQ(Blue(QRect(10, 10, 50, 30)), 0) << "no dots from the image's corner";
  int black = 0;
  for (int y = 86; y < 110; ++y)
    for (int x = 55; x < 110; ++x)
      black += PixelAt(plot.image, x, y) == 0 && PixelAt(before, x, y) != 0;
  EXPECT_GT(black, 0) << "the start speed label below right of the previous point";
}

TEST_F(PlaybackTest, BrakingLineGetsItsCircleOnly) {
  lines[2].brakeFlag = 1;
  PlaybackStep(plot, true, settings, lines);
  PlaybackStep(plot, false, settings, lines);
  const QImage before = plot.image.copy();
  PlaybackStep(plot, false, settings, lines);  // to (110, 60) -> pixel (115, 45)
  // Three pixels above the centre, on the yellow circle. The area compared next covers the way up
  // from (115, 85), where the dots of an ordinary move would lie.
  EXPECT_EQ(PixelAt(plot.image, 115, 42), 0xFFFF64u);
  EXPECT_EQ(plot.image.copy(100, 52, 30, 30), before.copy(100, 52, 30, 30)) << "no dots, no label";
}

TEST_F(PlaybackTest, SkipsLinesWithoutMotionAndEndsWithTheList) {
  lines.insert(lines.begin() + 1, Line(gcode::kLineNoMotion, 0, 0, 0, "G4"));
  PlaybackStep(plot, true, settings, lines);
  const int shownAfterStart = shownCount;
  PlaybackStep(plot, false, settings, lines);
  EXPECT_EQ(shownCount.load(), shownAfterStart) << "a line without motion draws nothing";
  int steps = 0;
  // The limit of 20 ends the loop if the phase never leaves 1, so a fault shows up as a failed
  // count instead of a hanging test.
  while (PlaybackPhase(plot) == 1 && steps < 20) {
    PlaybackStep(plot, false, settings, lines);
    ++steps;
  }
  EXPECT_EQ(steps, 5) << "four moves, then the step that finds the end";
  EXPECT_EQ(PlaybackPhase(plot), 0);
  const QImage after = plot.image.copy();
  PlaybackStep(plot, false, settings, lines);
  EXPECT_EQ(plot.image, after) << "a finished playback does nothing";
  EXPECT_EQ(PlaybackTimerPeriod(1), 1000);
  // The period is 1000 ms divided by the steps per second, rounded down: 1000 / 3 gives 333.
  EXPECT_EQ(PlaybackTimerPeriod(3), 333);
  EXPECT_EQ(PlaybackTimerPeriod(100), 10);
}

}  // namespace
}  // namespace zelvo::views
