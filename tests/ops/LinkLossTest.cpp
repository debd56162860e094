// The board unplugged in the middle of a job: the link drops, the rest of the job is not sent
// after the gap, the link comes back by itself when the board does, and the monitor then
// closes the job that can no longer run.
#include <gtest/gtest.h>

#include "gcode/Encoder.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::BoardRig;
using testing::WaitUntil;

sim::BoardOptions UnpluggedMidJob() {
  sim::BoardOptions options = testing::FastBoard(40);
  options.faults.unplugAfter = 25;  // a few frames into the job's stream
  options.faults.unplugForMs = 1500;
  return options;
}

std::string LongZigzag() {
  std::string text = "%\nG1 F1200 Z-1\n";
  for (int i = 0; i < 4000; ++i)
    text += "G1 X" + std::to_string(5 + (i % 2) * 5) + " Y" + std::to_string(i / 40) + "\n";
  return text;
}

TEST(LinkLoss, NothingOfTheJobIsSentAfterTheGapAndTheLinkReturns) {
  BoardRig rig(UnpluggedMidJob());
  ASSERT_TRUE(rig.Connect());
  Host& host = *rig.host;
  ASSERT_TRUE(rig.Load("zigzag.nc", LongZigzag()));
  rig.PressStart();
  ASSERT_EQ(host.shell.jobActive, 1);
  ASSERT_TRUE(WaitUntil([&] { return host.link.connected == 0; }, 30000))
      << "the board was never unplugged";
  EXPECT_EQ(host.shell.jobActive, 1);

  // What the board got is the start of the job's stream, without a hole.
  gcode::ByteQueue expected;
  gcode::EncodeProgram(host.programLines, expected, 0, host.settings, nullptr, nullptr);
  std::vector<uint8_t> encoded(static_cast<std::size_t>(expected.Count()));
  expected.GetBytes(encoded.data(), expected.Count());
  ASSERT_TRUE(rig.board.WaitFor([](const sim::BoardView& v) { return !v.plugged; },
                                std::chrono::seconds(5)));
  const std::vector<uint8_t> before = rig.board.ReceivedStream();
  ASSERT_GT(before.size(), 0u);
  ASSERT_LT(before.size(), encoded.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), encoded.begin()));

  ASSERT_TRUE(WaitUntil(
      [&] { return host.link.connected == 1 && !rig.shell.IsPressed(Button::Stop); }, 20000))
      << "the link did not come back";
  const auto shown = rig.shell.StatusHistory(0);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[shown.size() - 2], link::kNoController);
  EXPECT_EQ(shown.back(), link::kControllerPresent);
  ASSERT_TRUE(rig.WaitJobEnd(10000)) << "the monitor did not close the broken job";
  EXPECT_EQ(host.link.streaming, 0);
  EXPECT_EQ(host.link.streamQueue.Count(), 0);
  base::SleepMs(500);
  EXPECT_EQ(rig.board.ReceivedStream().size(), before.size());
}

}  // namespace
}  // namespace zelvo::ops
