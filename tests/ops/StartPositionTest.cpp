// Where a job's start is planned from: the stream is relative moves from the position the host
// believes the board stands at, so a start planned from a report older than the board's last
// moves shifts the whole job. Through the real link, against the simulated board or (where the
// board must report late as the simulator never does) a scripted one.
#include <gtest/gtest.h>

#include <thread>

#include "tests/ops/OpsFixture.h"
#include "tests/ops/ScriptedRig.h"

namespace zelvo::ops {
namespace {

using testing::FastBoard;
using testing::WaitUntil;

constexpr int kX = 0, kY = 1, kZ = 2;

// Ends with a long slow cut, the last thing the board runs before it comes to rest.
const char* kLongLastCut = "%\nG0 X5 Y5\nG1 F300 X45\n";
const char* kSquare = "%\nG0 X10 Y10\nG1 F1200 X20\nG1 Y20\nG0 X12.5 Y7.25\n";

// A job started the moment the host counts the one before (ending in a long slow cut) as
// finished ends at its own last point: the start plans from where the board came to rest.
TEST(StartPosition, AJobStartedAsTheLastOneEndsIsPlannedFromWhereTheBoardStopped) {
  testing::BoardRig rig(FastBoard(10));
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(rig.Load("long.nc", kLongLastCut));
  rig.PressStart();
  ASSERT_EQ(rig.host->shell.jobActive, 1);
  ASSERT_TRUE(rig.WaitJobEnd());
  const bool stillMoving = rig.board.View().executing;
  ASSERT_TRUE(rig.Load("square.nc", kSquare));
  rig.PressStart();
  ASSERT_EQ(rig.host->shell.jobActive, 1);
  ASSERT_TRUE(rig.WaitJobEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  const auto at = rig.board.View().positions;
  EXPECT_EQ(at[kX], 2500) << "still moving at the first job's end: " << stillMoving;
  EXPECT_EQ(at[kY], 1450);
  EXPECT_EQ(at[kZ], 0);
}

// The board stands somewhere else than its last report says (it ran on, or was stopped, after
// it) and its next report comes late: the start waits for that report and plans from it.
TEST(StartPosition, AStartWaitsForAReportNewerThanTheBoardsLastMoves) {
  testing::Script script;
  script.axes = 4;
  script.bufferSize = 16384;
  script.positions = {1000, 600, -100, 0};
  testing::ScriptedRig rig(script);
  testing::ScriptedBoard& board = rig.board;
  Host& host = rig.host;
  MemoryShell& shell = rig.shell;
  ASSERT_TRUE(rig.Connect());
  const std::array<int32_t, 8> before = link::ReadStatus(host.link).axisPosition;
  ASSERT_TRUE(rig.Load("square.nc", kSquare));
  board.Edit([](testing::Script& s) {
    s.positions = {2400, 1800, -300, 0};
    s.answerStatusRequest = false;
  });
  std::thread late([&board] {
    base::SleepMs(600);
    board.Edit([](testing::Script& s) { s.answerStatusRequest = true; });
  });
  shell.NoteToggled(Button::Start, true);
  ClickStart(host, shell);
  late.join();
  ASSERT_EQ(host.shell.jobActive, 1) << host.log.Last();
  const std::array<int32_t, 8> now = link::ReadStatus(host.link).axisPosition;
  ASSERT_NE(now[kX], before[kX]);
  const gcode::ProgramLine& start = host.programLines.front();
  for (int i : {kX, kY, kZ}) {
    const float zero = config::LoadWorkZero(host.settings.channels[static_cast<std::size_t>(i)]);
    EXPECT_EQ(start.target[static_cast<std::size_t>(i)] + zero,
              static_cast<float>(now[static_cast<std::size_t>(i)]))
        << "channel " << i << " planned from " << before[static_cast<std::size_t>(i)];
  }
  link::ProgramExit(host.link);
}

// A board that never reports again: the start says so and sends nothing.
TEST(StartPosition, WithoutAFreshReportTheStartIsRefused) {
  testing::Script script;
  script.axes = 4;
  script.bufferSize = 16384;
  testing::ScriptedRig rig(script);
  testing::ScriptedBoard& board = rig.board;
  Host& host = rig.host;
  MemoryShell& shell = rig.shell;
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(rig.Load("square.nc", kSquare));
  board.Edit([](testing::Script& s) { s.answerStatusRequest = false; });
  board.ClearFrames();
  shell.NoteToggled(Button::Start, true);
  ClickStart(host, shell);
  EXPECT_EQ(host.shell.jobActive, 0);
  EXPECT_FALSE(shell.IsPressed(Button::Start));
  EXPECT_TRUE(testing::Logged(host, std::string(kNoSettledPosition) + " Обработка остановлена."));
  EXPECT_TRUE(board.FramesOf(link::FrameType::StreamData).empty());
  EXPECT_EQ(host.link.streamQueue.Count(), 0);
  link::ProgramExit(host.link);
}

}  // namespace
}  // namespace zelvo::ops
