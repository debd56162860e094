/*
 * Runs ParseProgram on programs given as short lists of lines and checks the records it fills in.
 * Parse builds the list, parses it and returns lines, stats and settings together, since the
 * parser writes to all three. Targets are in steps, 100 to a unit with these settings, and a
 * segment is stored in the record of the line where the move begins, so lines[0] describes the
 * move away from "%". Feeds are in steps per second: a feed of 600 units a minute becomes 600 / 60
 * * 100 = 1000.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Numbers.h"
#include "gcode/Parser.h"
#include "tests/gcode/PlanFixture.h"

namespace zelvo::gcode {
namespace {

using testing::MakeLines;
using testing::MakeSettings;

// The settings are kept with the result because the parser records the program's range in the
// channels.
struct Parsed {
  config::Settings settings = MakeSettings();
  FeedStats stats;
  LineList lines;
};

// The settings come by value, so a test can reuse its own copy for several parses without ranges
// from one reaching the next.
Parsed Parse(std::initializer_list<const char*> texts, config::Settings settings = MakeSettings(),
             ControllerPosition position = {}, int32_t mode = kParseFromWorkZero,
             int32_t stopLine = -1) {
  Parsed p;
  p.settings = std::move(settings);
  p.lines = MakeLines(texts);
  ParseProgram(p.lines, p.settings, position, mode, stopLine, p.stats, {});
  return p;
}

std::vector<int> States(const LineList& lines) {
  std::vector<int> states;
  for (const ProgramLine& line : lines) states.push_back(line.state);
  return states;
}

TEST(ParseProgram, TargetsAndSegmentsLiveInTheStartRecord) {
  const Parsed p = Parse({"%", "G1 X10 Y-5", "X20", "M30"});
  // State 4 is the start record, 3 a point that another move leaves, 7 the last point reached and
  // 2 a line that adds no point, here the M30.
  EXPECT_EQ(States(p.lines), (std::vector<int>{4, 3, 7, 2}));
  EXPECT_FLOAT_EQ(p.lines[1].target[0], 1000);
  EXPECT_FLOAT_EQ(p.lines[1].target[1], -500);
  EXPECT_FLOAT_EQ(p.lines[2].target[1], -500);  // targets are absolute and carry on
  const ProgramLine& first = p.lines[0];        // the move %->line 1
  EXPECT_FLOAT_EQ(first.delta[0], 1000);
  // The delta is a magnitude, 500 for a move to Y -500; the sign is held in direction.
  EXPECT_FLOAT_EQ(first.delta[1], 500);
  EXPECT_EQ(first.direction[0], 1);
  EXPECT_EQ(first.direction[1], -1);
  EXPECT_EQ(first.leadAxis, 0);
  EXPECT_EQ(first.motion, 1);
  EXPECT_FLOAT_EQ(first.feed, 1000);  // 600 units/min / 60 * 100 steps/unit
  EXPECT_FLOAT_EQ(first.accel, 2000);
  const ProgramLine& second = p.lines[1];  // line 1 -> line 2: Y stands, keeps its sense
  EXPECT_FLOAT_EQ(second.delta[1], 0);
  EXPECT_EQ(second.direction[1], -1);
  EXPECT_EQ(second.direction[2], 1);  // never moved: +1
  EXPECT_FLOAT_EQ(first.entrySpeed, 100);
  EXPECT_FLOAT_EQ(first.exitSpeed, 100);
}

TEST(ParseProgram, FeedWordsApplyInTheOrderWritten) {
  // G1X10F15000: the F is read before the segment is built, so it drives this line's move
  // (limited by maxMachineFeed 10000). F before G1 is a rapid feed: the mode changes at G1.
  const Parsed p = Parse({"%", "G1X10F15000", "G0 X20", "F2400G1X30", "G0 X40"});
  EXPECT_FLOAT_EQ(p.lines[0].feed, 10000.0f / 60 * 100);
  EXPECT_EQ(p.lines[1].motion, 0);
  EXPECT_FLOAT_EQ(p.lines[1].feed, 3000.0f / 60 * 100);  // traverseFeed
  EXPECT_EQ(p.lines[2].motion, 1);
  // F2400 was read while G0 was still in force, so it leaves the working feed alone and G1 goes
  // back to the F15000, limited to 10000.
  EXPECT_FLOAT_EQ(p.lines[2].feed, 10000.0f / 60 * 100);  // remembered working feed
  EXPECT_FLOAT_EQ(p.lines[3].feed, 2400.0f / 60 * 100);   // the F2400 became the rapid feed
  EXPECT_EQ(p.stats.firstWorking, 0);
  EXPECT_FLOAT_EQ(p.stats.workingMax, 10000);
  EXPECT_FLOAT_EQ(p.stats.workingMin, 10000);
  EXPECT_EQ(p.stats.firstRapid, 0);
  // The stats follow the F words: the 3000 that drove the segment above is a default and does not
  // count.
  EXPECT_FLOAT_EQ(p.stats.rapidMax, 2400);
}

TEST(ParseProgram, FeedModesReplaceOrLimit) {
  struct Row {
    uint8_t workMode;
    float expected;  // units/min of the G1 F5000 segment
  };
  // F5000 lies above the 600 of the settings, so modes 1 and 2 give the same result here; only
  // mode 0 lets the word through.
  const Row rows[] = {{0, 5000}, {1, 600}, {2, 600}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.workMode);
    config::Settings settings = MakeSettings();
    settings.machine.workFeedMode = row.workMode;
    const Parsed p = Parse({"%", "G1 F5000 X10", "X20"}, settings);
    EXPECT_FLOAT_EQ(p.lines[0].feed, row.expected / 60 * 100);
    EXPECT_FLOAT_EQ(p.lines[1].feed, row.expected / 60 * 100);
  }
}

TEST(ParseProgram, CommentsAndLowercaseWords) {
  struct Row {
    const char* line;
    float x, y, z;  // targets in units after the line
  };
  // Each row is parsed as a program of its own, so an axis whose word is missing or commented out
  // stays at 0. A semicolon inside parentheses starts no comment, and an unclosed parenthesis
  // hides the rest of its line.
  const Row rows[] = {
      {"g1 x10", 10, 0, 0},    {"G0 X10;Z-5 too deep", 10, 0, 0},
      {"X20 ;; Y5", 20, 0, 0}, {"X10;comment", 10, 0, 0},
      {"(X10) Y2", 0, 2, 0},   {"Y1 (open X10", 0, 1, 0},
      {"(a;b) Z3", 0, 0, 3},   {"X1 B5 Q7 T1 M3", 1, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const Parsed p = Parse({"%", row.line});
    EXPECT_FLOAT_EQ(p.lines[1].target[0], row.x * 100);
    EXPECT_FLOAT_EQ(p.lines[1].target[1], row.y * 100);
    EXPECT_FLOAT_EQ(p.lines[1].target[2], row.z * 100);
  }
}

TEST(ParseProgram, NumbersReadLikeTheDecimalReader) {
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold. From 2^23 floats are 1
  // apart, so 8388609.5 is a tie that goes up to 8388610 and 8388608.5 one that goes down to
  // 8388608.
  const char* numbers[] = {"199.800", "-0.001", "0.1234567", "12345678.5", "0.00000001", "1e5",
                           ".5", "-", "5.", "1,5", "+7.25", "-3.-4", "16777217", "9999999", "0.3",
                           // eight decimals, and float midpoints that must round to even
                           "7500.1234", "1234567.12345678", "-0.00000005", "8388609.5", "8388608.5",
                           "4194305.25", "1.00000006", "123.123456789"};
  for (const char* number : numbers) {
    SCOPED_TRACE(number);
    const std::string line = std::string("G0 X") + number;
    const Parsed p = Parse({"%", line.c_str()});
    // Compared exactly, since EXPECT_FLOAT_EQ would accept a neighbouring float and hide a
    // rounding difference between the two readers.
    EXPECT_EQ(p.lines[1].target[0], base::ParseLeadingFloat(number) * 100);
  }
}

TEST(ParseProgram, ShortMovesMergeIntoTheNextAcceptedMove) {
  config::Settings settings = MakeSettings();
  settings.machine.minSegmentLength = 0.5f;  // 50 steps
  const Parsed p = Parse({"%", "G1 X0.3", "X0.6", "Y0.2", "Y0.1", "X2"}, settings);
  EXPECT_EQ(States(p.lines), (std::vector<int>{4, 2, 3, 2, 2, 7}));
  EXPECT_FLOAT_EQ(p.lines[0].delta[0], 60);   // two 30-step moves add up
  EXPECT_FLOAT_EQ(p.lines[2].delta[0], 140);  // X0.6 -> X2, carrying the dropped Y moves
  EXPECT_FLOAT_EQ(p.lines[2].delta[1], 10);
}

// X0 is where the axis already stands, so no segment is made and the "%" record is both first and
// last point.
TEST(ParseProgram, AFileThatNeverMovesEndsWithTheStartPoint) {
  const Parsed p = Parse({"%", "M3", "(nothing)", "X0"});
  EXPECT_EQ(States(p.lines), (std::vector<int>{7, 2, 2, 2}));
}

TEST(ParseProgram, StartPointFollowsTheBoardWhenConnected) {
  ControllerPosition position;
  position.axis = {1000, 2000, -300, 0, 0, 0, 0, 0};
  config::Settings settings = MakeSettings();
  settings.channels[0].workZero = 400;
  struct Row {
    bool connected;
    int32_t mode;
    float x, y;
  };
  // The board position is in steps. Counted from work zero, X starts at 1000 - 400 = 600; with
  // mode 0 it starts at 1000. Without a connection the position is ignored and the start is 0.
  const Row rows[] = {{true, kParseFromWorkZero, 600, 2000},
                      {true, 0, 1000, 2000},
                      {false, kParseFromWorkZero, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.connected);
    position.connected = row.connected;
    const Parsed p = Parse({"%", "G0 X20"}, settings, position, row.mode);
    EXPECT_FLOAT_EQ(p.lines[0].target[0], row.x);
    EXPECT_FLOAT_EQ(p.lines[0].target[1], row.y);
    EXPECT_FLOAT_EQ(p.lines[0].delta[0], 2000 - row.x);
    EXPECT_FLOAT_EQ(p.lines[0].delta[1], 0);  // Y has no word: it stays where it stands
  }
}

TEST(ParseProgram, RangesAreKeptUnlessAsked) {
  Parsed p = Parse({"%", "G0 X-5 Y3", "X12"});
  EXPECT_FLOAT_EQ(p.settings.channels[0].programMax, 1200);
  EXPECT_FLOAT_EQ(p.settings.channels[0].programMin, -500);
  EXPECT_FLOAT_EQ(p.settings.channels[1].programMin, 0);  // the range always holds 0
  LineList other = MakeLines({"%", "G0 X50"});
  // X50 would raise the maximum to 5000, but this mode leaves the range of the first parse as it
  // was.
  ParseProgram(other, p.settings, {}, kParseKeepRange, -1, p.stats, {});
  EXPECT_FLOAT_EQ(p.settings.channels[0].programMax, 1200);
}

TEST(ParseProgram, DisabledChannelsAndSlowAxesShapeTheSegment) {
  config::Settings settings = MakeSettings();
  settings.channels[2].limitCheck = 0;  // Z words are ignored
  settings.channels[1].maxSpeed = 450;  // Y cannot follow a 1000 steps/s move
  settings.channels[1].accelLimit = 1500;
  const Parsed p = Parse({"%", "G1 X10 Y9 Z5"}, settings);
  const ProgramLine& s = p.lines[0];
  // The Z5 is dropped before it reaches the target, so Z takes no part in the segment either.
  EXPECT_FLOAT_EQ(p.lines[1].target[2], 0);
  // t = 1000/1000 = 1 s; Y would need 900 steps/s, so t = 900/450 = 2 s and feed = 500.
  EXPECT_FLOAT_EQ(s.feed, 500);
  // The limit of Y is below the 2000 steps/s² that a move gets with the unchanged settings, so it
  // holds for the whole segment.
  EXPECT_FLOAT_EQ(s.accel, 1500);
}

TEST(ParseProgram, G53MarksTheSegmentEndingAtItsLine) {
  const Parsed p = Parse({"%", "G0 X1", "G53 G0 X5", "X9"});
  EXPECT_EQ(p.lines[0].flags & 1, 0);
  EXPECT_EQ(p.lines[1].flags & 1, 1);
  EXPECT_EQ(p.lines[2].flags & 1, 0);
}

TEST(ParseProgram, StopLineEndsAfterAnAcceptedSegment) {
  const Parsed p =
      Parse({"%", "G0 X1", "X2", "X3", "X4", "X5"}, MakeSettings(), {}, kParseFromWorkZero, 3);
  EXPECT_EQ(States(p.lines), (std::vector<int>{4, 3, 3, 1, 1, 1}));  // no last point is marked
}

TEST(ParseProgram, ProgressAboutTenTimes) {
  std::vector<const char*> texts(100, "G1 X1");
  texts[0] = "%";
  LineList lines;
  for (const char* t : texts) {
    ProgramLine line;
    line.text = t;
    // The size before the push is the index of the new line, so numbering starts at 0.
    line.lineIndex = static_cast<int32_t>(lines.size());
    lines.push_back(line);
  }
  config::Settings settings = MakeSettings();
  FeedStats stats;
  std::vector<int32_t> values;
  ParseProgram(lines, settings, {}, 2, -1, stats, [&](int32_t value, std::string_view text) {
    EXPECT_EQ(text, "Парсинг кода...");
    values.push_back(value);
  });
  EXPECT_EQ(values, (std::vector<int32_t>{1, 12, 23, 34, 45, 56, 67, 78, 89}));
}

}  // namespace
}  // namespace zelvo::gcode
