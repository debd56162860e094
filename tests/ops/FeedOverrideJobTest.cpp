// The feed override changed while a job runs on the simulated board: the board must make every
// step of the program exactly once, in order, with the new feeds from the splice on, without
// its buffer running dry, and take the time the new plan says. What the board executed is read
// back with the tests' own decoder, not through the host's stream reader.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ops/FeedOverride.h"
#include "tests/ops/OpsFixture.h"
#include "tests/support/ExecutedRecord.h"

namespace zelvo::ops {
namespace {

using testing::ExecutedSegment;
using testing::FastBoard;
using testing::WaitUntil;

// Short cuts: a zigzag of 2 mm strokes at 600 mm/min (0.2 s each), Y creeping on.
std::string ShortCuts(int strokes, const std::string& before = "", int x = 5) {
  std::string text = "%\nG0 X5 Y5\nG1 F600 Z-1\n" + before;
  for (int i = 0; i < strokes; ++i)
    text += fmt::format("G1 X{} Y{:.2f}\n", x + (i % 2) * 2, 5 + 0.05 * (i + 1));
  return text + "G0 Z0\n";
}

// The program's segments as the board must make them: each from the last point's rounded
// targets to the next one's, with the line marker of its start point.
std::vector<ExecutedSegment> ProgramSegments(const gcode::LineList& lines) {
  std::vector<ExecutedSegment> segments;
  const auto isPoint = [](const gcode::ProgramLine& l) {
    return l.state == gcode::kLineStart || l.state >= 5;
  };
  std::size_t s = 0;
  std::array<int64_t, 8> at{};
  for (std::size_t i = 0; i < 8; ++i) at[i] = std::llround(lines[0].target[i]);
  for (std::size_t e = 1; e < lines.size(); ++e) {
    if (!isPoint(lines[e])) continue;
    ExecutedSegment segment;
    segment.line = lines[s].lineIndex;
    bool moves = false;
    for (std::size_t i = 0; i < 8; ++i) {
      segment.steps[i] = std::llround(lines[e].target[i]) - at[i];
      moves = moves || segment.steps[i] != 0;
    }
    s = e;
    if (!moves) continue;
    for (std::size_t i = 0; i < 8; ++i) at[i] += segment.steps[i];
    segments.push_back(segment);
  }
  return segments;
}

struct OverrideRun {
  OverrideResult result;
  double estimate = 0;         // planned seconds of the whole job after the change
  double unchanged = 0;        // ... as it was planned before
  double executed = 0;         // simulated seconds the board's motion took
  int32_t changedAtLine = -1;  // the line the board was executing when the change was made
  int32_t changedLine = -1;    // ... and when it had been made
  double timerError = 0;       // s, the run timer after the change less the new plan's rest
};

// Runs `program` on `rig`, changes the override to `percent` once the board executes line
// `atLine` or later, and checks the board's record of the whole job.
OverrideRun RunWithChange(testing::BoardRig& rig, const std::string& program, int32_t atLine,
                          float percent) {
  OverrideRun run;
  Host& host = *rig.host;
  EXPECT_TRUE(rig.Load("override.nc", program));
  const std::size_t before = rig.board.ExecutedStream().size();
  rig.PressStart();
  EXPECT_EQ(host.shell.jobActive.load(), 1) << host.log.Last();
  run.unchanged = host.link.streamIndex.endTime;
  EXPECT_TRUE(rig.board.WaitFor([&](const sim::BoardView& v) { return v.programLine >= atLine; },
                                std::chrono::seconds(60)));
  run.changedAtLine = rig.board.View().programLine;
  const double done =
      run.unchanged - RemainingJobSeconds(host);  // planned seconds behind the board
  run.result = ChangeFeedOverride(host, percent);
  run.changedLine = rig.board.View().programLine;
  run.estimate = host.link.streamIndex.endTime;
  // The timer was set somewhere between the two looks at the board (the change takes a while
  // on a slow build), to whole seconds.
  const double doneAfter = run.estimate - RemainingJobSeconds(host);
  const double timer = host.shell.timerSeconds.load();
  const double latest = run.estimate - doneAfter - 0.5, earliest = run.estimate - done + 0.5;
  run.timerError = timer < latest ? timer - latest : timer > earliest ? timer - earliest : 0;
  EXPECT_TRUE(rig.WaitJobEnd(120000));
  EXPECT_EQ(host.shell.jobOutcome.load(), base::JobOutcome::Finished);
  const sim::BoardView view = rig.board.View();
  run.executed = view.lastExecutionSeconds;
  EXPECT_EQ(view.underruns, 0u);

  const std::vector<uint8_t> executed = rig.board.ExecutedStream();
  const testing::ExecutedRecord record =
      testing::DecodeStream(std::span(executed).subspan(std::min(before, executed.size())));
  EXPECT_TRUE(record.valid) << record.error;
  const std::vector<ExecutedSegment> expected = ProgramSegments(host.programLines);
  EXPECT_EQ(record.segments.size(), expected.size());
  for (std::size_t k = 0; k < std::min(record.segments.size(), expected.size()); ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(record.segments[k].Complete());
    EXPECT_EQ(record.segments[k].line, expected[k].line);
    EXPECT_EQ(record.segments[k].steps, expected[k].steps);
  }
  const gcode::ProgramLine& last = host.programLines.back();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(view.positions[i], std::lround(last.target[i])) << "axis " << i;
  return run;
}

// A board `timeScale` times faster than the wall (a fresh one for each job, so that its motion
// time counts from the job's start); the look-ahead stays 2 s of planned motion.
std::unique_ptr<testing::BoardRig> ConnectedRig(double timeScale) {
  auto rig = std::make_unique<testing::BoardRig>(FastBoard(timeScale));
  rig->host->link.lookAheadMs = 2000;
  rig->host->link.minAheadMs = 1000;
  EXPECT_TRUE(rig->Connect());
  return rig;
}

TEST(FeedOverrideJob, LoweredOrRaisedHalfwayTheJobTakesTheNewEstimate) {
  for (const float percent : {50.0f, 120.0f}) {
    SCOPED_TRACE(percent);
    const auto rig = ConnectedRig(2);
    const OverrideRun run = RunWithChange(*rig, ShortCuts(34), 18, percent);
    ASSERT_EQ(run.result.change, OverrideChange::Applied);
    // Felt soon: about 2 s of motion (ten strokes) after the line the board was on.
    EXPECT_GT(run.result.fromLine, run.changedAtLine);
    EXPECT_LE(run.result.fromLine, run.changedLine + 14);
    EXPECT_LT(std::abs(run.timerError), 1.0) << "the timer counts down the new rest";
    if (percent < 100)
      EXPECT_GT(run.estimate, run.unchanged * 1.2);
    else
      EXPECT_LT(run.estimate, run.unchanged * 0.97);
    EXPECT_NEAR(run.executed, run.estimate, 0.03 * run.estimate);
  }
}

// The board has the long move whole, and the motion of 1 s after it: the new feed comes then.
TEST(FeedOverrideJob, AChangeDuringA20SecondMoveIsFeltAfterIt) {
  const auto rig = ConnectedRig(5);
  // Line 3: 100 mm at 300 mm/min, 20 s; its segment carries the marker of line 2. The strokes
  // after it take 0.2 s each.
  const std::string program = ShortCuts(16, "G1 F300 X105\nG1 F600\n", 105);
  const OverrideRun run = RunWithChange(*rig, program, 2, 50);
  ASSERT_EQ(run.changedAtLine, 2);
  ASSERT_EQ(run.result.change, OverrideChange::Applied);
  EXPECT_GT(run.result.fromLine, 3);
  EXPECT_LE(run.result.fromLine, 3 + 8);
  EXPECT_NEAR(run.executed, run.estimate, 0.03 * run.estimate);
}

// The sender holds a job's motion back to about 2 s ahead of the board, where the board is
// being the bytes it has consumed mapped through the index.
TEST(FeedOverrideJob, TheSenderKeepsAboutTwoSecondsOfMotionAhead) {
  const auto rig = ConnectedRig(2);
  Host& host = *rig->host;
  ASSERT_TRUE(rig->Load("cuts.nc", ShortCuts(34)));
  rig->PressStart();
  ASSERT_EQ(host.shell.jobActive.load(), 1);
  double most = 0;
  bool heldBack = false;  // bytes waited in the queue while the board had enough
  // The fill and the acknowledged bytes are stored by two threads, so one look can catch a
  // frame counted in the fill but not yet as acknowledged; what the sender really sent ahead
  // stays until the board has used it, so only what three looks in a row saw counts.
  std::array<double, 3> recent{};
  std::size_t looks = 0;
  while (host.shell.jobActive.load() == 1) {
    {
      std::lock_guard queue(host.link.queueMutex);
      const gcode::StreamIndex& index = host.link.streamIndex;
      const double board = gcode::PlannedTimeAt(index, link::BoardStreamOffset(host.link));
      const double ahead = gcode::PlannedTimeAt(index, host.link.streamTaken.load()) - board;
      recent[looks++ % recent.size()] = ahead;
      if (looks >= recent.size())
        most = std::max(most, *std::min_element(recent.begin(), recent.end()));
      heldBack = heldBack || (ahead > 1.5 && host.link.streamQueue.Count() > 0);
    }
    base::SleepMs(5);
  }
  EXPECT_TRUE(heldBack);
  // 2 s from the start of the stroke the board executes, the last stroke sent whole (0.25 s).
  EXPECT_GT(most, 1.5) << most;
  EXPECT_LT(most, 2.4) << most;
  EXPECT_EQ(rig->board.View().underruns, 0u);
}

// The planned time the last estimate logged, s ("Время отработки G-кода - 01:05" and the like).
int LoggedEstimate(const Host& host) {
  int seconds = -1;
  for (const std::string& line : host.log.Lines()) {
    const auto at = line.find("Время отработки G-кода");
    if (at == std::string::npos) continue;
    seconds = 0;
    int field = 0;
    for (const char c : line.substr(at)) {
      if (c >= '0' && c <= '9') field = field * 10 + (c - '0');
      if (c == ':') {
        seconds = (seconds + field) * 60;
        field = 0;
      }
    }
    seconds += field;
  }
  return seconds;
}

// Before a job, "ОК" takes the panel's processing speed and the estimate shows the new time.
TEST(FeedOverrideJob, TheRecomputeButtonPlansWithTheFieldsValue) {
  Host host;
  MemoryShell shell;
  testing::LoadReferenceMachine(host, shell);
  testing::TempDir dir;
  testing::WriteFile(dir / "cuts.nc", ShortCuts(200));
  ASSERT_TRUE(LoadProgram(host, shell, (dir / "cuts.nc").string()));
  const int full = LoggedEstimate(host);
  ASSERT_GT(full, 30);
  shell.SetFieldText(TextField::ProcessingSpeed, "50");
  RecomputeProgram(host, shell);
  EXPECT_EQ(host.settings.machine.processingSpeed, 50);
  // Cruising takes twice as long; the strokes' starts and stops, already slow, less so.
  EXPECT_GT(LoggedEstimate(host), 1.8 * full);
  EXPECT_LE(LoggedEstimate(host), 2 * full);
  shell.SetFieldText(TextField::ProcessingSpeed, "no number");
  RecomputeProgram(host, shell);
  EXPECT_EQ(host.settings.machine.processingSpeed, 50);  // a field without a number keeps it
}

// Without a job the value is only stored; the next plan uses it.
TEST(FeedOverrideJob, WithoutAJobTheChangeIsStoredForTheNextPlan) {
  Host host;
  EXPECT_EQ(ChangeFeedOverride(host, 70).change, OverrideChange::Stored);
  EXPECT_EQ(host.settings.machine.processingSpeed, 70);
  EXPECT_EQ(ChangeFeedOverride(host, 500).change, OverrideChange::Stored);
  EXPECT_EQ(host.settings.machine.processingSpeed, 120);
}

}  // namespace
}  // namespace zelvo::ops
