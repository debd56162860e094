#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "gcode/CellText.h"
#include "tests/gcode/PlanFixture.h"

namespace zelvo::gcode {
namespace {

std::vector<std::string> Row(const LineList& lines, const config::Settings& settings,
                             std::size_t row) {
  std::vector<std::string> cells;
  for (CellColumn column : kCellColumns) cells.push_back(CellText(lines, settings, row, column));
  return cells;
}

// A hand-filled planned program: the segment %->line 2 lives in line 0, line 1 is a comment.
struct Listing {
  config::Settings settings = testing::MakeSettings();
  LineList lines = testing::MakeLines({"%", "(\xCF\xF0\xE8\xE2\xE5\xF2)", "G1 X10", "X12", "M30"});
  Listing() {
    lines[0].state = kLineStart;
    lines[0].leadAxis = 0;
    lines[0].entrySpeed = 100;
    lines[0].exitSpeed = 1000;
    lines[0].brakeSpeed = 0;
    lines[0].feed = 1000;
    lines[0].segmentTime = 1.2025f;
    lines[0].delta[0] = 1000;
    lines[1].state = kLineNoMotion;
    lines[2].state = kLinePlanned;
    lines[2].leadAxis = 1;
    lines[2].brakeFlag = 1;
    lines[2].entrySpeed = 1000;
    lines[2].exitSpeed = 100;
    lines[2].brakeSpeed = 99.99f;
    lines[2].feed = 500;
    lines[2].segmentTime = 0.25f;
    lines[2].delta[1] = 250;
    lines[3].state = kLineLast;
    lines[4].state = kLineNoMotion;
  }
};

TEST(CellText, RowsShowTheSegmentThatEndsAtThem) {
  const Listing l;
  using V = std::vector<std::string>;
  EXPECT_EQ(Row(l.lines, l.settings, 0), (V{"0", "%", "%", "Старт", "", "", "", "Старт", "Старт"}));
  EXPECT_EQ(Row(l.lines, l.settings, 1), (V{"1", "o", "(Привет)", "Нет", "", "", "", "", ""}));
  // Speeds in units per minute: 100 steps/s / 100 steps per unit * 60.
  EXPECT_EQ(Row(l.lines, l.settings, 2),
            (V{"2", "'.X", "G1 X10", "60.0", "600.0", "0.0", "600.0", "1.2025", "10.0"}));
  EXPECT_EQ(Row(l.lines, l.settings, 3),
            (V{"3", "`|Y", "X12", "600.0", "60.0", "60.0", "300.0", "0.2500", "2.5"}));
  EXPECT_EQ(Row(l.lines, l.settings, 4), (V{"4", "o", "M30", "Нет", "", "", "", "", ""}));
  EXPECT_EQ(Row(l.lines, l.settings, 9), (V{"9", "X", "Вне диапазона", "Нет", "", "", "", "", ""}));
}

TEST(CellText, StateMarksFollowTheSegmentsStartPoint) {
  Listing l;
  struct Mark {
    uint8_t state;
    const char* mark;
  };
  const Mark marks[] = {{0, "0.X"}, {1, "L.X"}, {3, "+.X"}, {5, "A.X"}, {7, ".X"}, {8, "X.X"}};
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.mark);
    l.lines[0].state = m.state;
    EXPECT_EQ(CellText(l.lines, l.settings, 2, CellColumn::U), m.mark);
  }
}

TEST(CellText, KnownOwnerGivesTheSameCells) {
  const Listing l;
  for (std::size_t i = 0; i < l.lines.size(); ++i)
    for (CellColumn column : kCellColumns)
      EXPECT_EQ(CellTextAt(l.lines, l.settings, i, SegmentOwner(l.lines, i), column),
                CellText(l.lines, l.settings, i, column));
  EXPECT_EQ(SegmentOwner(l.lines, 2), std::optional<std::size_t>(0));
  EXPECT_EQ(SegmentOwner(l.lines, 0), std::nullopt);
}

// "%", a line, an arc line of three records (two of them chords), a last line.
LineList ArcListing() {
  LineList lines = testing::MakeLines({"%", "G0 X0 Y0", "G2 X10 Y0 I5 J0", "", "", "G1 X20"});
  for (std::size_t i = 3; i <= 4; ++i) {
    lines[i].lineIndex = 2;
    lines[i].flags = kFlagChord;
  }
  lines[5].lineIndex = 3;
  for (ProgramLine& line : lines) line.state = kLinePlanned;
  lines[0].state = kLineStart;
  return lines;
}

TEST(CellText, AnArcShowsItsTextOnceAndItsChordsAsItsOwn) {
  const config::Settings settings = testing::MakeSettings();
  const LineList lines = ArcListing();
  EXPECT_EQ(CellText(lines, settings, 2, CellColumn::GCode), "G2 X10 Y0 I5 J0");
  for (std::size_t row : {3u, 4u}) {
    EXPECT_EQ(CellText(lines, settings, row, CellColumn::N), "2");
    EXPECT_EQ(CellText(lines, settings, row, CellColumn::GCode), kChordMark);
  }
  EXPECT_EQ(CellText(lines, settings, 5, CellColumn::N), "3");
  EXPECT_EQ(CellText(lines, settings, 5, CellColumn::GCode), "G1 X20");
}

// The row writer of the listings writes every cell as CellTextAt does, tab-separated: on the
// hand-filled listing with every state mark, and on a parsed and planned program with arcs.
TEST(CellText, AppendedRowsHoldTheCellsOfEveryColumn) {
  Listing l;
  auto expectSameRows = [](const LineList& lines, const config::Settings& settings) {
    std::optional<std::size_t> owner;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string cells;
      for (CellColumn column : kCellColumns)
        cells +=
            (column == CellColumn::N ? "" : "\t") + CellTextAt(lines, settings, i, owner, column);
      std::string row(RowTextRoom(lines, settings, i), '\0');
      row.resize(static_cast<std::size_t>(WriteRowText(row.data(), lines, settings, i, owner) -
                                          row.data()));
      EXPECT_EQ(row, cells) << i;
      if (lines[i].state != kLineNoMotion) owner = i;
    }
  };
  for (const uint8_t state : {0, 1, 3, 4, 5, 6, 7, 8}) {
    l.lines[0].state = state;
    l.lines[0].brakeFlag = state % 2;
    expectSameRows(l.lines, l.settings);
  }
  l.lines[2].entrySpeed = -12.25f;  // a negative and a tie in the last shown digit
  l.lines[2].segmentTime = 0.00005f;
  expectSameRows(l.lines, l.settings);
  l.lines[2].feed = 3e38f;  // beyond what the row's room is made for
  l.lines[2].exitSpeed = std::numeric_limits<float>::infinity();
  expectSameRows(l.lines, l.settings);
  expectSameRows(ArcListing(), testing::MakeSettings());
}

TEST(CellText, TheExecutingLineIsTheRowAfterTheBoardsOneExceptInAnArc) {
  // The board names the line a segment starts on; the monitor asks for the line after it.
  const LineList plain = testing::MakeLines({"%", "G1 X1", "X2", "X3"});
  EXPECT_EQ(RowOfExecutingLine(plain, 2), std::optional<std::size_t>(2));
  EXPECT_EQ(RowOfExecutingLine(plain, 4), std::nullopt);
  const LineList arc = ArcListing();
  EXPECT_EQ(RowOfExecutingLine(arc, 2), std::optional<std::size_t>(2));  // into the arc
  EXPECT_EQ(RowOfExecutingLine(arc, 3), std::optional<std::size_t>(2));  // along its chords
  EXPECT_EQ(RowOfExecutingLine(arc, 4), std::nullopt);
}

}  // namespace
}  // namespace zelvo::gcode
