// The CAM dialect stage together with the parser, on a small machine of 100 steps per mm:
// arcs checked against centres, radii and points worked out by hand from their geometry,
// inches, relative moves, machine coordinates, the program end, and the words the stage
// refuses or passes over aloud.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gcode/Dialect.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Parser.h"
#include "tests/gcode/PlanFixture.h"

namespace zelvo::gcode {
namespace {

using testing::MakeSettings;

constexpr int kX = 0, kY = 1, kZ = 2, kA = 3;
constexpr double kPerMm = 100;   // steps per mm of the test machine
constexpr double kFloat = 1e-4;  // mm: what float targets in steps lose at these sizes

// A program through the stage and the parser as a load takes it, the board absent.
struct Staged {
  config::Settings settings = MakeSettings();
  DialectCheck check;
  LineList lines;
  FeedStats stats;
};

Staged Stage(std::vector<std::string> program, config::Settings settings = MakeSettings(),
             LineSource source = LineSource::Program, int32_t mode = kParseFromWorkZero) {
  Staged s;
  s.settings = std::move(settings);
  program.insert(program.begin(), "%");
  s.lines = testing::MakeLinesOf(program);
  base::RecordingMessageBoxes boxes;
  base::MessageLog log;
  EXPECT_TRUE(PrepareDialect(s.lines, s.settings, source, s.check, log, boxes));
  ParseProgram(s.lines, s.settings, {}, mode, -1, s.stats, {});
  return s;
}

double Mm(const ProgramLine& line, int channel) {
  return line.target[channel] / kPerMm;
}

using Point = std::array<double, 2>;

// The path of line `lineIndex` in the plane of `first` and `second`: the point it starts from,
// then the end of every chord it was given.
std::vector<Point> PathOfLine(const LineList& lines, int32_t lineIndex, int first, int second) {
  std::vector<Point> path;
  Point last{};
  for (const ProgramLine& line : lines) {
    if (line.state == kLineNoMotion) continue;
    const Point p{Mm(line, first), Mm(line, second)};
    if (line.lineIndex < lineIndex) last = p;
    if (line.lineIndex != lineIndex) continue;
    if (path.empty()) path.push_back(last);
    path.push_back(p);
  }
  return path;
}

double Distance(Point a, Point b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

double DistanceToSegment(Point p, Point a, Point b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return Distance(p, {a[0] + t * dx, a[1] + t * dy});
}

// The chord nearest to `p` and how far `p` lies from it.
std::pair<std::size_t, double> Nearest(const std::vector<Point>& path, Point p) {
  std::pair<std::size_t, double> best{0, 1e9};
  for (std::size_t i = 1; i < path.size(); ++i) {
    const double d = DistanceToSegment(p, path[i - 1], path[i]);
    if (d < best.second) best = {i, d};
  }
  return best;
}

const ProgramLine& LastRecordOfLine(const LineList& lines, int32_t lineIndex) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].lineIndex == lineIndex) last = i;
  return lines[last];
}

struct ArcCase {
  const char* name;
  std::vector<std::string> program;
  int first, second;           // the plane's channels, in the plane's order
  Point centre;                // worked out by hand
  double radius;               // at the start
  double radiusSlack;          // how far the end radius may differ (rounded end points)
  std::vector<Point> through;  // points the arc passes, in the order it passes them
  Point end;
};

const ArcCase kArcs[] = {
    {"clockwise by centre",
     {"G0 X0 Y0", "G2 X10 Y0 I5 J0 F600"},
     kX,
     kY,
     {5, 0},
     5,
     0,
     {{5, 5}},
     {10, 0}},
    {"counter-clockwise by centre",
     {"G0 X0 Y0", "G3 X10 Y0 I5 J0 F600"},
     kX,
     kY,
     {5, 0},
     5,
     0,
     {{5, -5}},
     {10, 0}},
    {"full circle",
     {"G0 X0 Y0", "G2 X0 Y0 I0 J4 F600"},
     kX,
     kY,
     {0, 4},
     4,
     0,
     {{-4, 4}, {0, 8}, {4, 4}},
     {0, 0}},
    {"radius, the short way",
     {"G0 X0 Y0", "G2 X6 Y0 R5 F600"},
     kX,
     kY,
     {3, -4},
     5,
     0,
     {{3, 1}},
     {6, 0}},
    {"radius, the long way",
     {"G0 X0 Y0", "G2 X6 Y0 R-5 F600"},
     kX,
     kY,
     {3, 4},
     5,
     0,
     {{-2, 4}, {3, 9}, {8, 4}},
     {6, 0}},
    {"ZX plane",
     {"G0 X0 Z0", "G18 G2 X10 Z0 I5 K0 F600"},
     kZ,
     kX,
     {0, 5},
     5,
     0,
     {{-5, 5}},
     {0, 10}},
    {"YZ plane",
     {"G0 Y0 Z0", "G19 G3 Y10 Z0 J5 K0 F600"},
     kY,
     kZ,
     {5, 0},
     5,
     0,
     {{5, -5}},
     {10, 0}},
    {"axis words alone go on with the arc",
     {"G0 X0 Y0", "G2 X10 Y0 I5 J0 F600", "X0 Y0 I-5 J0"},
     kX,
     kY,
     {5, 0},
     5,
     0,
     {{5, -5}},
     {0, 0}},
    {"absolute centre",
     {"G0 X2 Y0", "G90.1 G2 X12 Y0 I7 J0 F600"},
     kX,
     kY,
     {7, 0},
     5,
     0,
     {{7, 5}},
     {12, 0}},
    {"inches",
     {"G20", "G0 X0 Y0", "G2 X1 Y0 I0.5 J0 F20"},
     kX,
     kY,
     {12.7, 0},
     12.7,
     0,
     {{12.7, 12.7}},
     {25.4, 0}},
    {"relative",
     {"G0 X10 Y10", "G91 G3 X-10 Y0 I-5 J0 F600"},
     kX,
     kY,
     {5, 10},
     5,
     0,
     {{5, 15}},
     {0, 10}},
    {"end radius rounded",
     {"G0 X0 Y0", "G2 X10.004 Y0 I5 J0 F600"},
     kX,
     kY,
     {5, 0},
     5,
     0.004,
     {{5, 5.002}},
     {10.004, 0}},
};

TEST(DialectArcs, ChordsFollowTheArcWorkedOutByHand) {
  for (const ArcCase& c : kArcs) {
    SCOPED_TRACE(c.name);
    const Staged s = Stage(c.program);
    ASSERT_TRUE(s.check.refusals.empty()) << s.check.refusals.front();
    const int32_t line = static_cast<int32_t>(c.program.size());
    const std::vector<Point> path = PathOfLine(s.lines, line, c.first, c.second);
    ASSERT_GE(path.size(), 3u);
    // Every chord ends on the circle (the radius moving evenly to the end's) and strays from
    // it by no more than the tolerance at its middle.
    for (std::size_t i = 1; i < path.size(); ++i) {
      const double r = Distance(path[i], c.centre);
      EXPECT_GE(r, c.radius - kFloat) << i;
      EXPECT_LE(r, c.radius + c.radiusSlack + kFloat) << i;
      const Point middle{(path[i - 1][0] + path[i][0]) / 2, (path[i - 1][1] + path[i][1]) / 2};
      EXPECT_LE(c.radius - Distance(middle, c.centre), kChordDeviation + kFloat) << i;
    }
    std::size_t previous = 0;
    for (const Point& p : c.through) {
      const auto [chord, distance] = Nearest(path, p);
      EXPECT_LE(distance, kChordDeviation + kFloat) << p[0] << " " << p[1];
      EXPECT_GT(chord, previous) << "passed out of order: " << p[0] << " " << p[1];
      previous = chord;
    }
    // The last chord ends exactly where a straight move to the end point would.
    const ProgramLine& last = LastRecordOfLine(s.lines, line);
    EXPECT_EQ(last.target[c.first], static_cast<float>(c.end[0]) * static_cast<float>(kPerMm));
    EXPECT_EQ(last.target[c.second], static_cast<float>(c.end[1]) * static_cast<float>(kPerMm));
  }
}

TEST(DialectArcs, AHelixDescendsEvenlyWithTheAngle) {
  const Staged s = Stage({"G0 X0 Y0 Z0", "G2 X10 Y0 Z-2 I5 J0 F600"});
  int chords = 0;
  for (const ProgramLine& line : s.lines) {
    if (line.lineIndex != 2) continue;
    ++chords;
    // Clockwise about (5, 0) from 180° down to 0°: the share travelled is (π − angle) / π.
    const double angle = std::atan2(Mm(line, kY), Mm(line, kX) - 5);
    EXPECT_NEAR(Mm(line, kZ), -2 * (std::numbers::pi - angle) / std::numbers::pi, 1e-4);
  }
  EXPECT_GT(chords, 10);
  EXPECT_FLOAT_EQ(s.lines.back().target[kZ], -200);
}

int32_t RecordsOfLine(const LineList& lines, int32_t lineIndex) {
  int32_t n = 0;
  for (const ProgramLine& line : lines) n += line.lineIndex == lineIndex;
  return n;
}

TEST(DialectArcs, ChordCountsFollowTheDeviation) {
  // 2·acos(1 − e/r) of angle per chord: 45 chords for a full circle of 2 mm, 223 for 50 mm.
  EXPECT_EQ(RecordsOfLine(Stage({"G0 X0 Y0", "G2 X0 Y0 I2 J0"}).lines, 2), 45);
  EXPECT_EQ(RecordsOfLine(Stage({"G0 X0 Y0", "G2 X0 Y0 I50 J0"}).lines, 2), 223);
  // On a machine of 10 steps per mm, chords of a circle 0.08 mm across need not be shorter
  // than a step: the 7 chords the deviation asks for become 2.
  config::Settings coarse = MakeSettings();
  coarse.channels[kX].stepsPerUnit = coarse.channels[kY].stepsPerUnit = 10;
  EXPECT_EQ(RecordsOfLine(Stage({"G0 X0 Y0", "G2 X0 Y0 I0.04 J0"}, coarse).lines, 2), 2);
}

TEST(DialectArcs, ACheckAfterTheLoadTellsWhenTheChordsNoLongerFit) {
  config::Settings coarse = MakeSettings();
  coarse.channels[kX].stepsPerUnit = coarse.channels[kY].stepsPerUnit = 10;
  const Staged s = Stage({"G0 X0 Y0", "G2 X0 Y0 I0.04 J0", "G2 X0 Y0 I5 J0"}, coarse);
  EXPECT_FALSE(CheckDialect(s.lines, coarse, LineSource::Program).chordsChanged);
  // At 100 steps per mm the small circle needs its 7 chords: the load gave it 2.
  EXPECT_TRUE(CheckDialect(s.lines, MakeSettings(), LineSource::Program).chordsChanged);
}

TEST(DialectArcs, ChordRecordsBelongToTheirLineAndHoldNoText) {
  const Staged s = Stage({"G0 X0 Y0", "G2 X10 Y0 I5 J0 F600", "G1 X20"});
  const int32_t chords = RecordsOfLine(s.lines, 2);
  ASSERT_GT(chords, 2);
  ASSERT_EQ(s.lines.size(), 4u + chords - 1);
  EXPECT_EQ(s.lines[2].text, "G2 X10 Y0 I5 J0 F600");
  EXPECT_EQ(s.lines[2].flags & kFlagChord, 0);
  for (int32_t k = 1; k < chords; ++k) {
    const ProgramLine& chord = s.lines[2 + k];
    EXPECT_EQ(chord.lineIndex, 2);
    EXPECT_TRUE(chord.text.empty());
    EXPECT_NE(chord.flags & kFlagChord, 0);
  }
  EXPECT_EQ(s.lines.back().text, "G1 X20");
  for (const ProgramLine& line : s.lines) EXPECT_NE(line.flags & kFlagDialect, 0);
  // A chord plans like any G1 line: the arc's feed is the lead axis's speed.
  EXPECT_EQ(s.lines[2].motion, 1);
  EXPECT_FLOAT_EQ(s.lines[2].feed, 1000);  // 600 mm/min
  EXPECT_EQ(s.lines.back().state, kLineLast);
}

TEST(DialectArcs, AReparseGivesTheSameRecords) {
  Staged s = Stage({"G0 X1 Y1", "G3 X1 Y1 I3 J1 F500", "G91 G1 X2", "G2 X2 Y0 R1"});
  const LineList first = s.lines;
  ParseProgram(s.lines, s.settings, {}, kParseFromWorkZero, -1, s.stats, {});
  ASSERT_EQ(first.size(), s.lines.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].target, s.lines[i].target) << i;
    EXPECT_EQ(first[i].state, s.lines[i].state) << i;
  }
}

TEST(DialectArcs, TheJobStartsPartialReparseJoinsTheRest) {
  // The job start redoes only the first lines from where the machine stands; the targets after
  // them must not depend on that position.
  Staged s =
      Stage({"G0 X0 Y0", "G2 X10 Y0 I5 J0 F600", "G91 G1 X1", "Y1", "G3 X-2 Y0 R1", "G90 G0 X0"});
  ControllerPosition position;
  position.connected = true;
  position.axis = {700, -300, 0, 0, 0, 0, 0, 0};
  ParseProgram(s.lines, s.settings, position, kParseKeepRange | kParseFromWorkZero, 3, s.stats, {});
  LineList whole = s.lines;
  ParseProgram(whole, s.settings, position, kParseFromWorkZero, -1, s.stats, {});
  for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i].target, s.lines[i].target) << i;
}

struct Refusal {
  std::vector<std::string> program;
  const char* message;  // the refusal logged; empty: accepted
};

const Refusal kArcLimits[] = {
    {{"G0 X0 Y0", "G2 X10.02 Y0 I5 J0"},
     "Радиусы начала и конца дуги различаются на 0.02 мм, строка 2"},
    {{"G0 X0 Y0", "G2 X200.08 Y0 I100 J0"}, ""},  // 0.08 mm, but 0.08 % of the radius
    {{"G0 X0 Y0", "G2 X200.21 Y0 I100 J0"},
     "Радиусы начала и конца дуги различаются на 0.21 мм, строка 2"},
    {{"G0 X0 Y0", "G2 X20 Y0 R5"},
     "Радиус R дуги меньше половины расстояния до её конца, строка 2"},
    {{"G0 X0 Y0", "G2 X10.006 Y0 R5"}, ""},  // 3 µm short: a half circle
    {{"G0 X0 Y0", "G2 X0 Y0 R5"}, "Дуга по R не может быть полной окружностью, строка 2"},
    {{"G0 X0 Y0", "G2 X10 Y0"}, "Дуга без центра (I, J, K или R), строка 2"},
    {{"G0 X0 Y0", "G2 X10 Y0 I5 R5"}, "Дуга задана и R, и I, J, K, строка 2"},
    {{"G0 X0 Y0", "G2 X10 Y0 I0 J0"}, "Дуга нулевого радиуса, строка 2"},
    {{"G0 X0", "G2 X10 Y0 I5 J0"}, "Дуга от точки без абсолютной координаты оси Y, строка 2"},
    {{"G0 X0 Y0", "G2 X10 Y0 I5 J0 P2"}, "P в строке дуги не поддерживается, строка 2"},
    {{"G0 X0 Y0", "G2 X0 Y0 I99999999"}, "Дуга слишком велика, строка 2"},
    {{"G91 G1 X5"}, "G91 по оси X до её абсолютной координаты, строка 1"},
    {{"G0 X0", "G91 G53 X5"}, "G53 с G91 не поддерживается, строка 2"},
    {{"G0 X0 Y0", "G53 G2 X10 Y0 I5 J0"}, "G53 с G2/G3 не поддерживается, строка 2"},
    {{"T1 M6", "G0 X10", "T2 M6"}, "M6 T2 не поддерживается, строка 3"},
    {{"T1 M6", "G0 X10", "T1 M6"}, ""},  // the tool already in
};

TEST(DialectRefusals, ArcsThatCannotBeCutAndWordsOutOfPlaceAreRefusedWithTheirLine) {
  for (const Refusal& r : kArcLimits) {
    SCOPED_TRACE(r.program.back());
    const Staged s = Stage(r.program);
    if (*r.message == 0) {
      EXPECT_TRUE(s.check.refusals.empty()) << s.check.refusals.front();
    } else {
      EXPECT_EQ(s.check.refusals, std::vector<std::string>{r.message});
    }
  }
}

TEST(DialectRefusals, EveryUnmodelledWordIsRefusedAndItsLineRunsNothing) {
  const char* words[] = {"G28",   "G30", "G92", "G10", "G52", "G55", "G59.3", "G41", "G42", "G43",
                         "G38.2", "G68", "G50", "G51", "G15", "G16", "G5.1",  "G12", "G13", "G93",
                         "G95",   "G73", "G76", "G81", "G82", "G83", "G84",   "G85", "G86", "G87",
                         "G88",   "G89", "M0",  "M1",  "M98", "M10", "G1.5"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    const Staged s = Stage({"G0 X1 Y1 Z1", std::string(word) + " X5 Y5 Z-3 R2"});
    EXPECT_EQ(s.check.refusals,
              std::vector<std::string>{std::string(word) + " не поддерживается, строка 2"});
    EXPECT_EQ(s.lines[2].state, kLineNoMotion);  // no straight plunge
  }
}

TEST(DialectRefusals, EachKindIsReportedOnceWithItsFirstLine) {
  const Staged s = Stage({"G0 X0", "G28 X0", "G81 X1 Y1 Z-1 R1", "X2 Y2", "G28 Y0", "G80", "M0"});
  EXPECT_EQ(s.check.refusals, (std::vector<std::string>{"G28 не поддерживается, строка 2",
                                                        "G81 не поддерживается, строка 3",
                                                        "M0 не поддерживается, строка 7"}));
  EXPECT_EQ(s.lines[4].state, kLineNoMotion);  // the cycle's next hole is no straight move
  base::MessageLog log;
  LogDialect(s.check, log);
  EXPECT_NE(log.Lines()[0].find("G28 не поддерживается, строка 2"), std::string::npos);
}

TEST(DialectModal, RelativeMovesAddToTheLastProgrammedPosition) {
  const Staged s = Stage({"G0 X10 Y10", "G91 G1 X5 Y-2 F300", "X1", "G90 X0"});
  EXPECT_FLOAT_EQ(Mm(s.lines[2], kX), 15);
  EXPECT_FLOAT_EQ(Mm(s.lines[2], kY), 8);
  EXPECT_FLOAT_EQ(Mm(s.lines[3], kX), 16);
  EXPECT_FLOAT_EQ(Mm(s.lines[3], kY), 8);
  EXPECT_FLOAT_EQ(Mm(s.lines[4], kX), 0);
}

TEST(DialectModal, InchesScaleLengthsAndFeedsButNotTheRotaryAxis) {
  const Staged s = Stage({"G20 G0 X1 Z0.5", "G1 A90 F10"});
  EXPECT_FLOAT_EQ(Mm(s.lines[1], kX), 25.4f);
  EXPECT_FLOAT_EQ(Mm(s.lines[1], kZ), 12.7f);
  EXPECT_FLOAT_EQ(s.lines[2].target[kA], 9000);         // degrees, 100 steps each
  EXPECT_FLOAT_EQ(s.lines[1].feed, 254.0f / 60 * 100);  // 10 in/min on A's steps
  EXPECT_FLOAT_EQ(s.stats.workingMax, 254);
}

TEST(DialectModal, ModalLinesMixStraightMovesAndArcs) {
  const Staged s =
      Stage({"N10 G1 X5 Y0 F300", "N20 G2 X15 I5", "N30 X25 I5 J0", "N40 G1 X30", "X35"});
  ASSERT_TRUE(s.check.refusals.empty()) << s.check.refusals.front();
  const std::vector<Point> second = PathOfLine(s.lines, 3, kX, kY);
  EXPECT_LE(Nearest(second, {20, 5}).second, kChordDeviation + kFloat);  // about (20, 0), clockwise
  EXPECT_EQ(RecordsOfLine(s.lines, 4), 1);
  EXPECT_FLOAT_EQ(Mm(s.lines.back(), kX), 35);
  EXPECT_FLOAT_EQ(Mm(s.lines.back(), kY), 0);
}

TEST(DialectModal, AProgramLineInMachineCoordinatesGoesThereFromTheWorkZero) {
  config::Settings settings = MakeSettings();
  config::StoreWorkZero(settings.channels[kZ], -3000);  // the work zero 30 mm below the top
  const Staged s = Stage({"G0 Z5", "G53 G0 Z0", "G0 Z2"}, settings);
  EXPECT_FLOAT_EQ(s.lines[2].target[kZ], 3000);  // machine 0 is 30 mm above the work zero
  EXPECT_EQ(s.lines[1].flags & kFlagMachineLine, 0);
  EXPECT_FLOAT_EQ(s.lines[3].target[kZ], 200);
  EXPECT_TRUE(s.check.machineLines);
}

TEST(DialectModal, AManualLineInMachineCoordinatesStaysAsTheParserReadsIt) {
  config::Settings settings = MakeSettings();
  config::StoreWorkZero(settings.channels[kZ], -3000);
  const Staged s = Stage({"G53 G0 F1000 Z-10"}, settings, LineSource::Manual, kParseKeepRange);
  EXPECT_FALSE(s.check.readByStage);
  EXPECT_FLOAT_EQ(s.lines[1].target[kZ], -1000);
  EXPECT_NE(s.lines[0].flags & kFlagMachineLine, 0);
}

TEST(DialectModal, NothingAfterTheProgramEndRuns) {
  const Staged s = Stage({"G1 X10 F300", "M30", "G1 X20 F5000", "Y5"});
  EXPECT_EQ(s.check.endLine, 2);
  EXPECT_EQ(s.lines[3].state, kLineNoMotion);
  EXPECT_EQ(s.lines[4].state, kLineNoMotion);
  EXPECT_FLOAT_EQ(s.lines[4].target[kX], 1000);
  EXPECT_FLOAT_EQ(s.stats.workingMax, 300);
  base::MessageLog log;
  LogDialect(s.check, log);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("Конец программы M30, строка 2: следующие строки не выполняются"),
            std::string::npos);
}

TEST(DialectModal, WordsWithoutMotionAreListedOnceAndLeaveTheProgramToTheParser) {
  const Staged s = Stage({"G17 G21 G90 G94 G54", "G40 G49 G80 G61 G64 P0.01", "T1 M6", "S12000 M3",
                          "M8 M7", "G4 P1", "G0 X1 E5 B4 Q1", "M9 M5 T1", "M2"});
  EXPECT_TRUE(s.check.refusals.empty());
  EXPECT_FALSE(s.check.readByStage);
  EXPECT_EQ(s.check.ignored,
            (std::vector<std::string>{"G94", "G54", "G40", "G49", "G80", "G61", "G64", "T", "M6",
                                      "S", "M3", "M8", "M7", "G4", "E", "B", "Q", "M9", "M5"}));
  base::MessageLog log;
  LogDialect(s.check, log);
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_NE(log.Lines()[1].find("Пропущены без действия: G94, G54, G40"), std::string::npos);
}

TEST(DialectModal, AnOffsetOfTheNormalAxisOnAnArcLineIsListedAsIgnored) {
  const Staged s = Stage({"G0 X0 Y0 Z0 F300", "G17 G2 X10 Y0 I5 J0 K3", "G18 G3 X0 Z0 I-5 K0 J7"});
  EXPECT_TRUE(s.check.refusals.empty());
  EXPECT_EQ(s.check.ignored, (std::vector<std::string>{"K", "J"}));
}

TEST(DialectModal, ABareAxisWordIsRefusedAtPlanning) {
  for (const char* line : {"G1 X", "G1 X#1 Y2", "G1 X- Y2", "G2 X10 Y I5 J0"}) {
    SCOPED_TRACE(line);
    Staged s = Stage({"G0 X0 Y0 F300", line, "G1 Y5"});
    base::MessageLog log;
    EXPECT_FALSE(PlanFeeds(s.lines, s.settings, testing::MakeMotors(), -1, log, {}));
    EXPECT_NE(log.Last().find("Feed - Слово оси без числа, строка 2"), std::string::npos)
        << log.Last();
  }
}

}  // namespace
}  // namespace zelvo::gcode
