// ThreadCheck keeping the connection: a device that vanishes and returns, a port that appears
// late. Each waits out the 2 s retry, so they run apart from the quicker monitor tests.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/link/LinkRig.h"
#include "tests/link/RecordingHooks.h"
#include "tests/link/ScriptedBoard.h"
#include "tests/support/TempDir.h"

namespace zelvo::testing {
namespace {

using link::FrameType;

TEST(ThreadCheck, ShowsTheLossAndConnectsAgainWhenTheDeviceReturns) {
  ScriptedBoard board;
  LinkRig rig(board.path());
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  ASSERT_TRUE(Eventually([&] { return hooks.Shown() == std::vector<bool>{true}; }));
  ASSERT_TRUE(Eventually([&] { return SetupCount(board) == 1; }));

  board.Unplug();  // the next status request fails to write
  ASSERT_TRUE(Eventually([&] { return hooks.Shown() == std::vector<bool>{true, false}; }));

  ASSERT_TRUE(board.Replug());
  ASSERT_TRUE(Eventually(
      [&] {
        return hooks.Shown() == std::vector<bool>{true, false, true};
      },
      10000));
  EXPECT_TRUE(Eventually([&] { return SetupCount(board) == 2; }));  // sent again
}

TEST(ThreadCheck, RetriesAMissingPortEveryTwoSecondsUntilItAppears) {
  TempDir dir;
  const auto device = dir / "ttyBOARD";
  LinkRig rig(device.string());
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  base::SleepMs(2500);
  // Each attempt starts with an empty text and ends with its reason at once.
  EXPECT_TRUE(Eventually(
      [&] { return link::LinkLog(rig.link) == "|NC_Init -> Порт не открывается"; }, 3000));
  EXPECT_TRUE(hooks.Shown().empty());
  EXPECT_EQ(hooks.polls.load(), 0);
  EXPECT_FALSE(rig.link.senderRunning.load());

  ScriptedBoard board;  // switched on late
  std::filesystem::create_symlink(board.path(), device);
  EXPECT_TRUE(Eventually([&] { return hooks.Shown() == std::vector<bool>{true}; }, 6000));
}

}  // namespace
}  // namespace zelvo::testing
