// Programs planned and encoded by the pipeline, sent to the board in hand-built frames and
// executed: every axis ends on the program's last target, and the board's simulated duration
// matches the planner's estimate.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "gcode/ByteQueue.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/RunTime.h"
#include "tests/sim/BoardOnLine.h"
#include "tests/support/TempDir.h"

namespace zelvo::sim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;

// What the pipeline yields for one program: the bytes to send and the three results the board is
// held to afterwards.
struct Planned {
  Bytes stream;
  float estimate = 0;                      // s
  std::array<int32_t, kMaxAxes> target{};  // the last point, board sense
  int32_t lastLine = 0;
};

// The reference machine of the source tree, as the window reads it at start-up.
void LoadMachine(config::Settings& settings, config::MotorProfiles& motors) {
  // Message boxes are recorded instead of shown, so a load problem cannot block the test run.
  base::RecordingMessageBoxes boxes;
  const auto dir = zelvo::testing::ExamplesDir() / "machine";
  ASSERT_TRUE(config::LoadSettingsFile(settings.list, (dir / "code.cfg").string(), boxes));
  // The file fills only the settings list; its values must reach the records before ApplySettings
  // works on them.
  config::TransferParameters(settings, config::TransferDirection::ToRecords);
  config::ApplySettings(settings, nullptr);
  ASSERT_TRUE(config::LoadMotorProfile(motors, (dir / "Motor.set").string(), boxes));
}

// Runs the stages in their required order: read, parse, plan feeds, then estimate and encode from
// the same planned lines, so the time and the bytes describe one plan. It returns void and fills a
// reference because ASSERT macros leave by a plain return.
void PlanProgram(const std::filesystem::path& file, Planned& planned) {
  config::Settings settings;
  config::MotorProfiles motors;
  LoadMachine(settings, motors);
  base::RecordingMessageBoxes boxes;
  base::MessageLog log;
  gcode::LineList lines;
  ASSERT_TRUE(gcode::ReadProgramFile(lines, file.string(), {}, boxes));
  gcode::FeedStats stats;
  gcode::ParseProgram(lines, settings, gcode::ControllerPosition{}, 0, -1, stats, {});
  ASSERT_TRUE(gcode::PlanFeeds(lines, settings, motors, -1, log, {}));
  planned.estimate = gcode::EstimateRunTime(lines, log, {});
  gcode::ByteQueue queue;
  gcode::EncodeProgram(lines, queue, 0, settings, nullptr, {});
  // GetBytes writes into memory that must already exist, so the vector gets its full size first.
  planned.stream.resize(static_cast<std::size_t>(queue.Count()));
  queue.GetBytes(planned.stream.data(), queue.Count());
  // Later matches replace earlier ones, leaving the final line marked kLineLast. The pointer
  // refers into `lines` and is used only while that list lives.
  const gcode::ProgramLine* last = nullptr;
  for (const auto& line : lines)
    if (line.state == gcode::kLineLast) last = &line;
  ASSERT_NE(last, nullptr);
  planned.lastLine = last->lineIndex;
  for (int i = 0; i < kMaxAxes; ++i) {
    // The board counts whole steps, and an inverted channel counts them the other way: a target of
    // 1200.4 becomes 1200, or -1200 when invertDirection is 1.
    const auto steps = static_cast<int32_t>(std::round(last->target[static_cast<std::size_t>(i)]));
    planned.target[static_cast<std::size_t>(i)] =
        settings.channels[static_cast<std::size_t>(i)].invertDirection == 1 ? -steps : steps;
  }
}

// Starts the board, then streams the program into its 16 KB buffer as the room allows, with
// time running 400 times faster. Waiting for data stops the motion, so it is not counted.
BoardView Execute(const Planned& planned) {
  // At 400 times speed the 30 s limit below covers 12000 s of simulated motion.
  BoardOptions options = testing::Fast();
  options.timeScale = 400;
  testing::BoardOnLine b(options);
  // Command 2 must be acknowledged before stream data follows.
  EXPECT_TRUE(b.Ask(testing::CommandFrame({2}), link::FrameType::Ack));
  b.SendStream(planned.stream);
  EXPECT_TRUE(b.board.WaitFor([](const BoardView& v) { return !v.executing; }, 30s));
  // Comparing all received bytes separates a transfer error from an execution error when positions
  // differ.
  EXPECT_EQ(b.board.ReceivedStream(), planned.stream);
  // Returned by value, since the board itself ends with this function.
  return b.board.View();
}

// The percentage is the board's deviation from the plan: 10.1 s against an estimate of 10 s prints
// as +1.00 %.
void Report(const char* name, const Planned& planned, const BoardView& view) {
  fmt::print("{}: {} stream bytes, estimate {:.3f} s, board {:.3f} s ({:+.2f} %)\n", name,
             planned.stream.size(), planned.estimate, view.lastExecutionSeconds,
             100 * (view.lastExecutionSeconds / planned.estimate - 1));
}

TEST(DemoPrograms, EachEndsOnItsLastTargetInThePlannedTime) {
  for (const char* name : {"contour.nc", "drill.nc", "relief.nc"}) {
    SCOPED_TRACE(name);
    // A fresh plan for each program keeps results of the previous one out of the comparison.
    Planned planned;
    PlanProgram(zelvo::testing::ExamplesDir() / "programs" / name, planned);
    const BoardView view = Execute(planned);
    for (int i = 0; i < kMaxAxes; ++i)
      EXPECT_EQ(view.positions[static_cast<std::size_t>(i)],
                planned.target[static_cast<std::size_t>(i)])
          << "axis " << i;
    EXPECT_EQ(view.programLine, planned.lastLine);
    EXPECT_EQ(view.bufferFill, 0);
    // The tolerance grows with the program: an estimate of 50 s allows 1 s either way.
    EXPECT_NEAR(view.lastExecutionSeconds, planned.estimate, 0.02 * planned.estimate);
    Report(name, planned, view);
  }
}

// Uses a few long straight moves, with feed changes and one rapid, so that cruising rather than
// ramps makes up the bulk of the time.
TEST(DemoPrograms, SegmentsThatReachTheirFeedsTakeThePlannedTime) {
  zelvo::testing::TempDir dir;
  zelvo::testing::WriteFile(
      dir / "straight.nc",
      "%\nG1 X100 F1000\nG1 Y80\nG1 X0 Z-5\nG0 X20 Y10\nG1 Y70 F600\nG1 X60 Y30 Z0 F800\n");
  Planned planned;
  PlanProgram(dir / "straight.nc", planned);
  const BoardView view = Execute(planned);
  for (int i = 0; i < kMaxAxes; ++i)
    EXPECT_EQ(view.positions[static_cast<std::size_t>(i)],
              planned.target[static_cast<std::size_t>(i)])
        << "axis " << i;
  // Guards the comparison below: above 10 s the 2 % margin is more than 0.2 s, so a near-empty
  // plan cannot pass unnoticed.
  ASSERT_GT(planned.estimate, 10);
  EXPECT_NEAR(view.lastExecutionSeconds, planned.estimate, 0.02 * planned.estimate);
  Report("straight.nc", planned, view);
}

}  // namespace
}  // namespace zelvo::sim
