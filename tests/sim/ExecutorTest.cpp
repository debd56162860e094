/*
 * Drives the stream executor directly, with no board or line in between. StreamBuilder composes
 * the commands, AppendStream puts them into the bounded buffer, and after StartExecution each
 * AdvanceExecution call consumes them for a slice of simulated time. The tests then read
 * positions, motion time, buffer fill and halt reason from the Executor, which carries all state
 * between calls. Once stopped or halted, it is started again before the next stream runs; merely
 * running out of bytes needs no new start.
 */
#include <gtest/gtest.h>

#include "sim/Executor.h"
#include "tests/sim/StreamBuilder.h"

namespace zelvo::sim {
namespace {

using testing::StreamBuilder;

// The default capacity of 1 << 20 bytes holds any of these streams whole, so motion never waits
// for data unless a test withholds some.
Executor Loaded(const std::vector<uint8_t>& stream, int32_t capacity = 1 << 20) {
  Executor ex;
  ex.capacity = capacity;
  EXPECT_TRUE(AppendStream(ex, stream));
  StartExecution(ex);
  return ex;
}

void RunInSteps(Executor& ex, double step, double total) {
  for (double t = 0; t < total; t += step) AdvanceExecution(ex, step);
}

// Durations worked out by hand from the speed model (ticks/s, ticks/s²):
//  ramp 100 -> 1000 at 10000: 0.09 s over 49.5 ticks, then 950.5 ticks at 1000 = 1.0405 s;
//  1000 held for 900 ticks (0.9 s), brake to 100 over 49.5 ticks (0.09 s), 50.5 at 100 = 1.495 s;
//  the first row with K = 4: four ticks a step, every value four times larger: 1.0405 s;
//  1000 -> 500 at 5000: 0.1 s over 75 ticks, then 925 ticks at 500 = 1.95 s.
TEST(Executor, SegmentDurationsFollowTheSpeedModel) {
  // One stream with its expected motion time and the signed step count of lead axis 0.
  struct Row {
    const char* name;
    std::vector<uint8_t> stream;
    double seconds;
    int32_t leadSteps;
  };
  // Each stream ends in Line(1), so reaching programLine 1 shows that the command after the move
  // was consumed too. With factor 4, Move32(4000) counts ticks and gives 1000 steps; the ramp
  // takes 198 ticks in 0.09 s and the other 3802 ticks at 4000 take 0.9505 s. The last row clears
  // the direction bit and therefore ends at -1000.
  const Row rows[] = {
      {"accelerate then cruise",
       StreamBuilder()
           .Factor(1)
           .StartSpeed(100)
           .Line(0)
           .Feed(1000)
           .Accel(10000)
           .Lead(0)
           .Directions(1)
           .Move32(1000)
           .Line(1)
           .bytes,
       1.0405, 1000},
      {"cruise then brake",
       StreamBuilder()
           .Factor(1)
           .StartSpeed(1000)
           .Line(0)
           .Feed(1000)
           .Accel(10000)
           .Lead(0)
           .Directions(1)
           .Brake16(100, 899)
           .Move32(1000)
           .Line(1)
           .bytes,
       1.495, 1000},
      {"four ticks a step",
       StreamBuilder()
           .Factor(4)
           .StartSpeed(400)
           .Line(0)
           .Feed(4000)
           .Accel(40000)
           .Lead(0)
           .Directions(1)
           .Move32(4000)
           .Line(1)
           .bytes,
       1.0405, 1000},
      {"slow down to a lower feed",
       StreamBuilder()
           .Factor(1)
           .StartSpeed(1000)
           .Line(0)
           .Feed(500)
           .Accel(5000)
           .Lead(0)
           .Directions(0)
           .Move32(1000)
           .Line(1)
           .bytes,
       1.95, -1000},
  };
  for (const Row& row : rows) {
    // The result must not depend on how time is sliced, from 1 ms pieces up to one slice longer
    // than the whole segment.
    for (double step : {0.001, 0.37, 100.0}) {
      SCOPED_TRACE(std::string(row.name) + ", step " + std::to_string(step));
      Executor ex = Loaded(row.stream);
      RunInSteps(ex, step, 3.0);
      // `elapsed` counts motion only, so it stays at the segment's duration although at least 3 s
      // were given.
      EXPECT_NEAR(ex.elapsed, row.seconds, 1e-6);
      EXPECT_EQ(ex.positions[0], row.leadSteps);
      EXPECT_EQ(BufferFill(ex), 0);
      EXPECT_FALSE(IsExecuting(ex));
      EXPECT_EQ(ex.programLine, 1);
    }
  }
}

// Mask 0b1010 selects axes 1 and 3, and the step counts {3, 10} belong to them in that order; the
// lead axis steps without being in the mask. Axis 2 is neither lead nor masked and must stay at 0.
TEST(Executor, InterpStepsEveryAxisByItsBitsAndDirections) {
  // Lead axis 0 forward 10 steps; axis 1 backward 3, axis 3 forward 10 (a step on every tick).
  const auto stream = StreamBuilder()
                          .Factor(1)
                          .StartSpeed(500)
                          .Line(4)
                          .Feed(500)
                          .Accel(0)
                          .Lead(0)
                          .Directions(0b1001)
                          .Mask(0b1010)
                          .Interp(10, {3, 10})
                          .Line(5)
                          .bytes;
  Executor ex = Loaded(stream);
  AdvanceExecution(ex, 1.0);
  EXPECT_EQ(ex.positions[0], 10);
  EXPECT_EQ(ex.positions[1], -3);
  EXPECT_EQ(ex.positions[2], 0);
  EXPECT_EQ(ex.positions[3], 10);
  // Start speed equals feed, so there is no ramp: 10 ticks at 500 ticks/s take 0.02 s.
  EXPECT_NEAR(ex.elapsed, 10 / 500.0, 1e-9);
  EXPECT_EQ(BufferFill(ex), 0);
}

TEST(Executor, BitDataLargerThanTheBufferIsTakenAsItIsExecuted) {
  // 4000 ticks of two axes: 1000 bytes of bit data through a buffer of 64 bytes.
  const auto stream = StreamBuilder()
                          .Factor(2)
                          .StartSpeed(2000)
                          .Line(0)
                          .Feed(2000)
                          .Accel(0)
                          .Lead(2)
                          .Directions(0b0111)
                          .Mask(0b0011)
                          .Interp(4000, {1500, 37})
                          .Line(1)
                          .bytes;
  ASSERT_GT(stream.size(), 1000u);
  Executor ex;
  // Far smaller than the segment, so execution must begin before the bit data is complete and free
  // room as it goes.
  ex.capacity = 64;
  StartExecution(ex);
  std::size_t sent = 0;
  int passes = 0;
  // Runs until everything is sent and executed; the pass limit turns a stalled executor into a
  // failed test instead of an endless loop.
  while ((sent < stream.size() || IsExecuting(ex)) && ++passes < 100000) {
    const std::size_t piece = std::min<std::size_t>(16, stream.size() - sent);
    // A refused piece leaves `sent` unchanged, so the same bytes are offered again once motion has
    // made room.
    if (piece > 0 && AppendStream(ex, std::span(stream.data() + sent, piece))) sent += piece;
    ASSERT_LE(BufferFill(ex), 64);
    // At 2000 ticks/s a millisecond is 2 ticks, or 4 bits for two axes, so data is offered much
    // faster than it is used and the buffer limit is really tested.
    AdvanceExecution(ex, 0.001);
  }
  EXPECT_EQ(sent, stream.size());
  EXPECT_EQ(ex.positions[0], 1500);
  EXPECT_EQ(ex.positions[1], 37);
  // Lead axis 2 is not in the mask; 4000 ticks at factor 2 give its 2000 steps.
  EXPECT_EQ(ex.positions[2], 2000);
  // Waiting for bytes is not motion: the run takes its 4000 ticks at 2000 ticks/s.
  EXPECT_NEAR(ex.elapsed, 2.0, 1e-6);
}

// A command may be split at any byte between two appends, so the executor must not act on an
// operand it holds only in part.
TEST(Executor, ACommandCutShortWaitsForItsLastBytes) {
  const auto stream = StreamBuilder()
                          .Factor(1)
                          .StartSpeed(100)
                          .Feed(100)
                          .Accel(0)
                          .Lead(1)
                          .Directions(2)
                          .Move32(50)
                          .Line(2)
                          .bytes;
  const std::size_t cut = stream.size() - 7;  // inside the Move32 operand
  Executor ex = Loaded({stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)});
  AdvanceExecution(ex, 5.0);
  EXPECT_EQ(ex.positions[1], 0);
  EXPECT_EQ(ex.elapsed, 0);
  // The incomplete command still counts as work, which keeps a waiting job apart from a finished
  // one.
  EXPECT_TRUE(IsExecuting(ex));
  ASSERT_TRUE(AppendStream(ex, std::span(stream.data() + cut, stream.size() - cut)));
  AdvanceExecution(ex, 5.0);
  EXPECT_EQ(ex.positions[1], 50);
  // 50 ticks at 100 ticks/s take 0.5 s; the 5 s spent waiting for the operand add nothing.
  EXPECT_NEAR(ex.elapsed, 0.5, 1e-9);
  EXPECT_EQ(ex.programLine, 2);
}

TEST(Executor, StopHaltsMidSegmentAndEmptiesTheBuffer) {
  const auto stream = StreamBuilder()
                          .Factor(1)
                          .StartSpeed(1000)
                          .Feed(1000)
                          .Accel(0)
                          .Lead(0)
                          .Directions(1)
                          .Move32(100000)
                          .Line(1)
                          .bytes;
  Executor ex = Loaded(stream);
  // A quarter second at 1000 ticks/s is 250 ticks, well inside the move of 100000.
  AdvanceExecution(ex, 0.25);
  EXPECT_EQ(ex.positions[0], 250);
  StopExecution(ex);
  EXPECT_EQ(BufferFill(ex), 0);
  EXPECT_FALSE(ex.running);
  // Time that passes after the stop must not move the axis.
  AdvanceExecution(ex, 10);
  EXPECT_EQ(ex.positions[0], 250);
  // The next stream starts clean.
  ASSERT_TRUE(AppendStream(
      ex,
      StreamBuilder().Factor(1).StartSpeed(100).Feed(100).Lead(0).Directions(0).Move32(50).bytes));
  StartExecution(ex);
  AdvanceExecution(ex, 10);
  // The position survives the stop, and the new stream runs backward from it: 250 - 50 = 200.
  EXPECT_EQ(ex.positions[0], 200);
}

TEST(Executor, ALimitSwitchStopsAMoveTowardsIt) {
  Executor ex;
  ex.capacity = 4096;
  // Each entry holds an axis, its low and its high switch position.
  ex.switches = {{0, -20, 300}, {1, -5, 1000}};
  StartExecution(ex);
  // All input lines read high while no switch is reached; once one is, the value drops to 0.
  EXPECT_EQ(InputLines(ex), 0xFF);
  ASSERT_TRUE(AppendStream(ex, StreamBuilder()
                                   .Factor(1)
                                   .StartSpeed(1000)
                                   .Feed(1000)
                                   .Lead(0)
                                   .Directions(1)
                                   .Move32(1000)
                                   .Line(9)
                                   .bytes));
  AdvanceExecution(ex, 10);
  // The move asked for 1000 steps, but the switch at 300 ends it and the rest of the stream is
  // dropped.
  EXPECT_EQ(ex.positions[0], 300);
  EXPECT_EQ(ex.halted, HaltReason::LimitSwitch);
  EXPECT_EQ(BufferFill(ex), 0);
  EXPECT_EQ(InputLines(ex), 0);

  // Away from the switch is allowed; axis 1 runs into its low switch on the way.
  ASSERT_TRUE(AppendStream(ex, StreamBuilder()
                                   .Factor(1)
                                   .StartSpeed(1000)
                                   .Feed(1000)
                                   .Lead(0)
                                   .Directions(0)
                                   .Mask(0b10)
                                   .Interp(100, {20})
                                   .bytes));
  // A halt ends the run, so the new stream needs another start. Axis 0 still stands on its switch
  // here, which must block only motion towards it.
  StartExecution(ex);
  AdvanceExecution(ex, 10);
  EXPECT_EQ(ex.positions[1], -5);
  EXPECT_EQ(ex.halted, HaltReason::LimitSwitch);
  // Axis 1 reaches -5 after 5 of its 20 steps, about a quarter of the 100 ticks, so axis 0 stops
  // near 275. The range leaves the exact tick open, as it depends on where the bits place those
  // steps.
  EXPECT_GT(ex.positions[0], 200);
  EXPECT_LT(ex.positions[0], 300);
  EXPECT_EQ(InputLines(ex), 0);
}

// The move before the bad byte completes, giving 10. The valid move behind it would give 20, so a
// position of 10 and an empty buffer show that nothing after the unknown opcode is run.
TEST(Executor, AnUnknownOpcodeHaltsExecution) {
  auto stream =
      StreamBuilder().Factor(1).StartSpeed(1000).Feed(1000).Lead(0).Directions(1).Move32(10).bytes;
  stream.push_back(0x42);
  const auto rest = StreamBuilder().Move32(10).bytes;
  stream.insert(stream.end(), rest.begin(), rest.end());
  Executor ex = Loaded(stream);
  AdvanceExecution(ex, 10);
  EXPECT_EQ(ex.positions[0], 10);
  EXPECT_EQ(ex.halted, HaltReason::UnknownOpcode);
  EXPECT_FALSE(ex.running);
  EXPECT_EQ(BufferFill(ex), 0);
}

}  // namespace
}  // namespace zelvo::sim

namespace zelvo::sim {
namespace {

// The buffer running dry counts as an underrun only when the job then goes on and the lead
// axis was faster than the stream's start speed; the end of a stream, a slow junction and a
// new stream after the last one do not count.
TEST(Executor, CountsUnderrunsOnlyWhereTheMotionHadToGoOnAtSpeed) {
  // The ramp to 1000 needs only about 5 ticks, so this move ends at full speed, ten times the
  // start speed, with nothing left to follow.
  const auto head = StreamBuilder()
                        .Factor(1)
                        .StartSpeed(100)
                        .Line(0)
                        .Feed(1000)
                        .Accel(100000)
                        .Lead(0)
                        .Directions(1)
                        .Move32(2000)
                        .bytes;
  // Sets no new start speed, so it continues the job already running.
  const auto fastGoOn = StreamBuilder().Line(1).Move32(500).Line(2).bytes;
  // Brakes near tick 1900, so the buffer runs dry at 100, exactly the start speed, where a pause
  // does no harm to the motion.
  const auto braked = StreamBuilder()
                          .Factor(1)
                          .StartSpeed(100)
                          .Line(0)
                          .Feed(1000)
                          .Accel(100000)
                          .Lead(0)
                          .Directions(1)
                          .Brake16(100, 1900)
                          .Move32(2000)
                          .bytes;
  // Opens with Factor and StartSpeed, as a job of its own does.
  const auto next = StreamBuilder().Factor(1).StartSpeed(100).Line(0).Feed(1000).Move32(100).bytes;
  // One masked axis over 4000 ticks needs 4000 bits, or 500 bytes. Holding back the last 300
  // leaves data for 1600 ticks, so the motion starves in the middle of the segment.
  const auto interpHead = StreamBuilder()
                              .Factor(1)
                              .StartSpeed(100)
                              .Line(0)
                              .Feed(1000)
                              .Accel(100000)
                              .Lead(0)
                              .Directions(3)
                              .Mask(2)
                              .Interp(4000, {2000})
                              .bytes;
  // `first` is loaded before the start, `later` is appended only after the buffer has run dry; an
  // empty `later` means the stream has ended.
  struct Row {
    const char* name;
    std::vector<uint8_t> first, later;
    uint64_t underruns;
  };
  const Row rows[] = {
      {"dry at full speed, then more motion", head, fastGoOn, 1},
      {"dry at full speed, the stream ended", head, {}, 0},
      {"dry after braking to the start speed", braked, fastGoOn, 0},
      {"a new stream after the last one", braked, next, 0},
      {"bit data late inside a segment",
       {interpHead.begin(), interpHead.end() - 300},
       {interpHead.end() - 300, interpHead.end()},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Executor ex = Loaded(row.first);
    // Five seconds outlast the slowest first part, which takes just under 3 s, so the buffer is
    // surely dry before more data arrives.
    RunInSteps(ex, 0.01, 5);
    if (!row.later.empty()) ASSERT_TRUE(AppendStream(ex, row.later));
    RunInSteps(ex, 0.01, 5);
    // Read only after the second run, because an underrun counts once motion goes on, not when the
    // buffer empties.
    EXPECT_EQ(ex.underruns, row.underruns);
    EXPECT_FALSE(IsExecuting(ex));
  }
}

}  // namespace
}  // namespace zelvo::sim
