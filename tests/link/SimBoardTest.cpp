// The link against the simulated board: identification, the connection setup as the board
// takes it, and positions of inverted channels in both directions.
#include <gtest/gtest.h>

#include "link/Monitor.h"
#include "sim/Board.h"
#include "tests/link/LinkRig.h"
#include "tests/link/RecordingHooks.h"

namespace zelvo::testing {
namespace {

using Bytes = std::vector<uint8_t>;

void PutI32(Bytes& out, int32_t v) {
  link::AppendU32(out, static_cast<uint32_t>(v));
}

sim::BoardOptions QuickBoard() {
  sim::BoardOptions options;
  options.axes = 4;
  options.lineRate = false;
  options.timeScale = 20;
  return options;
}

TEST(SimBoard, ConnectsIdentifiesAndTakesTheConnectionSetup) {
  sim::Board board(QuickBoard());
  ASSERT_TRUE(board.Start());
  LinkRig rig(board.DevicePath());
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  ASSERT_TRUE(Eventually([&] { return hooks.Shown() == std::vector<bool>{true}; }));
  const link::InfoFrame info = link::ReadInfo(rig.link);
  EXPECT_EQ(info.controllerType, 1);
  EXPECT_EQ(info.axisCount, 4);
  EXPECT_EQ(info.bufferSize, 16384);

  // K = 16 and maxSpeed 1000, 2000, 3000, 4000 steps/s (LinkRig), worked out by hand.
  Bytes block{11};
  PutI32(block, 640000);
  PutI32(block, 3556);
  block.push_back(5);
  for (int32_t v : {16000, 32000, 48000, 64000}) PutI32(block, v);
  block.push_back(9);
  for (int i = 0; i < 4; ++i) PutI32(block, 0);
  block.push_back(10);
  for (int i = 0; i < 4; ++i) block.push_back(0);
  EXPECT_TRUE(board.WaitFor([&](const sim::BoardView& v) { return v.parameters == block; },
                            std::chrono::milliseconds(3000)));
}

TEST(SimBoard, InvertedChannelsAreNegatedBothWays) {
  sim::Board board(QuickBoard());
  ASSERT_TRUE(board.Start());
  LinkRig rig(board.DevicePath());
  rig.settings.channels[1].invertDirection = 1;
  ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);

  link::SendSetPosition(rig.link, 1, 500);
  // The board counts channel 1 the other way...
  ASSERT_TRUE(board.WaitFor([](const sim::BoardView& v) { return v.positions[1] == -500; },
                            std::chrono::milliseconds(3000)));
  // ...and its reports come back in the host's sense.
  ASSERT_TRUE(Eventually([&] { return link::ReadStatus(rig.link).axisPosition[1] == 500; }));
  // The next command writes channel 1 back as the board counts it.
  link::SendSetPosition(rig.link, 0, -42);
  ASSERT_TRUE(board.WaitFor([](const sim::BoardView& v) { return v.positions[0] == -42; },
                            std::chrono::milliseconds(3000)));
  EXPECT_EQ(board.View().positions[1], -500);
  ASSERT_TRUE(Eventually([&] { return link::ReadStatus(rig.link).axisPosition[0] == -42; }));
  const link::StatusFrame status = link::ReadStatus(rig.link);
  EXPECT_EQ(status.axisPosition[0], -42);
  EXPECT_EQ(status.axisPosition[1], 500);
}

TEST(SimBoard, ComesBackAfterTheDeviceVanishes) {
  sim::BoardOptions options = QuickBoard();
  options.faults.unplugAfter = 8;
  options.faults.unplugForMs = 1500;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  LinkRig rig(board.DevicePath());
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  // The monitor's status requests reach the count; the next write finds the line gone.
  ASSERT_TRUE(Eventually([&] { return hooks.Shown().size() >= 2; }, 10000));
  EXPECT_EQ(hooks.Shown()[1], false);
  ASSERT_TRUE(Eventually(
      [&] {
        return hooks.Shown() == std::vector<bool>{true, false, true};
      },
      10000));
  EXPECT_EQ(rig.link.connected.load(), 1);
}

}  // namespace
}  // namespace zelvo::testing
