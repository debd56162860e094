/*
 * Checks the command stream that EncodeProgram writes for a list of planned records. Most tests
 * build records with MakeProgram, encode them through Encode, parse the bytes with Read and
 * compare commands, segments and final position with values worked out by hand; the first compares
 * raw bytes and the last replays a long generated program. A segment's lead axis and braking data
 * sit in the record it starts from, so lines[0] describes the first move. Targets are absolute,
 * while replayed positions count from zero at the rounded start point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gcode/Encoder.h"
#include "tests/gcode/StreamFixtures.h"

namespace zelvo::gcode {
namespace {

using namespace zelvo::gcode::testing;

// The list is taken by non-const reference because encoding rounds braking values in the records
// themselves. The null log and empty callback leave out progress reports, and a start line of -1
// encodes from the beginning.
Bytes Encode(LineList& lines, const config::Settings& settings, int32_t startLine = -1) {
  ByteQueue queue;
  EncodeProgram(lines, queue, startLine, settings, nullptr, {});
  return Drain(queue);
}

// The 1-based ticks on which the k-th other axis of an Interp steps.
std::vector<int> SteppingTicks(const Bytes& stream, const StreamCommand& interp, int k) {
  std::vector<int> ticks;
  // interp.a is the tick count and bitDataOffset points into the whole stream, so the command must
  // come from a Read of these same bytes. k counts only the masked axes, without the lead: when Y
  // alone accompanies X, Y is k = 0, not 1.
  for (uint32_t t = 0; t < interp.a; ++t)
    if (TickBit(stream.data() + interp.bitDataOffset, t, interp.axisCount, k))
      ticks.push_back(static_cast<int>(t) + 1);
  return ticks;
}

// Fixes the exact byte layout: operands are little-endian, and tick bits start at the lowest bit
// of the first byte. Y's ticks 2 and 6 are bits 1 and 5 of the first byte, 0x22; tick 9 is bit 0
// of the second, 0x01.
TEST(EncodeProgram, WritesTheHandComputedStreamOfAShortDiagonal) {
  LineList lines = MakeProgram(At(0, 0), {{At(10, 3), 100, 50}});
  const Bytes expected = {
      0x18, 0x01,                    // SetFactor 1
      0x0B, 0x14, 0x00, 0x00, 0x00,  // SetStartSpeed 20 (the start speed, below the feed)
      0x17, 0x00, 0x00, 0x00, 0x00,  // LineMarker 0
      0x0C, 0x64, 0x00, 0x00, 0x00,  // FeedUp 100
      0x0F, 0x32, 0x00, 0x00, 0x00,  // SetAccel 50
      0x14, 0x00,                    // SetLeadAxis X
      0x15, 0xFF,                    // SetDirections: every axis +
      0x16, 0x02,                    // SetAxisMask Y
      0x22, 0x0A, 0x22, 0x01,        // Interp8 10 ticks; Y on ticks 2, 6 and 9
      0x17, 0x01, 0x00, 0x00, 0x00,  // LineMarker 1, the last line
  };
  EXPECT_EQ(Encode(lines, MakeSettings(1, 20)), expected);
}

// Each tick adds the other axis's steps to an error; once it exceeds half the tick count, the axis
// steps and the tick count is subtracted. For 3 steps in 10 ticks the error runs 3, 6 (step, -4),
// -1, 2, 5, 8 (step, -2), 1, 4, 7 (step). Exactly half does not step, hence no step on tick 5, nor
// on tick 2 of the 4 to 1 row.
TEST(EncodeProgram, SpreadsTheOtherAxisStepsByTheErrorRule) {
  struct Row {
    float lead;
    float startY;
    float endY;
    std::vector<int> ticks;
  };
  // The third row keeps Y in the mask although 0.2 and 0.4 both round to 0, so an Interp8 is still
  // expected, with no bit set for Y. In the last row the ticks depend on the size of the move
  // alone; its sign goes into the direction bits.
  const Row rows[] = {
      {10, 0, 3, {2, 6, 9}}, {10, 0, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {10, 0.2f, 0.4f, {}},  // Y moves, but makes no whole step
      {4, 0, 1, {3}},        {5, 0, -2, {2, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.lead) + " " + std::to_string(row.endY));
    LineList lines = MakeProgram(At(0, row.startY), {{At(row.lead, row.endY)}});
    const Bytes stream = Encode(lines, MakeSettings(1));
    const ReadBack back = Read(stream);
    ASSERT_TRUE(back.ok);
    const StreamCommand* interp = Find(back, Opcode::Interp8);
    ASSERT_NE(interp, nullptr);
    EXPECT_EQ(SteppingTicks(stream, *interp, 0), row.ticks);
  }
}

// Runs every split of 1 to 40 lead steps between Y and Z, so an error rule that drops or adds a
// step at some ratio shows up. Z ends a quarter step past a whole number: its float distance is
// never zero, yet it must round to lead - dy, which is 0 when dy equals lead.
TEST(EncodeProgram, EveryOtherAxisMakesExactlyItsStepsOverAnyTickCount) {
  for (int k : {1, 2, 3}) {
    for (int lead = 1; lead <= 40; ++lead) {
      for (int dy = 0; dy <= lead; ++dy) {
        SCOPED_TRACE("K " + std::to_string(k) + " lead " + std::to_string(lead) + " dy " +
                     std::to_string(dy));
        LineList lines =
            MakeProgram(At(0, 0, 0), {{At(static_cast<float>(lead), static_cast<float>(dy),
                                          static_cast<float>(lead - dy) + 0.25f)}});
        const ReadBack back = Read(Encode(lines, MakeSettings(k)));
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.segments.size(), 1u);
        EXPECT_EQ(back.segments[0].ticks, static_cast<uint32_t>(lead * k));
        EXPECT_EQ(back.summary.position[0], lead);
        EXPECT_EQ(back.summary.position[1], dy);
        EXPECT_EQ(back.summary.position[2], lead - dy);
      }
    }
  }
}

// The operand width goes up just past 255 and 65535 ticks. Bit data takes one bit per tick for the
// single other axis, rounded up to whole bytes: 10 ticks need 2 bytes, 300 need 38 and 70000 need
// 8750.
TEST(EncodeProgram, TheTickCountChoosesTheOperandWidth) {
  struct Row {
    float lead;
    float y;
    Opcode motion;
    uint64_t bitDataSize;
  };
  const Row rows[] = {
      {255, 0, Opcode::Move8, 0},     {256, 0, Opcode::Move16, 0},
      {65535, 0, Opcode::Move16, 0},  {65536, 0, Opcode::Move32, 0},
      {10, 1, Opcode::Interp8, 2},    {8, 1, Opcode::Interp8, 1},
      {300, 7, Opcode::Interp16, 38}, {70000, 3, Opcode::Interp32, 8750},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lead);
    LineList lines = MakeProgram(At(0, 0), {{At(row.lead, row.y)}});
    const ReadBack back = Read(Encode(lines, MakeSettings(1)));
    ASSERT_TRUE(back.ok);
    const StreamCommand* motion = Find(back, row.motion);
    ASSERT_NE(motion, nullptr) << Names(back);
    EXPECT_EQ(motion->a, static_cast<uint32_t>(row.lead));
    EXPECT_EQ(motion->bitDataSize, row.bitDataSize);
  }
}

// The controller keeps modal values between segments, so a repeated value must produce no command.
// A single-axis Move8 leaves the axis mask alone, which is why the fourth segment can interpolate
// Y without a new SetAxisMask, and so can the last one after Y has led in between.
TEST(EncodeProgram, WritesFeedAccelerationLeadAxisAndMasksOnlyWhenTheyChange) {
  LineList lines = MakeProgram(At(0, 0), {
                                             {At(10, 5), 100, 50},
                                             {At(20, 10), 100, 50},  // nothing changes
                                             {At(30, 10), 80, 60},   // single axis, slower
                                             {At(40, 15), 80, 60},   // the mask is still in force
                                             {At(40, 35), 120, 60},  // Y leads, faster
                                             {At(30, 25), 120, 60},  // both back, X leads the tie
                                         });
  const ReadBack back = Read(Encode(lines, MakeSettings(1)));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(Names(back),
            "SetFactor SetStartSpeed "
            "LineMarker FeedUp SetAccel SetLeadAxis SetDirections SetAxisMask Interp8 "
            "LineMarker Interp8 "
            "LineMarker FeedDown SetAccel Move8 "
            "LineMarker Interp8 "
            "LineMarker FeedUp SetLeadAxis Move8 "
            "LineMarker SetLeadAxis SetDirections Interp8 "
            "LineMarker");
  std::vector<uint32_t> operands;
  for (const StreamCommand& command : back.commands)
    if (command.opcode == Opcode::FeedUp || command.opcode == Opcode::FeedDown ||
        command.opcode == Opcode::SetDirections || command.opcode == Opcode::SetLeadAxis)
      operands.push_back(command.a);
  // The operands in stream order: feed 100, lead X, all directions positive, feed 80, feed 120,
  // lead Y, lead X, and then 0xFC, where bits 0 and 1 are clear because X and Y both run
  // backwards.
  EXPECT_EQ(operands, (std::vector<uint32_t>{100, 0, 0xFF, 80, 120, 1, 0, 0xFC}));
  EXPECT_EQ(back.summary.position[0], 30);
  EXPECT_EQ(back.summary.position[1], 25);
}

// Both 10 and 10.4 round to step 10, so the middle segment has no lead step and is dropped
// together with its line marker, feed 70 and acceleration 30. The modal state must stay at 100 and
// 50: if the skipped values were remembered, the last segment would write FeedUp and SetAccel
// again.
TEST(EncodeProgram, ASegmentWithoutAWholeLeadStepWritesNothing) {
  LineList lines = MakeProgram(At(0), {{At(10), 100, 50}, {At(10.4f), 70, 30}, {At(20), 100, 50}});
  const ReadBack back = Read(Encode(lines, MakeSettings(1)));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(Names(back),
            "SetFactor SetStartSpeed LineMarker FeedUp SetAccel SetLeadAxis SetDirections Move8 "
            "LineMarker Move8 LineMarker");
  EXPECT_EQ(back.commands[8].a, 2u);  // the segment from line 2: line 1's was skipped
  EXPECT_EQ(back.summary.position[0], 20);
}

// K ticks make one lead step, so 100 steps at K = 2 take 200 ticks, and start speed, feed and
// acceleration double to keep the motion the same in real time. Y still makes 30 steps, now spread
// over 200 ticks.
TEST(EncodeProgram, KMultipliesTicksAndSpeedsWhileOtherAxesKeepTheirSteps) {
  LineList lines = MakeProgram(At(0, 0), {{At(100, 30), 250.25f, 30.75f}});
  const Bytes stream = Encode(lines, MakeSettings(2, 5));
  const ReadBack back = Read(stream);
  ASSERT_TRUE(back.ok);
  const StreamCommand* interp = Find(back, Opcode::Interp8);
  ASSERT_NE(interp, nullptr);
  EXPECT_EQ(interp->a, 200u);
  EXPECT_EQ(SteppingTicks(stream, *interp, 0).size(), 30u);
  EXPECT_EQ(back.summary.position[0], 100);
  EXPECT_EQ(back.summary.position[1], 30);
  EXPECT_EQ(Find(back, Opcode::SetFactor)->a, 2u);
  EXPECT_EQ(Find(back, Opcode::SetStartSpeed)->a, 10u);
  EXPECT_EQ(Find(back, Opcode::FeedUp)->a, 500u);   // 500.5, halves to even
  EXPECT_EQ(Find(back, Opcode::SetAccel)->a, 62u);  // 61.5, halves to even
}

TEST(EncodeProgram, RoundsTargetsHalvesAwayFromZeroAndSpeedsHalvesToEven) {
  struct Row {
    float x;
    float y;
    float feed;
    int64_t steps[2];
    uint32_t feedUp;
  };
  const Row rows[] = {
      {2.5f, 0, 2.5f, {3, 0}, 2},
      {-2.5f, 0, 3.5f, {-3, 0}, 4},
      {10, -0.5f, 0.4f, {10, -1}, 1},  // the feed is at least 1 tick per second
      {-10, 1.5f, 1e10f, {-10, 2}, 0x7FFFFFFFu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    LineList lines = MakeProgram(At(0, 0), {{At(row.x, row.y), row.feed}});
    const ReadBack back = Read(Encode(lines, MakeSettings(1)));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.summary.position[0], row.steps[0]);
    EXPECT_EQ(back.summary.position[1], row.steps[1]);
    EXPECT_EQ(Find(back, Opcode::FeedUp)->a, row.feedUp);
  }
}

TEST(EncodeProgram, StartsFromTheGivenLineOrFromTheBeginningWhenNoRecordHasIt) {
  const std::vector<Move> moves = {
      {At(10.5f, 2), 100}, {At(20, 5.5f), 90}, {At(31, 7), 110}, {At(40, 0), 100}};
  LineList lines = MakeProgram(At(0.25f, 0), moves);
  const ReadBack back = Read(Encode(lines, MakeSettings(2, 10), 2));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(Names(back).rfind("SetFactor SetStartSpeed LineMarker FeedUp", 0), 0u) << Names(back);
  EXPECT_EQ(back.commands[2].a, 2u);
  EXPECT_EQ(back.commands[1].a, 20u);  // min(feed 90, start speed 10) × 2
  EXPECT_EQ(back.segments.size(), 2u);
  EXPECT_EQ(back.summary.position[0], 40 - 20);
  EXPECT_EQ(back.summary.position[1], 0 - 6);

  const Bytes whole = Encode(lines, MakeSettings(2, 10));
  // -1 asks for the beginning, 0 is the first record's own line, and 99 matches no record; each
  // must give the same bytes as the whole program.
  for (int32_t startLine : {-1, 0, 99})
    EXPECT_EQ(Encode(lines, MakeSettings(2, 10), startLine), whole) << startLine;
  const ReadBack all = Read(whole);
  EXPECT_EQ(all.segments.size(), 4u);
  EXPECT_EQ(all.summary.position[0], 40);
}

// Issue-14 mend: the braking width follows the operands actually written.
TEST(EncodeProgram, BrakingOperandsAreWrittenInAWidthTheyFit) {
  // a and b are the operands in ticks, while writtenSpeed and writtenStart are the values left in
  // the record, in steps. Fractions are cut off before K is applied: at K = 2, 100.9 gives 100 and
  // then 200, and 60.5 gives 60 and then 2 × 60 - 1 = 119.
  struct Row {
    int32_t k;
    float startSpeed;
    float brakeSpeed;
    float brakeStart;
    Opcode opcode;
    uint32_t a;
    uint32_t b;
    float writtenSpeed;
    float writtenStart;
  };
  // Both operands share one width, set by the larger. The speed is first raised to the start
  // speed, and a braking point that truncates to 0 becomes 1, with 1 as its operand too.
  const Row rows[] = {
      // Braking speed below 256 raised to a start speed above it: Brake16, not a cut Brake8.
      {1, 300, 100.6f, 50.7f, Opcode::Brake16, 300, 49, 300, 50},
      {1, 10, 100.4f, 1000.2f, Opcode::Brake16, 100, 999, 100,
       1000},  // speed fits 8 bits, ticks not
      {2, 10, 100.9f, 60.5f, Opcode::Brake8, 200, 119, 100, 60},
      {1, 10, 20, 0.4f, Opcode::Brake8, 20, 1, 20, 1},  // a braking point at the very start
      {1, 10, 70000, 10, Opcode::Brake32, 70000, 9, 70000, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.brakeSpeed) + " " + std::to_string(row.brakeStart));
    LineList lines = MakeProgram(At(0), {{At(2000), 5000, 100}});
    lines[0].brakeFlag = 1;
    lines[0].brakeSpeed = row.brakeSpeed;
    lines[0].brakeStart = row.brakeStart;
    const Bytes first = Encode(lines, MakeSettings(row.k, row.startSpeed));
    const ReadBack back = Read(first);
    ASSERT_TRUE(back.ok);
    const StreamCommand* brake = Find(back, row.opcode);
    ASSERT_NE(brake, nullptr) << Names(back);
    EXPECT_EQ(brake->a, row.a);
    EXPECT_EQ(brake->b, row.b);
    EXPECT_EQ(lines[0].brakeSpeed, row.writtenSpeed);
    EXPECT_EQ(lines[0].brakeStart, row.writtenStart);
    // The first run has replaced the braking values in the records with whole numbers. Encoding
    // the same list again, as a restart would, must find nothing more to change.
    EXPECT_EQ(Encode(lines, MakeSettings(row.k, row.startSpeed)), first)
        << "a second encoding differs";
  }
}

// The written value is K times the smaller of feed and start speed, both compared in steps per
// second: min(300, 500) × 2 = 600. stepsPerUnit varies over the rows to show that it has no part
// in this; at 1000 steps per unit, a feed of 1000 is only 60 units/min, and comparing that would
// give a far lower start.
TEST(EncodeProgram, TheFirstSegmentNeverStartsAboveTheLeadAxisStartSpeed) {
  struct Row {
    float feed;
    float startSpeed;
    float stepsPerUnit;
    int32_t k;
    uint32_t written;
  };
  const Row rows[] = {
      {1000, 500, 1000, 1, 500},  // a fine axis: the feed in units/min is far below both
      {1000, 500, 10, 1, 500},
      {300, 500, 100, 2, 600},
      {300, 500, 1, 1, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stepsPerUnit);
    config::Settings settings = MakeSettings(row.k, row.startSpeed);
    settings.channels[0].stepsPerUnit = row.stepsPerUnit;
    LineList lines = MakeProgram(At(0), {{At(100), row.feed}});
    const ReadBack back = Read(Encode(lines, settings));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(Find(back, Opcode::SetStartSpeed)->a, row.written);
  }
}

// Y is inverted, so its positive move clears bit 1 (0xFD) and its negative move sets it (0xFF).
// Read gets the same inversion as the mask 0b10, so the replayed steps come out in program
// directions, 4 and -8.
TEST(EncodeProgram, DirectionBitsAreElectricalUnderInvertDirection) {
  config::Settings settings = MakeSettings(1);
  settings.channels[1].invertDirection = 1;
  LineList lines = MakeProgram(At(0, 0), {{At(10, 4)}, {At(20, -4)}});
  const ReadBack back = Read(Encode(lines, settings), 0b10);
  ASSERT_TRUE(back.ok);
  std::vector<uint32_t> directions;
  for (const StreamCommand& command : back.commands)
    if (command.opcode == Opcode::SetDirections) directions.push_back(command.a);
  EXPECT_EQ(directions, (std::vector<uint32_t>{0xFD, 0xFF}));
  EXPECT_EQ(back.segments[0].steps[1], 4);
  EXPECT_EQ(back.segments[1].steps[1], -8);
}

TEST(EncodeProgram, AnOtherAxisWithOneStepMoreThanTheTicksLeadsSoNoStepIsLost) {
  // Equal float deltas (10.5); rounding gives X 10 whole steps and Y 11. With K = 1 there are
  // only 10 ticks for X, so Y leads this segment.
  LineList lines = MakeProgram(At(0.75f, 0.25f), {{At(11.25f, 10.75f)}, {At(21.25f, 20.75f)}});
  // The case depends on the tie being planned with X as lead; with Y planned, the encoder would
  // have nothing to switch.
  ASSERT_EQ(lines[0].leadAxis, 0);
  const ReadBack back = Read(Encode(lines, MakeSettings(1)));
  ASSERT_TRUE(back.ok);
  ASSERT_EQ(back.segments.size(), 2u);
  EXPECT_EQ(back.segments[0].leadAxis, 1);
  EXPECT_EQ(back.segments[0].ticks, 11u);
  EXPECT_EQ(back.segments[0].steps[0], 10);
  EXPECT_EQ(back.segments[0].steps[1], 11);
  EXPECT_EQ(back.segments[1].leadAxis, 0);  // 10 and 10: the planned lead again
  EXPECT_EQ(back.summary.position[0], 21 - 1);
  EXPECT_EQ(back.summary.position[1], 21 - 0);

  // With K = 2 there are ticks enough: the planned lead stays.
  const ReadBack twice = Read(Encode(lines, MakeSettings(2)));
  EXPECT_EQ(twice.segments[0].leadAxis, 0);
  EXPECT_EQ(twice.segments[0].steps[1], 11);
}

// 20,000,000 steps × 255 is 5,100,000,000 ticks, above the 32-bit limit of 4,294,967,295. That
// limit is itself 255 × 16,843,009, so the first command is full and still ends on a whole lead
// step; the other 3,156,991 steps go into the second.
TEST(EncodeProgram, AMoveLongerThanA32BitTickCountIsSplitIntoWholeLeadSteps) {
  LineList lines = MakeProgram(At(0), {{At(20000000)}});
  const ReadBack back = Read(Encode(lines, MakeSettings(255)));
  ASSERT_TRUE(back.ok);
  ASSERT_EQ(back.segments.size(), 2u);
  EXPECT_EQ(back.segments[0].ticks, 4294967295u);
  EXPECT_EQ(back.segments[0].ticks % 255, 0u);
  EXPECT_EQ(uint64_t{back.segments[0].ticks} + back.segments[1].ticks, uint64_t{20000000} * 255);
  EXPECT_EQ(back.summary.position[0], 20000000);
}

// The planner keeps targets within 2^24 steps of zero, so the longest segment is 2^25 steps:
// at the largest K its tick count needs two 32-bit commands, neither overflowing, and the
// board ends exactly at the far side.
TEST(EncodeProgram, TheLongestSegmentThePlannerLetsThroughFitsItsCommands) {
  // A float holds every whole number up to 2^24 exactly, so neither end of the move is rounded. Of
  // 33,554,432 × 255 ticks the first command takes 4,294,967,295, leaving 4,261,412,865, which
  // still fits 32 bits.
  const float edge = 16777216.0f;
  LineList lines = MakeProgram(At(-edge), {{At(edge)}});
  const ReadBack back = Read(Encode(lines, MakeSettings(255)));
  ASSERT_TRUE(back.ok);
  ASSERT_EQ(back.segments.size(), 2u);
  EXPECT_EQ(uint64_t{back.segments[0].ticks} + back.segments[1].ticks, (uint64_t{1} << 25) * 255);
  EXPECT_EQ(back.summary.position[0], int64_t{1} << 25);
}

TEST(EncodeProgram, ReportsProgressAndLogsTheStreamSizeOnlyWithACallback) {
  std::vector<Move> moves;
  for (int i = 1; i <= 200; ++i)
    moves.push_back({At(static_cast<float>(i * 10), static_cast<float>(i % 7))});
  LineList lines = MakeProgram(At(0), moves);
  std::vector<std::pair<int32_t, std::string>> reports;
  base::MessageLog log([] { return std::tm{}; });
  ByteQueue queue;
  EncodeProgram(lines, queue, -1, MakeSettings(1), &log, [&](int32_t value, std::string_view text) {
    reports.emplace_back(value, std::string(text));
  });
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].second, "Интерполяция - 1.99%");  // line 4 of 201: every 4 lines
  // A report every 4 lines gives about 50 for 201 records; the bound is looser so that it does not
  // depend on how the last lines are reported.
  EXPECT_GE(reports.size(), 45u);
  for (std::size_t i = 1; i < reports.size(); ++i)
    EXPECT_GE(reports[i].first, reports[i - 1].first);
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_NE(log.Last().find("К передаче - " + std::to_string(queue.Count()) + "байт"),
            std::string::npos)
      << log.Last();

  // With a log but no callback the log must stay empty, and the stream keeps the same length.
  base::MessageLog quiet([] { return std::tm{}; });
  ByteQueue again;
  EncodeProgram(lines, again, -1, MakeSettings(1), &quiet, {});
  EXPECT_EQ(quiet.Count(), 0u);
  EXPECT_EQ(again.Count(), queue.Count());
}

// A lone start record and an empty list both have no segment, yet each must give a complete
// stream: the two header commands, with K in SetFactor, and the closing line marker.
TEST(EncodeProgram, AProgramWithoutSegmentsStillFramesTheStream) {
  LineList onlyStart = MakeProgram(At(5), {});
  onlyStart[0].lineIndex = 0;
  EXPECT_EQ(Names(Read(Encode(onlyStart, MakeSettings(3)))), "SetFactor SetStartSpeed LineMarker");
  LineList none;
  const ReadBack back = Read(Encode(none, MakeSettings(3)));
  EXPECT_EQ(Names(back), "SetFactor SetStartSpeed LineMarker");
  EXPECT_EQ(back.commands[0].a, 3u);
}

// A long program with fractional targets on four axes: many diagonals (where rounding gives
// one axis a step more than another), single-axis moves and sign changes.
std::vector<Move> GeneratedMoves(int count) {
  // The fixed seed repeats the same program on every run, so a failing line can be found again.
  std::mt19937 random(20261218);
  auto below = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
  std::vector<Move> moves;
  Axes at = At(0.3f, 0.7f, 0.5f, 0);
  for (int i = 0; i < count; ++i) {
    const int kind = below(4);
    // Whole steps from 1 to 40 plus up to 7/8 in eighths. Eighths are exact in binary, and they
    // leave the targets between steps so that rounding varies from move to move.
    const float leadStep = static_cast<float>(1 + below(40)) + static_cast<float>(below(8)) / 8;
    const float sign = below(2) ? 1.0f : -1.0f;
    Axes next = at;
    if (kind == 0) {
      next[static_cast<std::size_t>(below(4))] += sign * leadStep;
    } else if (kind == 1) {
      next[0] += sign * leadStep;
      next[1] += (below(2) ? 1.0f : -1.0f) * leadStep;  // an exact diagonal
    } else {
      // Each of the four axes moves by -40 to 40 steps plus 0 to 3 quarters, which gives frequent
      // sign changes and so new direction masks.
      for (std::size_t axis = 0; axis < 4; ++axis)
        next[axis] += static_cast<float>(below(2 * 40 + 1) - 40) + static_cast<float>(below(4)) / 4;
      next[static_cast<std::size_t>(below(4))] += sign * 41;  // one axis clearly leads
    }
    // Only three feeds and two accelerations are drawn, so neighbouring moves often share a value
    // and often differ, covering both written and omitted modal commands.
    moves.push_back(
        {next, static_cast<float>(50 + below(3) * 25), static_cast<float>(100 + below(2) * 100)});
    at = next;
  }
  return moves;
}

TEST(EncodeProgram, AGeneratedProgramOf100000LinesReplaysExactly) {
  LineList lines = MakeProgram(At(0.3f, 0.7f, 0.5f, 0), GeneratedMoves(100000));
  for (int32_t k : {1, 2}) {
    for (int32_t startLine : {-1, 61234}) {
      SCOPED_TRACE("K " + std::to_string(k) + " from line " + std::to_string(startLine));
      ExpectExactReplay(lines, MakeSettings(k), startLine);
    }
  }
}

}  // namespace
}  // namespace zelvo::gcode
