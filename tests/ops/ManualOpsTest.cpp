// Jogs and moves to the work zero end to end: the generated programs go through the real link
// to the simulated board, and the board's positions show where the tool went and how.
#include <gtest/gtest.h>

#include <thread>

#include "ops/ManualOps.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::FastBoard;
using testing::PathRecorder;
using testing::WaitUntil;

constexpr int kX = 0, kY = 1, kZ = 2;
constexpr int32_t kXTop = 300 * 200, kYTop = 200 * 200;

class Manual : public testing::ConnectedBoardTest {
 protected:
  Manual() : ConnectedBoardTest(FastBoard(5)) {}
  // Holds the jog control while `motion` runs, lets it go once `far` holds, and answers the
  // monitor's release notice as the window does.
  template <typename Motion>
  void HoldJog(Motion motion, const std::function<bool(const sim::BoardView&)>& far) {
    host().shell.jogKey = 1;
    rig.shell.SetJogHeld(true);
    Jog(host(), rig.shell, motion);
    ASSERT_TRUE(rig.board.WaitFor(far, std::chrono::seconds(20)));
    rig.shell.SetJogHeld(false);
    ASSERT_TRUE(WaitUntil([&] { return rig.shell.JogReleasePosts() > 0; }));
    OnJogReleased(host(), rig.shell);
    EXPECT_EQ(host().shell.jogKey, 0);
    ASSERT_TRUE(rig.WaitBoardIdle());
  }
};

TEST_F(Manual, JogRunsTowardsItsTargetAndStopsWhenReleased) {
  struct Row {
    const char* name;
    JogMotion motion;
    int softLimits;
    std::string line;
    int32_t low, high;  // where the board must stand after the release, X steps, exclusive
  };
  const Row rows[] = {
      {"X+ towards the upper limit", JogMotion::XPlus, 1, "G53 G0 F1500 X300.000", 1000, kXTop},
      {"X- by the travel range, soft limits off", JogMotion::XMinus, 0, "G53 G0 F1500 X-300.000",
       -kXTop, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MoveTo("X0");
    host().shell.softLimitsOn = row.softLimits;
    const int32_t start = BoardAt()[kX];
    HoldJog(row.motion,
            [&](const sim::BoardView& v) { return std::abs(v.positions[kX] - start) > 1000; });
    ASSERT_EQ(host().serviceLines.size(), 2u);
    EXPECT_EQ(host().serviceLines[1].text, row.line);
    const int32_t x = BoardAt()[kX];
    EXPECT_GT(x, row.low);
    EXPECT_LT(x, row.high);
    base::SleepMs(200);
    EXPECT_EQ(BoardAt()[kX], x) << "the board stands where the stop caught it";
  }
}

// The rotary A jogs like the linear axes, its line outside the soft limits' say.
TEST_F(Manual, TheRotaryAxisJogs) {
  constexpr int kA = 3;
  const int32_t start = BoardAt()[kA];
  HoldJog(JogMotion::APlus, [&](const sim::BoardView& v) { return v.positions[kA] - start > 500; });
  EXPECT_EQ(host().serviceLines[1].text, "G53 G0 F1500 A36000.000");
  EXPECT_GT(BoardAt()[kA] - start, 500);
}

TEST_F(Manual, AJogWithinOneStepOfItsLimitSendsNothing) {
  const std::size_t sent = rig.board.ReceivedStream().size();
  host().shell.jogKey = 1;
  for (JogMotion motion : {JogMotion::XMinus, JogMotion::YMinus, JogMotion::ZPlus})
    Jog(host(), rig.shell, motion);
  base::SleepMs(300);
  EXPECT_EQ(rig.board.ReceivedStream().size(), sent);
  EXPECT_FALSE(rig.board.View().running);
}

TEST_F(Manual, DiagonalJogRunsAt45DegreesThenAlongTheLongerAxis) {
  PathRecorder recorder(rig.board);
  rig.shell.SetJogHeld(true);
  host().shell.jogKey = 1;
  Jog(host(), rig.shell, DiagonalJog::XPlusYPlus);
  ASSERT_EQ(host().serviceLines.size(), 3u);
  EXPECT_EQ(host().serviceLines[1].text, "G53 G0 F1500 X200.000 Y200.000");
  EXPECT_EQ(host().serviceLines[2].text, "G53 G0 F1500 X300.000");
  ASSERT_TRUE(rig.WaitBoardIdle());
  const auto path = recorder.Finish();
  EXPECT_EQ(BoardAt()[kX], kXTop);
  EXPECT_EQ(BoardAt()[kY], kYTop);
  for (const auto& p : path) {
    if (p[kX] < kYTop) {
      EXPECT_NEAR(p[kX], p[kY], 2) << "off the diagonal at X " << p[kX];
    }
    if (p[kX] > kYTop + 2) {
      EXPECT_EQ(p[kY], kYTop) << "Y moved on at X " << p[kX];
    }
  }
  EXPECT_EQ(rig.shell.JogReleasePosts(), 0);
}

TEST_F(Manual, SwitchingTheJogModeWhileTheToolMovesKeepsBothSpeeds) {
  rig.shell.SetJogHeld(true);
  host().shell.jogKey = 1;
  Jog(host(), rig.shell, DiagonalJog::XPlusYPlus);
  ASSERT_TRUE(rig.board.WaitFor([](const sim::BoardView& v) { return v.executing; },
                                std::chrono::seconds(10)));
  for (int i = 0; i < 6; ++i) {
    rig.shell.SetFieldText(TextField::JogSpeed, std::to_string(1000 + i));
    host().shell.jogSlowMode = 1 - host().shell.jogSlowMode;
    ApplyJogMode(host(), rig.shell);
  }
  // The last switch went to the fast mode and left "1005" with the slow one.
  EXPECT_EQ(rig.shell.FieldText(TextField::JogSpeed), "1004");
  EXPECT_EQ(host().settings.machine.jogSpeedSlow, 1005);
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(BoardAt()[kX], kXTop);
}

TEST_F(Manual, ALineOfTheMonitorsOwnDropsItsMarkAndKeepsTheFeedMode) {
  host().settings.machine.traverseFeedMode = 2;
  std::thread monitorSide([&] { RunManualLine(host(), rig.shell, "&NG0 F600 X1.5"); });
  monitorSide.join();
  ASSERT_EQ(host().serviceLines.size(), 2u);
  EXPECT_EQ(host().serviceLines[1].text, "G53 G0 F600 X1.5");
  EXPECT_EQ(host().settings.machine.traverseFeedMode, 2);
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(BoardAt()[kX], 300);
}

TEST_F(Manual, GoingToTheZerosLiftsZFirst) {
  struct Row {
    const char* name;
    std::function<void(Host&, Shell&)> operation;
    std::array<int32_t, 3> end;  // X, Y, Z steps
  };
  const Row rows[] = {
      {"GoToXYZero stays at the top", GoToXYZero, {4000, 2000, 0}},
      {"GoToWorkZero lowers to the zero", GoToWorkZero, {4000, 2000, -1000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MoveTo("X5 Y5 Z-10");
    config::StoreWorkZero(host().settings.channels[kX], 4000);
    config::StoreWorkZero(host().settings.channels[kY], 2000);
    config::StoreWorkZero(host().settings.channels[kZ], -1000);
    PathRecorder recorder(rig.board);
    row.operation(host(), rig.shell);
    ASSERT_TRUE(rig.WaitBoardIdle());
    const auto path = recorder.Finish();
    ASSERT_FALSE(path.empty());
    std::size_t k = 0;
    for (; k < path.size() && path[k][kZ] != 0; ++k) {
      EXPECT_EQ(path[k][kX], 1000);
      EXPECT_EQ(path[k][kY], 1000);
    }
    ASSERT_LT(k, path.size()) << "Z never reached the top";
    for (; k < path.size() && (path[k][kX] != row.end[0] || path[k][kY] != row.end[1]); ++k)
      EXPECT_EQ(path[k][kZ], 0) << "Z left the top before XY arrived";
    const auto at = BoardAt();
    EXPECT_EQ((std::array<int32_t, 3>{at[kX], at[kY], at[kZ]}), row.end);
  }
}

// Between two steps of a firmware update or a base search the board stands idle, but the
// procedure owns it: the stream queue holds the image. A jog, a move to a zero or a job
// start must leave the queue as it is and move nothing.
TEST_F(Manual, NothingMovesWhileAnUpdateOrASearchHoldsTheBoard) {
  ASSERT_TRUE(rig.Load("job.nc", "%\nG0 X10\nG1 F600 X20\n"));
  config::StoreWorkZero(host().settings.channels[kX], 4000);
  struct Row {
    const char* name;
    std::atomic<int32_t> base::ShellState::*step;
  };
  const Row rows[] = {
      {"a firmware update waiting for the bootloader", &base::ShellState::updateStep},
      {"a base search between two moves", &base::ShellState::searchStep}};
  const std::vector<uint8_t> image = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard queue(host().link.queueMutex);
      host().link.streamQueue.Clear();
      for (uint8_t b : image) host().link.streamQueue.Put8(b);
    }
    host().shell.*row.step = 3;
    const std::size_t sent = rig.board.ReceivedStream().size();
    const auto at = BoardAt();
    Jog(host(), rig.shell, JogMotion::XPlus);
    Jog(host(), rig.shell, DiagonalJog::XPlusYPlus);
    GoToXYZero(host(), rig.shell);
    GoToWorkZero(host(), rig.shell);
    rig.PressStart();
    EXPECT_EQ(host().shell.jobActive, 0);
    EXPECT_FALSE(rig.shell.IsPressed(Button::Start));
    base::SleepMs(300);
    EXPECT_EQ(rig.board.ReceivedStream().size(), sent);
    EXPECT_EQ(BoardAt(), at);
    std::vector<uint8_t> queued(static_cast<std::size_t>(host().link.streamQueue.Count()));
    host().link.streamQueue.GetBytes(queued.data(), static_cast<int32_t>(queued.size()));
    EXPECT_EQ(queued, image);
    host().shell.*row.step = 0;
  }
}

}  // namespace
}  // namespace zelvo::ops
