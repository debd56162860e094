// The pure parts of the operations: the lines a jog, a diagonal jog, the XY-zero move and the
// approach program generate, the soft-limit check, the speed panel both ways, the jog mode,
// the monitor's end-of-job rule and the run buttons that need no board.
#include <gtest/gtest.h>

#include "ops/ManualOps.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::LoadReferenceMachine;
using testing::Logged;

// Checks the operations on a host and an in-memory shell, with no board connected. The fixture
// loads a reference machine for each test; the tests then set positions, limits, fields or
// counters by hand, call one operation and compare the lines, log or button states it leaves.
// Limits, work zeros and program extents are held in steps, 200 to the millimetre on X, Y and Z,
// while the generated lines are in millimetres. Where the monitor is tested, the test plays its
// passes itself, handing over each line number and buffer fill, so no real time goes by.
constexpr int kX = 0, kY = 1, kZ = 2, kA = 3;

class ManualLines : public ::testing::Test {
 protected:
  void SetUp() override { LoadReferenceMachine(host, shell); }
  // Takes axis units and stores steps in the position the host shows, which is where the generated
  // moves start from.
  void At(int channel, float units) {
    config::StoreShownPosition(host.settings.channels[channel],
                               testing::Steps(host, channel, units));
  }
  // BuildApproachProgram leaves its result in host.serviceLines; only the text of each line is
  // compared.
  std::vector<std::string> ServiceTexts() const {
    std::vector<std::string> texts;
    for (const auto& line : host.serviceLines) texts.push_back(line.text);
    return texts;
  }
  Host host;
  MemoryShell shell;
};

TEST_F(ManualLines, JogGoesToTheLimitTargetOrByTheTravelRange) {
  struct Row {
    const char* name;
    JogMotion motion;
    int channel;
    float position;
    int softLimits;
    std::optional<std::string> line;
  };
  // With soft limits on, the target is the limit itself. With them off, it is the position plus or
  // minus the travel range of 300: from 100 that gives -200 or 400. At 0.004 mm the tool is 0.8 of
  // a step from the limit, too little for a move, so there is no line.
  const Row rows[] = {
      {"X- to the lower limit", JogMotion::XMinus, kX, 100, 1, "G0 F1500 X0.000"},
      {"X+ to the upper limit", JogMotion::XPlus, kX, 100, 1, "G0 F1500 X300.000"},
      {"X- within one step of the limit", JogMotion::XMinus, kX, 0.004f, 1, std::nullopt},
      {"X- soft limits off", JogMotion::XMinus, kX, 100, 0, "G0 F1500 X-200.000"},
      {"X+ soft limits off", JogMotion::XPlus, kX, 100, 0, "G0 F1500 X400.000"},
      {"Y+ to the upper limit", JogMotion::YPlus, kY, 50, 1, "G0 F1500 Y200.000"},
      {"Z+ at the top", JogMotion::ZPlus, kZ, 0, 1, std::nullopt},
      {"Z- to the bottom", JogMotion::ZMinus, kZ, -10, 1, "G0 F1500 Z-80.000"},
      {"A+ ignores the soft-limit switch", JogMotion::APlus, kA, 0, 0, "G0 F1500 A36000.000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    At(row.channel, row.position);
    host.shell.softLimitsOn = row.softLimits;
    EXPECT_EQ(JogLine(host, "1500", row.motion), row.line);
    // Back to 0, so that a row's position does not carry over into the rows after it.
    At(row.channel, 0);
  }
}

TEST_F(ManualLines, AnUnknownLetterMovesNothing) {
  host.settings.letters.erase("A");
  EXPECT_EQ(JogLine(host, "1500", JogMotion::APlus), std::nullopt);
  // Without the letter X there are no lines at all, not even the "%" that XYZeroLines gives when
  // it merely has nothing to move.
  host.settings.letters.erase("X");
  EXPECT_TRUE(DiagonalJogLines(host, "1500", DiagonalJog::XPlusYPlus).empty());
  EXPECT_TRUE(XYZeroLines(host, "1500").empty());
}

TEST_F(ManualLines, DiagonalJogMovesAt45DegreesThenTheRest) {
  struct Row {
    const char* name;
    DiagonalJog motion;
    float x, y, yUpper;
    std::vector<std::string> lines;
  };
  // Both axes first go the shorter of the two remaining distances, then the longer one finishes
  // alone. In the first row X has 100 left and Y 250, so the diagonal ends at X0 Y150 and Y goes
  // on to 300. If one axis is already at its limit, the diagonal line drops out.
  const Row rows[] = {
      {"X-Y+ Y longer",
       DiagonalJog::XMinusYPlus,
       100,
       50,
       300,
       {"G0 F9 Y150.000 X0.000", "G0 F9 Y300.000"}},
      {"X+Y+ Y shorter",
       DiagonalJog::XPlusYPlus,
       0,
       0,
       200,
       {"G0 F9 X200.000 Y200.000", "G0 F9 X300.000"}},
      {"X+Y- Y shorter",
       DiagonalJog::XPlusYMinus,
       0,
       50,
       200,
       {"G0 F9 X50.000 Y0.000", "G0 F9 X300.000"}},
      {"X+Y+ Y at its limit", DiagonalJog::XPlusYPlus, 0, 200, 200, {"G0 F9 X300.000"}},
      {"X-Y- both at their limits", DiagonalJog::XMinusYMinus, 0, 0, 200, {}},
      {"X-Y- X at its limit", DiagonalJog::XMinusYMinus, 0, 100, 200, {"G0 F9 Y0.000"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set for every row, because the first widens Y to 300 mm to give it the longer way.
    host.settings.channels[kY].upperLimit = row.yUpper * 200;
    At(kX, row.x);
    At(kY, row.y);
    EXPECT_EQ(DiagonalJogLines(host, "9", row.motion), row.lines);
  }
}

TEST_F(ManualLines, XYZeroLiftsZThenMovesToTheWorkZero) {
  // Already at the top and at the work zero: the frame of "%" and an empty line remains, without a
  // move.
  EXPECT_EQ(XYZeroLines(host, "1500"), (std::vector<std::string>{"%", ""}));
  At(kZ, -10);
  // 10000 steps are X50. Y already stands on its work zero and is left out of the move.
  config::StoreWorkZero(host.settings.channels[kX], 10000);
  EXPECT_EQ(XYZeroLines(host, "1500"),
            (std::vector<std::string>{"%", "G0 F1500 Z0.000", "G0 F1500 X50.000", ""}));
}

TEST_F(ManualLines, ApproachProgramLiftsMovesOverAndLowers) {
  At(kZ, -10);
  // The target is given in steps: 10000, 4000 and -1000 become X50, Y20 and Z-5. Z rises to the
  // top before X and Y move and goes down last, so the tool travels sideways only when lifted.
  BuildApproachProgram(host, shell, {10000, 4000, -1000, 0});
  EXPECT_EQ(ServiceTexts(),
            (std::vector<std::string>{"%", "G0 F1500 Z0.000", "G0 F1500 X50.000 Y20.000", "",
                                      "G0 F1500 Z-5.000"}));
  At(kZ, 0);  // already at the top: no lift; only Z differs: no move-over, no empty line
  // The second build replaces the lines of the first instead of adding to them.
  BuildApproachProgram(host, shell, {0, 0, -1000, 0});
  EXPECT_EQ(ServiceTexts(), (std::vector<std::string>{"%", "G0 F1500 Z-5.000"}));
}

TEST_F(ManualLines, SoftLimitsNameTheAxisAndTheExcess) {
  auto& x = host.settings.channels[kX];
  auto& a = host.settings.channels[kA];
  // The extents get the work zero added before they are compared: 60000 + 500 - 1000 = 59500, plus
  // 1000 is 60500, which is 500 steps or 2.50 mm over.
  x.programMax = x.upperLimit + 2.5f * 200 - 1000;
  config::StoreWorkZero(x, 1000);
  a.limitCheck = 0;
  a.programMax = a.upperLimit * 3;  // never checked: the channel is switched off
  EXPECT_FALSE(CheckSoftLimits(host));
  EXPECT_TRUE(Logged(host, "Ось X выйдет за максимум на 2.50мм"));
  // A single entry shows that channel A, far beyond its limit, was skipped.
  EXPECT_EQ(host.log.Count(), 1u);
  x.programMax = 0;
  // -250 - 1000 plus the work zero of 1000 is -250 steps, or 1.25 mm below the lower limit of 0.
  x.programMin = -1.25f * 200 - 1000;
  EXPECT_FALSE(CheckSoftLimits(host));
  EXPECT_TRUE(Logged(host, "Ось X выйдет за минимум на 1.25мм"));
  // With the work zero this lands exactly on step 0; touching the limit is allowed.
  x.programMin = -1000;
  EXPECT_TRUE(CheckSoftLimits(host));
}

TEST_F(ManualLines, SpeedPanelShowsTheSettings) {
  host.settings.machine.jogSpeedMax = 1000;
  host.settings.machine.traverseFeedMode = 1;
  // Neither the 0 of ProgramFeed nor the 1 of Replace; such a value is shown as Limit.
  host.settings.machine.workFeedMode = 7;
  ShowSpeedSettings(host, shell);
  // The bar's range is the highest jog speed plus one page, 1000 + 50.
  EXPECT_EQ(shell.Bar(SpeedBar::JogSpeed).rangeTop, 1050);
  EXPECT_EQ(shell.Bar(SpeedBar::JogSpeed).pageLength, 50);
  EXPECT_EQ(shell.Bar(SpeedBar::Spindle).pageLength, 500);
  EXPECT_EQ(shell.Bar(SpeedBar::Spindle).rangeTop, 24000);
  EXPECT_EQ(shell.FieldText(TextField::MachineFeed), "2400");
  EXPECT_EQ(shell.FieldText(TextField::JogSpeed), "1500");
  EXPECT_EQ(shell.SelectedFeedOption(FeedRow::Traverse), FeedOption::Replace);
  EXPECT_EQ(shell.SelectedFeedOption(FeedRow::Work), FeedOption::Limit);
  EXPECT_EQ(shell.ProgramFeedCaption(FeedRow::Traverse), "Нет");
  EXPECT_EQ(shell.ProgramRowCount(), 0);
}

TEST_F(ManualLines, SpeedPanelIsTakenIntoTheSettings) {
  // A work feed below 1 makes the whole call fail with a message box and leaves the stored feed as
  // it was.
  shell.SetFieldText(TextField::WorkFeed, "0.5");
  const float before = host.settings.machine.workFeed;
  EXPECT_FALSE(ApplySpeedPanel(host, shell));
  ASSERT_EQ(shell.Recorded().boxes.size(), 1u);
  EXPECT_EQ(shell.Recorded().boxes[0].title, "Zelvo");
  EXPECT_EQ(shell.Recorded().boxes[0].text, "Cкорость G1 меньше 1 ");
  EXPECT_EQ(host.settings.machine.workFeed, before);

  shell.SetFieldText(TextField::WorkFeed, "900");
  shell.SetFeedOption(FeedRow::Traverse, FeedOption::ProgramFeed);
  shell.SetFeedOption(FeedRow::Work, FeedOption::Replace);
  // Drive use is a percentage of the channel's maxAccel: 50 gives half of it for traverses, 20 a
  // fifth for work moves.
  shell.SetDriveUse(FeedRow::Traverse, 50);
  shell.SetDriveUse(FeedRow::Work, 20);
  EXPECT_TRUE(ApplySpeedPanel(host, shell));
  const auto& m = host.settings.machine;
  EXPECT_EQ(m.workFeed, 900);
  EXPECT_EQ(m.traverseFeedMode, 0);
  EXPECT_EQ(m.workFeedMode, 1);
  const auto& x = host.settings.channels[kX];
  EXPECT_FLOAT_EQ(x.traverseAccel, x.maxAccel * 0.5f);
  EXPECT_FLOAT_EQ(x.workAccel, x.maxAccel * 0.2f);
}

TEST_F(ManualLines, JogModeSwitchKeepsWhatWasTypedForTheModeLeft) {
  shell.SetFieldText(TextField::JogSpeed, "1700");
  host.shell.jogSlowMode = 1;
  // On a change of mode the field's text is kept for the mode being left, and the field and the
  // bar take the value of the new one. That is why 1700 returns below.
  ApplyJogMode(host, shell);
  EXPECT_EQ(shell.FieldText(TextField::JogSpeed), "150");
  EXPECT_EQ(shell.Bar(SpeedBar::JogSpeed).position, 150);
  host.shell.jogSlowMode = 0;
  ApplyJogMode(host, shell);
  EXPECT_EQ(shell.FieldText(TextField::JogSpeed), "1700");
  ApplyJogMode(host, shell);  // no change of mode: the field is left alone
  EXPECT_EQ(shell.FieldText(TextField::JogSpeed), "1700");
}

TEST_F(ManualLines, TheFifthEmptyPollEndsTheJob) {
  MonitorState state;
  shell.Press(Button::Start);
  host.shell.jobActive = 1;
  host.shell.runState = 1;
  host.shell.jobOutcome = base::JobOutcome::Running;
  // Until the board has reported after the start, an empty buffer is the one it had before.
  host.shell.jobStatusMark = 7;
  host.link.statusFrames = 7;
  // Eight empty polls would be more than enough to end the job, but the count of status frames
  // still equals the mark taken at the start, so none of them counts.
  for (int poll = 0; poll < 8; ++poll) JobProgressStep(host, shell, state, 9, 0);
  EXPECT_EQ(host.shell.jobActive, 1);
  host.link.statusFrames = 8;
  for (int poll = 0; poll < 4; ++poll) JobProgressStep(host, shell, state, 9, 0);
  // A filled buffer sets the count of empty polls back to zero. Without that, the first of the
  // next four polls would already be the fifth and end the job.
  JobProgressStep(host, shell, state, 9, 120);  // refilled on the fifth: goes on
  EXPECT_EQ(host.shell.jobActive, 1);
  for (int poll = 0; poll < 4; ++poll) JobProgressStep(host, shell, state, 10, 0);
  EXPECT_EQ(host.shell.jobActive, 1);
  JobProgressStep(host, shell, state, 10, 0);
  EXPECT_EQ(host.shell.jobActive, 0);
  EXPECT_EQ(host.shell.jobOutcome, base::JobOutcome::Finished);
  EXPECT_FALSE(shell.IsPressed(Button::Start));
  EXPECT_EQ(host.shell.runState, 0);
  // The line given with the last poll becomes the resume line; its list row is one higher, as
  // lines count from 0.
  EXPECT_EQ(host.shell.resumeLine, 10);
  EXPECT_EQ(shell.SelectedProgramRow(), 11);
}

// A board restart loses what the board held, also when nothing was left to send: the job is
// cut, the board told to stop, and the job then ends as cut, never as finished.
TEST_F(ManualLines, ARestartDuringTheJobCutsItEvenWithNothingLeftToSend) {
  MonitorState state;
  shell.Press(Button::Start);
  host.shell.jobActive = 1;
  host.shell.jobOutcome = base::JobOutcome::Running;
  // A restart is seen by comparing the link's counter with this mark: 2 against 2 is quiet, 3
  // against 2 cuts the job.
  host.shell.jobRestartMark = 2;
  host.link.restartReports = 2;
  host.link.statusFrames = 1;  // the board reported after the start: empty polls count
  JobProgressStep(host, shell, state, 3, 500);
  EXPECT_FALSE(Logged(host, kCutJobMessage));
  host.link.restartReports = 3;
  JobProgressStep(host, shell, state, 3, 0);
  EXPECT_TRUE(Logged(host, kCutJobMessage));
  // The cut leaves the job active; the usual run of empty polls closes it, and the outcome must
  // stay Cut rather than turn into Finished.
  for (int poll = 0; poll < 5; ++poll) JobProgressStep(host, shell, state, 3, 0);
  EXPECT_EQ(host.shell.jobActive, 0);
  EXPECT_EQ(host.shell.jobOutcome, base::JobOutcome::Cut);
}

TEST(JudgeJobStatus, ASwitchStopsAtOnceAndABoardThatHoldsWorkStillStallsAfterTheLimit) {
  struct Look {
    int64_t atMs;
    int32_t x;  // position of channel 0
    int32_t fill;
    bool unfinished;
    bool repeating;  // the host repeats a frame meanwhile
    // 0 stands for a switch that was hit, 1 for none.
    int32_t inputs;
    JobVerdict verdict;
  };
  struct Row {
    const char* name;
    std::vector<Look> looks;
  };
  // The stall clock restarts when the position changes, when the buffer gets emptier or while the
  // host repeats a frame. A fuller buffer is no progress: 950 after 900 still stalls at 3000 ms.
  // In the repeating row the clock restarts at 3000, so 5999 passes and 6000 stalls. A switch
  // outranks everything, even when no work is left.
  const Row rows[] = {
      {"moving: never a stall",
       {{1000, 10, 900, true, false, 1, JobVerdict::Going},
        {4000, 11, 900, true, false, 1, JobVerdict::Going},
        {7000, 12, 900, true, false, 1, JobVerdict::Going}}},
      {"draining in place: never a stall",
       {{2000, 0, 900, true, false, 1, JobVerdict::Going},
        {5000, 0, 800, true, false, 1, JobVerdict::Going}}},
      {"holding work, still: a stall once the limit is reached",
       {{1000, 0, 900, true, false, 1, JobVerdict::Going},
        {2999, 0, 900, true, false, 1, JobVerdict::Going},
        {3000, 0, 950, true, false, 1, JobVerdict::Stalled}}},
      {"waiting for a frame the host repeats: no stall",
       {{3000, 0, 900, true, true, 1, JobVerdict::Going},
        {5999, 0, 900, true, false, 1, JobVerdict::Going},
        {6000, 0, 900, true, false, 1, JobVerdict::Stalled}}},
      {"nothing left: the end of the job, not a stall",
       {{9000, 0, 0, false, false, 1, JobVerdict::Going}}},
      {"a switch input: at once", {{10, 5, 900, true, false, 0, JobVerdict::SwitchHit}}},
      {"a switch input after the last byte", {{10, 5, 0, false, false, 0, JobVerdict::SwitchHit}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JobWatch watch;
    // Matches the first fill of the rows that hold 900, so that their first look does not pass for
    // a change.
    watch.bufferFill = 900;
    for (const Look& look : row.looks) {
      link::StatusFrame status;
      status.axisPosition[0] = look.x;
      status.bufferFill = look.fill;
      status.inputLines = look.inputs;
      EXPECT_EQ(
          JudgeJobStatus(watch, status, look.unfinished, look.repeating, look.atMs, kStallLimitMs),
          look.verdict)
          << look.atMs;
    }
  }
}

// A jog started again before the monitor's next pass saw the last one answered must still be
// stopped when its control is let go.
TEST_F(ManualLines, EveryHeldJogIsReportedWhenLetGo) {
  MonitorState state;
  const MonitorSteps steps;
  host.shell.jogKey = 1;
  shell.SetJogHeld(true);
  // This pass only notes that the jog is held; the release is posted by the first pass that finds
  // it let go.
  MonitorPoll(host, shell, state, steps);
  EXPECT_EQ(shell.JogReleasePosts(), 0);
  shell.SetJogHeld(false);
  MonitorPoll(host, shell, state, steps);
  ASSERT_EQ(shell.JogReleasePosts(), 1);
  OnJogReleased(host, shell);
  EXPECT_EQ(host.shell.jogKey, 0);
  // The next jog begins before the monitor passes again.
  host.shell.jogKey = 1;
  shell.SetJogHeld(true);
  MonitorPoll(host, shell, state, steps);
  EXPECT_EQ(shell.JogReleasePosts(), 1);
  shell.SetJogHeld(false);
  MonitorPoll(host, shell, state, steps);
  EXPECT_EQ(shell.JogReleasePosts(), 2);
}

TEST_F(ManualLines, RunButtonsRefuseWhatCannotRun) {
  shell.Release(Button::Stop);
  // The button is marked as down before its handler runs, as a real click would leave it, so the
  // checks show that the handler itself let it up again.
  shell.NoteToggled(Button::Pause, true);
  ClickPause(host, shell);
  EXPECT_FALSE(shell.IsPressed(Button::Pause));
  EXPECT_TRUE(Logged(host, "Станок не запущен."));

  shell.Press(Button::Stop);
  shell.NoteToggled(Button::Start, true);
  ClickStart(host, shell);
  EXPECT_FALSE(shell.IsPressed(Button::Start));
  EXPECT_EQ(host.shell.runState, 0);

  shell.NoteToggled(Button::Spindle, true);
  ClickMachineButton(host, shell, Button::Spindle);
  EXPECT_FALSE(shell.IsPressed(Button::Spindle));
}

}  // namespace
}  // namespace zelvo::ops
