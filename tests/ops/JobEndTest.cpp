// How jobs end when the board does not simply run them to their end: a limit switch hit
// mid-job, a board that holds work and stands still, a board that reports only when asked,
// a job that moves an axis the board lacks. Through the real link, against the simulated
// board or (where a board must behave as the simulator never does) a scripted one.
#include <gtest/gtest.h>

#include "base/Numbers.h"
#include "tests/ops/OpsFixture.h"
#include "tests/ops/ScriptedRig.h"
#include "tests/support/TempDir.h"

namespace zelvo::ops {
namespace {

using testing::FastBoard;
using testing::Logged;
using testing::WaitUntil;

constexpr int kX = 0, kY = 1;

// Five rounds of a 30 x 20 mm rectangle at 2 mm depth, then back up and to a last point.
std::string Rectangles() {
  std::string text = "%\nG0 X10 Y10\nG1 F1200 Z-2\n";
  for (int i = 0; i < 5; ++i) text += "G1 X40 Y10\nG1 X40 Y30\nG1 X10 Y30\nG1 X10 Y10\n";
  return text + "G0 Z0\nG0 X25.5 Y12.25\n";
}

sim::BoardOptions WithSwitch(sim::LimitSwitch limit) {
  sim::BoardOptions options = FastBoard(15);
  options.switches = {limit};
  return options;
}

// The job was ended by the monitor, the board stands still with an empty buffer, and nothing
// holds the machine busy: the next start or jog may come.
void ExpectEndedAndFree(testing::BoardRig& rig) {
  ASSERT_TRUE(rig.WaitJobEnd(20000));
  ASSERT_TRUE(
      rig.board.WaitFor([](const sim::BoardView& v) { return !v.executing && v.bufferFill == 0; },
                        std::chrono::seconds(10)));
  EXPECT_EQ(rig.host->link.streaming, 0);
  EXPECT_EQ(rig.host->link.streamQueue.Count(), 0);
  EXPECT_EQ(rig.host->shell.runState, 0);
  EXPECT_TRUE(WaitUntil([&] { return IsSystemBusy(*rig.host) == 0; }, 5000));
}

// X runs onto a switch at 20 mm: the board stops there and says so in its input lines.
TEST(JobEnd, ALimitSwitchHitMidJobStopsTheJobAndSaysSo) {
  testing::BoardRig rig(WithSwitch({kX, -1000, 4000}));
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  rig.PressStart();
  ASSERT_EQ(rig.host->shell.jobActive, 1);
  ExpectEndedAndFree(rig);
  EXPECT_TRUE(Logged(*rig.host, kSwitchStopMessage));
  EXPECT_NE(std::string(kSwitchStopMessage).find("концевик"), std::string::npos);
  EXPECT_EQ(rig.host->shell.jobOutcome, base::JobOutcome::BoardStopped);
  EXPECT_EQ(rig.board.View().positions[kX], 4000);
  // The window is usable: a manual move away from the switch runs.
  RunManualLine(*rig.host, rig.shell, "G0 F1500 X5");
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(rig.board.View().positions[kX], 1000);
}

// A board that reports only when asked and acknowledges stream data with bare Acks: the job
// ends when the board has run it, not on the reports it gave before the start.
TEST(JobEnd, ABoardThatReportsOnlyWhenAskedRunsTheJobToItsEnd) {
  sim::BoardOptions options = FastBoard(15);
  options.statusWhenAsked = true;
  testing::BoardRig rig(options);
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  rig.PressStart();
  ASSERT_EQ(rig.host->shell.jobActive, 1);
  ASSERT_TRUE(rig.WaitJobEnd());
  const sim::BoardView atEnd = rig.board.View();
  EXPECT_FALSE(atEnd.executing) << "declared finished while the board still moved";
  EXPECT_EQ(atEnd.positions[kX], 25.5 * 200);
  EXPECT_EQ(atEnd.positions[kY], 12.25 * 200);
  EXPECT_EQ(rig.host->shell.jobOutcome, base::JobOutcome::Finished);
}

class TwoAxisBoard : public testing::ConnectedBoardTest {
 protected:
  static sim::BoardOptions Options() {
    sim::BoardOptions options = FastBoard(15);
    options.axes = 2;
    return options;
  }
  TwoAxisBoard() : ConnectedBoardTest(Options()) {}
};

TEST_F(TwoAxisBoard, AJobThatMovesZIsRefusedNamingTheAxis) {
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  rig.PressStart();
  EXPECT_TRUE(Logged(
      host(),
      "Ось Z (канал 2) не поддерживается контроллером: каналов осей 2. Обработка остановлена."));
  EXPECT_EQ(host().shell.jobActive, 0);
  EXPECT_FALSE(rig.shell.IsPressed(Button::Start));
  EXPECT_EQ(host().link.streamQueue.Count(), 0);
  base::SleepMs(300);
  EXPECT_TRUE(rig.board.ReceivedStream().empty());
  EXPECT_FALSE(rig.board.View().running);
}

TEST_F(TwoAxisBoard, AJobInItsAxesRuns) {
  ASSERT_TRUE(rig.Load("xy.nc", "%\nG0 X10 Y10\nG1 F1200 X40 Y30\nG1 X25.5 Y12.25\n"));
  rig.PressStart();
  ASSERT_EQ(host().shell.jobActive, 1);
  ASSERT_TRUE(rig.WaitJobEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(BoardAt()[kX], 25.5 * 200);
  EXPECT_EQ(BoardAt()[kY], 12.25 * 200);
}

// A board that takes the stream, reports it buffered and never moves: the simulated board
// always moves what it holds, so a scripted one stands in.
TEST(JobEnd, ABoardThatHoldsWorkButNeverMovesIsStoppedAfterTheStallLimit) {
  testing::Script script;
  script.stream = testing::Answer::StatusAck;
  script.axes = 4;
  script.bufferSize = 16384;
  script.streamedFill = 500;
  testing::ScriptedRig rig(script);
  testing::ScriptedBoard& board = rig.board;
  Host& host = rig.host;
  MemoryShell& shell = rig.shell;
  rig.monitor.SetStallLimit(600);
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  board.ClearFrames();
  shell.NoteToggled(Button::Start, true);
  ClickStart(host, shell);
  ASSERT_EQ(host.shell.jobActive, 1);
  ASSERT_TRUE(WaitUntil(
      [&] { return host.shell.jobActive == 0 && !shell.IsPressed(Button::Start); }, 10000));
  EXPECT_TRUE(Logged(host, kStallMessage));
  EXPECT_EQ(host.shell.jobOutcome, base::JobOutcome::BoardStopped);
  EXPECT_EQ(host.link.streaming, 0);
  const auto isStop = [](const std::vector<testing::HostFrame>& fs) {
    for (const testing::HostFrame& f : fs)
      if (f.type == link::FrameType::Command && f.payload == std::vector<uint8_t>{4}) return true;
    return false;
  };
  EXPECT_TRUE(board.WaitFor(isStop, 3000)) << "the board was not told to stop";
  link::ProgramExit(host.link);
}

// The board leaves the first stream frame unanswered for 6 s while the sender repeats it, so
// the start waits in the command slot all that time. The requests for the board's report that
// the job start and the monitor make meanwhile must not take the busy link for a dead one.
TEST(JobEnd, AStartWaitingBehindARepeatedStreamFrameKeepsTheLink) {
  testing::Script script;
  script.stream = testing::Answer::Nothing;
  script.axes = 4;
  script.bufferSize = 16384;
  testing::ScriptedRig rig(script);
  testing::ScriptedBoard& board = rig.board;
  Host& host = rig.host;
  MemoryShell& shell = rig.shell;
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  std::atomic<bool> dropped{false}, watching{true};
  std::thread watch([&] {
    while (watching) {
      if (host.link.connected == 0) dropped = true;
      base::SleepMs(2);
    }
  });
  const int64_t start = base::TickMs();
  shell.NoteToggled(Button::Start, true);
  ClickStart(host, shell);
  ASSERT_TRUE(WaitUntil([&] { return base::TickMs() - start >= 6000; }, 8000));
  board.Edit([](testing::Script& s) { s.stream = testing::Answer::StatusAck; });
  const auto isStart = [](const std::vector<testing::HostFrame>& fs) {
    for (const testing::HostFrame& f : fs)
      if (f.type == link::FrameType::Command && f.payload == std::vector<uint8_t>{2}) return true;
    return false;
  };
  EXPECT_TRUE(board.WaitFor(isStart, 5000)) << "the start never reached the board";
  watching = false;
  watch.join();
  EXPECT_FALSE(dropped) << link::LinkLog(host.link);
  link::ProgramExit(host.link);
}

// A board that executes faster than the line can bring it bytes runs dry in the middle of
// segments at speed: the job's journal says the position is not to be trusted.
TEST(JobEnd, ABufferThatRunsDryAtSpeedIsNotedInTheJournal) {
  sim::BoardOptions options = FastBoard(400);
  options.lineRate = true;
  options.bufferSize = 1200;
  testing::BoardRig rig(options);
  testing::TempDir folder;
  rig.host->machineFolder = folder.path().string();
  ASSERT_TRUE(rig.Connect());
  // Short steps along one straight line: the tool keeps its speed from one to the next.
  std::string line = "%\nG1 F3000 X0.1\n";
  for (int i = 2; i <= 1500; ++i) line += "G1 X" + base::FormatFixed(i * 0.1, 1) + "\n";
  ASSERT_TRUE(rig.Load("line.nc", line));
  rig.PressStart();
  ASSERT_EQ(rig.host->shell.jobActive, 1);
  EXPECT_TRUE(WaitUntil(
      [&] {
        JobJournal journal;
        return ReadJobJournal(folder.path().string(), journal) &&
               journal.distrust == Distrust::Underrun;
      },
      20000));
  ASSERT_TRUE(rig.WaitJobEnd(30000));
}

}  // namespace
}  // namespace zelvo::ops
