// A 200 KB job through a board that loses and garbles frames: every byte arrives once and in
// order, and the board ends where the program ends. Slow by its nature (every lost frame
// costs a second's wait), hence its own executable.
#include <gtest/gtest.h>

#include <cmath>

#include "gcode/ByteQueue.h"
#include "gcode/Encoder.h"
#include "sim/Board.h"
#include "tests/gcode/StreamFixtures.h"
#include "tests/link/LinkRig.h"

namespace zelvo::testing {
namespace {

namespace gt = gcode::testing;

// Zig-zag moves of four axes with different step counts, so every tick carries bit data.
std::vector<gt::Move> ZigZag(int count) {
  std::vector<gt::Move> moves;
  for (int k = 0; k < count; ++k) {
    const float s = k % 2 == 0 ? 1 : 0;
    gt::Move m;
    m.target = gt::At(4000 * s, 3001 * s, 1999 * s, 997 * s);
    m.feed = 20000;
    m.accel = 200000;
    moves.push_back(m);
  }
  return moves;
}

TEST(SimStream, ArrivesCompleteAndInOrderDespiteDropsAndCorruption) {
  sim::BoardOptions options;
  options.axes = 4;
  options.lineRate = false;
  options.timeScale = 200;
  options.faults.drop = 0.05;
  options.faults.corrupt = 0.05;
  options.seed = 7;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  LinkRig rig(board.DevicePath());
  const config::Settings planned = gt::MakeSettings(16);
  for (int i = 0; i < 8; ++i) {
    rig.settings.channels[i].stepsPerUnit = planned.channels[i].stepsPerUnit;
    rig.settings.channels[i].startSpeed = planned.channels[i].startSpeed;
  }
  int attempts = 0;
  while (link::NC_Init(rig.link) != 1 && ++attempts < 5) {
  }
  ASSERT_LT(attempts, 5) << link::LinkLog(rig.link);

  gcode::LineList lines = gt::MakeProgram(gt::At(0), ZigZag(9));
  gcode::ByteQueue encoded;
  gcode::EncodeProgram(lines, encoded, -1, rig.settings, nullptr, {});
  const gt::Bytes stream = gt::Drain(encoded);
  ASSERT_GE(stream.size(), 200u * 1000u);

  // As the job start does: the queue, streaming, the wake-up, then the start command.
  for (uint8_t b : stream) rig.link.streamQueue.Put8(b);
  rig.link.streaming = 1;
  rig.link.semBuf.release();
  link::SendStart(rig.link);

  ASSERT_TRUE(Eventually([&] { return rig.link.streaming.load() == 0; }, 120000))
      << link::LinkLog(rig.link);
  EXPECT_EQ(link::LinkLog(rig.link), "");  // no frame had to be given up
  ASSERT_TRUE(board.WaitFor(
      [](const sim::BoardView& v) { return v.running && !v.executing && v.bufferFill == 0; },
      std::chrono::milliseconds(60000)));
  EXPECT_TRUE(board.ReceivedStream() == stream);
  const sim::BoardView view = board.View();
  EXPECT_GT(view.framesDropped, 0u);  // the faults did happen
  const auto& end = lines.back().target;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(view.positions[i], static_cast<int32_t>(std::lround(end[i]))) << i;
}

}  // namespace
}  // namespace zelvo::testing
