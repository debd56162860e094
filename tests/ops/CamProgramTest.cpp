// CAM output on the simulated board through the real link: round holes by arcs cut round and
// the job ending exactly where the program ends; programs the dialect refuses never start; and
// nothing moves the machine or replaces the program while one is being loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::FastBoard;
using testing::FixturesDir;
using testing::Logged;
using testing::PathRecorder;

constexpr int kX = 0, kY = 1, kZ = 2;
constexpr double kPerMm = 200;  // the reference machine

class CamProgram : public testing::ConnectedBoardTest {
 protected:
  CamProgram() : ConnectedBoardTest(FastBoard(15)) {}
  // The work zero on the top of the stock, as CAM output expects: X 20, Y 20, Z 40 mm below the
  // top of the travel.
  void PutWorkZero() {
    config::StoreWorkZero(host().settings.channels[kX], 20 * kPerMm);
    config::StoreWorkZero(host().settings.channels[kY], 20 * kPerMm);
    config::StoreWorkZero(host().settings.channels[kZ], -40 * kPerMm);
  }
};

struct Hole {
  double x, y, radius;  // work coordinates, mm
};

TEST_F(CamProgram, RoundHolesAreCutRoundAndTheJobEndsExactlyOnItsLastPoint) {
  PutWorkZero();
  ASSERT_TRUE(LoadProgram(host(), rig.shell, (FixturesDir() / "cam_holes.nc").string()));
  ASSERT_TRUE(host().programPlanned);
  PathRecorder recorder(rig.board);
  rig.PressStart();
  ASSERT_EQ(host().shell.jobActive, 1) << host().log.Last();
  ASSERT_TRUE(rig.WaitJobEnd(60000));
  ASSERT_TRUE(rig.WaitBoardIdle());
  const auto path = recorder.Finish();
  // The end block: G53 G0 Z0 lifts Z to the top of its travel, then X and Y go to the zero.
  const auto at = BoardAt();
  EXPECT_EQ(at[kX], 20 * kPerMm);
  EXPECT_EQ(at[kY], 20 * kPerMm);
  EXPECT_EQ(at[kZ], 0);
  // Every position the board passed at the full depth of 2 mm lies on the circle of its hole,
  // within the chords' tolerance and a step or two of the board's own line drawing.
  const Hole holes[] = {{40, 40, 7}, {90, 40, 12}, {140, 40, 3}};
  for (const Hole& hole : holes) {
    SCOPED_TRACE(hole.x);
    int samples = 0;
    for (const auto& p : path) {
      if (p[kZ] != (-40 - 2) * kPerMm) continue;
      const double x = p[kX] / kPerMm - 20, y = p[kY] / kPerMm - 20;
      if (std::fabs(x - hole.x) > hole.radius + 1) continue;
      ++samples;
      ASSERT_NEAR(std::hypot(x - hole.x, y - hole.y), hole.radius, 0.02) << x << " " << y;
    }
    EXPECT_GT(samples, 20);
  }
}

// A start from an arc line comes down on the end of its first chord and runs the rest of the
// arc and the program: the job still ends exactly on the program's last point.
TEST_F(CamProgram, AStartFromAnArcLineRunsOnToTheEnd) {
  PutWorkZero();
  ASSERT_TRUE(LoadProgram(host(), rig.shell, (FixturesDir() / "cam_holes.nc").string()));
  const gcode::LineList& lines = host().programLines;
  std::size_t arc = 0;
  while (arc < lines.size() && lines[arc].text.rfind("N180 ", 0) != 0) ++arc;
  ASSERT_LT(arc + 1, lines.size());
  ASSERT_NE(lines[arc + 1].flags & gcode::kFlagChord, 0);
  host().shell.startLine = lines[arc].lineIndex;
  rig.PressStart();
  ASSERT_EQ(host().shell.jobActive, 1) << host().log.Last();
  ASSERT_TRUE(rig.WaitJobEnd(60000));
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(BoardAt()[kX], 20 * kPerMm);
  EXPECT_EQ(BoardAt()[kY], 20 * kPerMm);
  EXPECT_EQ(BoardAt()[kZ], 0);
}

// The G53 line's target depends on the work zero: moved after the load, the job start plans
// the program again whole, and the end block still lifts Z to the top of its travel (the
// targets of the load would take it 10 mm beyond, which the soft limits refuse).
TEST_F(CamProgram, AWorkZeroMovedAfterTheLoadStillEndsOnTheMachinesZero) {
  PutWorkZero();
  ASSERT_TRUE(LoadProgram(host(), rig.shell, (FixturesDir() / "cam_holes.nc").string()));
  config::StoreWorkZero(host().settings.channels[kZ], -30 * kPerMm);
  rig.PressStart();
  ASSERT_EQ(host().shell.jobActive, 1) << host().log.Last();
  ASSERT_TRUE(rig.WaitJobEnd(60000));
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(BoardAt()[kZ], 0);
}

TEST_F(CamProgram, WordsThatMustNotRunAreRefusedAtTheStartWithTheirLine) {
  struct Row {
    const char* word;
    const char* refusal;
  };
  const Row rows[] = {
      {"G81 X20 Y20 Z-5 R-2 F100", "G81 не поддерживается, строка 3"},
      {"M0", "M0 не поддерживается, строка 3"},
      {"T2 M6", "M6 T2 не поддерживается, строка 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    ASSERT_TRUE(rig.Load("refused.nc",
                         std::string("%\nT1 M6\nG0 X10 Y10 Z-2\n") + row.word + "\nG0 X20\n"));
    EXPECT_TRUE(Logged(host(), row.refusal));
    const std::size_t logged = host().log.Count();
    rig.PressStart();
    EXPECT_EQ(host().shell.jobActive, 0);
    const auto lines = host().log.Lines();
    ASSERT_GE(lines.size(), logged + 2);
    EXPECT_NE(lines[lines.size() - 2].find(row.refusal), std::string::npos)
        << lines[lines.size() - 2];
    EXPECT_TRUE(Logged(host(), "Обработка остановлена."));
    EXPECT_TRUE(rig.board.ReceivedStream().empty());
  }
}

// A shell whose progress reports try what a user might click meanwhile.
class ImpatientShell : public MemoryShell {
 public:
  ImpatientShell(Host& host, std::string other) : host_(host), other_(std::move(other)) {}
  base::ProgressCallback Progress() override {
    return [this](int32_t, std::string_view) {
      if (tried_) return;
      tried_ = true;
      busy = IsSystemBusy(host_);
      RunManualLine(host_, *this, "G0 F1500 X10");
      otherLoaded = LoadProgram(host_, *this, other_);
      StartJob(host_, *this);
      RecomputeProgram(host_, *this);
    };
  }
  int32_t busy = 0;
  bool otherLoaded = true;

 private:
  Host& host_;
  std::string other_;
  bool tried_ = false;
};

TEST_F(CamProgram, NothingMovesTheMachineOrReplacesTheProgramWhileOneLoads) {
  PutWorkZero();
  testing::WriteFile(rig.dir / "other.nc", "%\nG0 X1\n");
  ImpatientShell shell(host(), (rig.dir / "other.nc").string());
  ASSERT_TRUE(LoadProgram(host(), shell, (FixturesDir() / "cam_holes.nc").string()));
  EXPECT_GT(shell.busy, 0);
  EXPECT_FALSE(shell.otherLoaded);
  EXPECT_GT(host().programLines.size(), 100u);  // the holes, not the other program
  EXPECT_EQ(host().shell.jobActive, 0);
  EXPECT_TRUE(rig.board.ReceivedStream().empty());
  EXPECT_EQ(BoardAt()[kX], 0);
  std::size_t busyLines = 0;
  for (const std::string& line : host().log.Lines())
    busyLines += line.find(kBusyMessage) != std::string::npos;
  EXPECT_EQ(busyLines, 4u);  // the jog, the load, the start and the recompute
}

}  // namespace
}  // namespace zelvo::ops
