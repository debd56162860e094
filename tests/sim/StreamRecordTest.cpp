// The board's record of what it executed, read back with the tests' own decoder: whole segments,
// a segment cut off by a stop, positions set by the host and a restart, each as the board's
// own position says.
#include <gtest/gtest.h>

#include "tests/sim/BoardOnLine.h"
#include "tests/sim/StreamBuilder.h"
#include "tests/support/ExecutedRecord.h"
#include "tests/support/TempDir.h"

namespace zelvo::sim {
namespace {

using namespace std::chrono_literals;
using link::FrameType;
using testing::BoardOnLine;
using testing::Bytes;
using testing::StreamBuilder;
using zelvo::testing::DecodeStream;
using zelvo::testing::ExecutedRecord;
using zelvo::testing::ReadExecutedRecord;
using zelvo::testing::TempDir;

// The record lands in dir, so the tests declare their TempDir before the board: destruction runs
// in reverse order, and the folder outlives the board that writes into it.
BoardOptions Recording(const TempDir& dir) {
  BoardOptions options = testing::Fast();
  options.recordPath = (dir / "executed.txt").string();
  return options;
}

std::array<int64_t, 8> Positions(const BoardView& view) {
  std::array<int64_t, 8> positions{};
  for (std::size_t i = 0; i < 8; ++i) positions[i] = view.positions[i];
  return positions;
}

TEST(StreamRecord, HoldsEveryExecutedSegmentWithItsLineAndSteps) {
  TempDir dir;
  BoardOnLine b(Recording(dir));
  // With factor 2 the lead axis takes one step every two ticks, so 2 * 3000 ticks make 3000 lead
  // steps. A set direction bit means positive, a clear one negative. The Interp counts belong to
  // the axes of the mask in ascending order. The last Line has no motion behind it and must add no
  // segment.
  const Bytes stream = StreamBuilder()
                           .Factor(2)
                           .StartSpeed(200)
                           .Line(0)
                           .Feed(8000)
                           .Accel(40000)
                           .Lead(0)
                           .Directions(0b0101)
                           .Mask(0b0110)
                           .Interp(2 * 3000, {1200, 2999})
                           .Line(3)
                           .Lead(3)
                           .Directions(0b0001)
                           .Move32(2 * 700)
                           .Line(4)
                           .Lead(1)
                           .Directions(0b0010)
                           .Mask(0b0101)
                           .Interp(2 * 50, {7, 3})
                           .Line(6)
                           .bytes;
  b.SendStream(stream);
  b.StartAndWaitIdle();
  const ExecutedRecord record = ReadExecutedRecord(dir / "executed.txt");
  ASSERT_TRUE(record.valid) << record.error;
  // This decodes the bytes as sent, without the board, so a match shows that the board ran and
  // recorded the whole stream.
  const ExecutedRecord sent = DecodeStream(stream);
  ASSERT_TRUE(sent.valid) << sent.error;
  ASSERT_EQ(record.segments.size(), 3u);
  EXPECT_TRUE(MissingSegments(sent.segments, {&record}).empty());
  const std::pair<int32_t, std::array<int64_t, 8>> expected[] = {
      {0, {3000, -1200, 2999}}, {3, {0, 0, 0, -700}}, {4, {-7, 50, -3}}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(record.segments[i].Complete());
    EXPECT_EQ(record.segments[i].line, expected[i].first);
    EXPECT_EQ(record.segments[i].steps, expected[i].second);
  }
  EXPECT_EQ(record.position, Positions(b.board.View()));
  EXPECT_EQ(sent.position, record.position);
}

TEST(StreamRecord, ASegmentCutOffCountsOnlyItsExecutedTicks) {
  TempDir dir;
  int64_t stoppedAt = 0;
  {
    BoardOnLine b(Recording(dir));
    // Byte 8 and four 32-bit values set the positions, here 5 for axis 0 and 10 for axis 1. The
    // wait below makes sure they are in force before the stream is sent.
    Bytes set = {8};
    for (int32_t v : {5, 10, 0, 0}) link::AppendU32(set, static_cast<uint32_t>(v));
    ASSERT_TRUE(b.line.Write(testing::CommandFrame(set)));
    ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.positions[1] == 10; }, 2s));
    // The lead axis has 100000 steps to go and the wait below ends soon after position 200, which
    // leaves a long stretch for the stop to cut into.
    b.SendStream(StreamBuilder()
                     .Factor(1)
                     .StartSpeed(2000)
                     .Feed(2000)
                     .Line(7)
                     .Lead(1)
                     .Directions(0b0011)
                     .Mask(0b0001)
                     .Interp(100000, {33333})
                     .bytes);
    ASSERT_TRUE(b.Ask(testing::CommandFrame({2}), FrameType::Ack));
    ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.positions[1] > 200; }, 5s));
    ASSERT_TRUE(b.Ask(testing::CommandFrame({4}), FrameType::Ack));
    // Nothing waits between the Ack of the stop and this read, so the cut segment must be in the
    // record by then.
    const ExecutedRecord stopped = ReadExecutedRecord(dir / "executed.txt");
    ASSERT_TRUE(stopped.valid) << stopped.error;
    ASSERT_EQ(stopped.segments.size(), 1u);
    EXPECT_FALSE(stopped.segments[0].Complete());
    EXPECT_EQ(stopped.segments[0].line, 7);
    EXPECT_EQ(stopped.stops, 1);
    EXPECT_EQ(stopped.position, Positions(b.board.View()));
    stoppedAt = stopped.position[0];
    // A second job after the stop, cut off by the board going away.
    b.line.Discard();
    b.SendStream(StreamBuilder()
                     .Factor(1)
                     .StartSpeed(2000)
                     .Feed(2000)
                     .Line(9)
                     .Lead(0)
                     .Directions(0)
                     .Move32(1000000)
                     .bytes,
                 100);
    ASSERT_TRUE(b.Ask(testing::CommandFrame({2}), FrameType::Ack));
    ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.positions[0] < -100; }, 5s));
    b.board.Stop();
  }
  const ExecutedRecord record = ReadExecutedRecord(dir / "executed.txt");
  ASSERT_TRUE(record.valid) << record.error;
  ASSERT_EQ(record.segments.size(), 2u);
  EXPECT_EQ(record.segments[1].line, 9);
  EXPECT_FALSE(record.segments[1].Complete());
  EXPECT_LT(record.position[0], -100);
  // With factor 1 and a clear direction bit each executed tick takes one step off axis 0: from 70,
  // 200 ticks would end at -130. The board is gone by now, so this sum replaces the comparison
  // with its View.
  EXPECT_EQ(record.position[0], stoppedAt - static_cast<int64_t>(record.segments[1].ticksDone));
}

TEST(StreamRecord, ARestartForgetsPositionsAndStreamState) {
  TempDir dir;
  BoardOptions options = Recording(dir);
  // The stream, the start and the blank command make three, so another frame sent before the blank
  // one would bring the restart forward.
  options.faults.resetAfter = 3;  // the blank command after the start
  options.restartMs = 20;
  BoardOnLine b(options);
  b.SendStream(StreamBuilder()
                   .Factor(1)
                   .StartSpeed(2000)
                   .Feed(2000)
                   .Line(2)
                   .Lead(2)
                   .Directions(0b0100)
                   .Move32(1000000)
                   .bytes);
  ASSERT_TRUE(b.Ask(testing::CommandFrame({2}), FrameType::Ack));
  // Axis 2 has to leave 0 first, otherwise the zero positions expected at the end would prove
  // nothing.
  ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.positions[2] > 50; }, 5s));
  ASSERT_TRUE(b.line.Write(testing::CommandFrame({0})));
  // The restart count alone is not enough: the view is compared only once the board has also ended
  // its silence.
  ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.restarts == 1 && !v.silent; }, 5s));
  const ExecutedRecord record = ReadExecutedRecord(dir / "executed.txt");
  ASSERT_TRUE(record.valid) << record.error;
  EXPECT_EQ(record.restarts, 1);
  ASSERT_EQ(record.segments.size(), 1u);
  EXPECT_FALSE(record.segments[0].Complete());
  EXPECT_EQ(record.position, Positions(b.board.View()));
  EXPECT_EQ(record.position, (std::array<int64_t, 8>{}));
}

TEST(StreamRecord, ABrokenRecordSaysWhere) {
  const std::pair<const char*, const char*> rows[] = {
      {"C 1801\nC 1e05\n", "line 2"},  // a Move written as a plain command
      {"M 3 1e\n", "line 1"},          // a Move without its tick count
      {"# note\nX\n", "line 2"},
      {"C 1601\nM 9 2209ff\n", "line 2"},  // nine ticks of one axis need two bytes
  };
  for (const auto& [text, where] : rows) {
    SCOPED_TRACE(text);
    const ExecutedRecord record = zelvo::testing::DecodeExecutedRecord(text);
    EXPECT_FALSE(record.valid);
    // rfind from position 0 can match only at the start, so the error has to begin with the line
    // number.
    EXPECT_EQ(record.error.rfind(where, 0), 0u) << record.error;
  }
  // An Interp of no axis but the lead has no bit data.
  EXPECT_TRUE(zelvo::testing::DecodeExecutedRecord("C 1600\nM 9 2209\n").valid);
}

}  // namespace
}  // namespace zelvo::sim
