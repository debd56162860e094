// The whole pipeline on real files: the reference machine folder, the demo programs and a
// generated program of 100,000 lines are loaded, parsed, planned and encoded, and the stream
// is replayed step by step against the rounded targets of the records.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "tests/gcode/StreamFixtures.h"
#include "tests/support/TempDir.h"

namespace zelvo::gcode {
namespace {

struct Pipeline {
  config::Settings settings;
  config::MotorProfiles motors;
  base::RecordingMessageBoxes boxes;
  base::MessageLog log{[] { return std::tm{}; }};
};

void LoadMachine(Pipeline& pipeline) {
  const auto folder = zelvo::testing::ExamplesDir() / "machine";
  ASSERT_TRUE(config::LoadSettingsFile(pipeline.settings.list, (folder / "code.cfg").string(),
                                       pipeline.boxes));
  config::TransferParameters(pipeline.settings, config::TransferDirection::ToRecords);
  config::ApplySettings(pipeline.settings, nullptr);
  ASSERT_TRUE(
      config::LoadMotorProfile(pipeline.motors, (folder / "Motor.set").string(), pipeline.boxes));
}

void LoadAndPlan(Pipeline& pipeline, const std::string& file, LineList& lines) {
  ASSERT_TRUE(ReadProgramFile(lines, file, {}, pipeline.boxes)) << file;
  FeedStats stats;
  ParseProgram(lines, pipeline.settings, {}, kParseFromWorkZero, -1, stats, {});
  ASSERT_TRUE(PlanFeeds(lines, pipeline.settings, pipeline.motors, -1, pipeline.log, {}))
      << pipeline.log.Last();
}

// A planned motion point about `fraction` of the way through the program.
int32_t MotionLineNear(const LineList& lines, double fraction) {
  for (std::size_t i = static_cast<std::size_t>(static_cast<double>(lines.size()) * fraction);
       i < lines.size(); ++i)
    if (lines[i].state == kLinePlanned) return lines[i].lineIndex;
  return -1;
}

void ReplayAllWays(Pipeline& pipeline, LineList& lines) {
  const int32_t middle = MotionLineNear(lines, 0.6);
  ASSERT_GT(middle, 0);
  for (int32_t k : {1, 2}) {
    config::Settings settings = pipeline.settings;
    settings.machine.controllerSpeedFactor = k;
    for (int32_t startLine : {-1, middle}) {
      SCOPED_TRACE(fmt::format("K {} from line {}", k, startLine));
      testing::ExpectExactReplay(lines, settings, startLine);
    }
  }
}

TEST(EncoderPipeline, TheDemoProgramsReplayExactly) {
  Pipeline pipeline;
  ASSERT_NO_FATAL_FAILURE(LoadMachine(pipeline));
  for (const char* name : {"contour.nc", "relief.nc", "drill.nc"}) {
    SCOPED_TRACE(name);
    LineList lines;
    ASSERT_NO_FATAL_FAILURE(
        LoadAndPlan(pipeline, (zelvo::testing::ExamplesDir() / "programs" / name).string(), lines));
    ReplayAllWays(pipeline, lines);
  }
}

// Rows back and forth over a wavy surface with three-decimal coordinates, so that targets fall
// between steps, and a 45° ramp now and then, where rounding can give one axis a step more
// than the other.
std::string GeneratedProgram(int lineCount) {
  std::mt19937 random(4242);
  std::string text = "%\r\nG0 Z-1\r\nG1 F900\r\n";
  double x = 10, y = 10;
  for (int i = 3; i < lineCount; ++i) {
    const int r = static_cast<int>(random() % 1000);
    const double along = ((i / 500) % 2 ? -1 : 1) * (0.1 + r * 0.0002);
    if (i % 97 == 0) {
      x += along;
      y += std::abs(along);
      text += fmt::format("X{:.3f} Y{:.3f}\r\n", x, y);
    } else {
      x += along;
      text += fmt::format("X{:.3f} Z{:.3f}\r\n", x, -3 + std::sin(x * 0.2));
    }
  }
  return text;
}

TEST(EncoderPipeline, AGeneratedProgramOf100000LinesReplaysExactly) {
  Pipeline pipeline;
  ASSERT_NO_FATAL_FAILURE(LoadMachine(pipeline));
  zelvo::testing::TempDir dir;
  zelvo::testing::WriteFile(dir / "generated.nc", GeneratedProgram(100000));
  LineList lines;
  ASSERT_NO_FATAL_FAILURE(LoadAndPlan(pipeline, (dir / "generated.nc").string(), lines));
  ASSERT_EQ(lines.size(), 100000u);
  ReplayAllWays(pipeline, lines);
}

}  // namespace
}  // namespace zelvo::gcode
