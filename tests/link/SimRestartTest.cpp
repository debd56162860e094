// A board that restarts: a command it cannot acknowledge while it is down drops the link,
// the monitor shows it, and the connection (with its setup) is made again once it is back.
#include <gtest/gtest.h>

#include "link/Monitor.h"
#include "sim/Board.h"
#include "tests/link/LinkRig.h"
#include "tests/link/RecordingHooks.h"

namespace zelvo::testing {
namespace {

TEST(SimRestart, TheShellSeesTheBoardGoAndComeBack) {
  sim::BoardOptions options;
  options.axes = 4;
  options.lineRate = false;
  options.faults.resetAfter = 7;  // soon after the connection's own frames
  options.restartMs = 1500;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  LinkRig rig(board.DevicePath());
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  ASSERT_TRUE(Eventually([&] { return hooks.Shown() == std::vector<bool>{true}; }));
  ASSERT_TRUE(board.WaitFor([](const sim::BoardView& v) { return v.restarts >= 1 && v.silent; },
                            std::chrono::milliseconds(5000)));
  link::SendStart(rig.link);  // four countdowns without an answer
  ASSERT_TRUE(Eventually([&] { return hooks.Shown() == std::vector<bool>{true, false}; }));
  ASSERT_TRUE(Eventually(
      [&] {
        return hooks.Shown() == std::vector<bool>{true, false, true};
      },
      10000));
  // The board lost its parameters in the restart; the new connection brought them again.
  EXPECT_TRUE(board.WaitFor([](const sim::BoardView& v) { return !v.parameters.empty(); },
                            std::chrono::milliseconds(3000)));
}

}  // namespace
}  // namespace zelvo::testing
