// The window's processing-speed bar as the feed override of a running job, offscreen against
// the simulated board: keys on the bar change the job's feeds from about 2 s ahead of the
// board on, applied at most twice a second, and the board still makes every step once.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>

#include "app/gui/ProgramListModel.h"
#include "link/ControllerLink.h"
#include "sim/Board.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/ExecutedRecord.h"

namespace zelvo::testing {
namespace {

class FeedOverrideWindowTest : public SimulatedBoardWindowTest {
 protected:
  void SetUp() override {
    SimulatedBoardWindowTest::SetUp();
    options.board.timeScale = 3;
  }

  int OverrideLogLines() {
    int count = 0;
    for (const std::string& line : host().log.Lines())
      if (line.find("Скорость обработки") != std::string::npos) ++count;
    return count;
  }
};

TEST_F(FeedOverrideWindowTest, TheBarLowersTheFeedOfTheRunningJob) {
  StartConnected();
  // Forty 2 mm strokes at 600 mm/min: 0.2 s each.
  std::string program = "%\r\nG0 X5 Y5\r\nG1 F600 Z-1\r\n";
  for (int i = 0; i < 40; ++i)
    program +=
        "G1 X" + std::to_string(5 + (i % 2) * 2) + " Y" + std::to_string(5 + i / 10) + "\r\n";
  Open(program + "G0 Z0\r\n");
  const std::size_t before = session->board()->ExecutedStream().size();
  Click(controls().run.start);
  ASSERT_TRUE(PumpUntil([&] { return session->board()->View().programLine >= 15; }, 60000))
      << host().log.Last();
  const int32_t changedAt = session->board()->View().programLine;
  const double unchanged = host().link.streamIndex.endTime;

  QScrollBar* bar = controls().control.processingBar;
  ASSERT_EQ(bar->value(), 100);
  bar->setFocus();
  for (int i = 0; i < 5; ++i) QTest::keyClick(bar, Qt::Key_PageUp);  // 100 -> 50, ten a page
  EXPECT_EQ(controls().control.processingSpeed->text(), "50");
  ASSERT_TRUE(PumpUntil([&] { return host().settings.machine.processingSpeed == 50; }, 5000));
  EXPECT_EQ(OverrideLogLines(), 1) << "five steps of the bar, one re-plan";
  EXPECT_GT(host().link.streamIndex.endTime, unchanged * 1.2);

  // The field with Enter goes to the job at once.
  QLineEdit* field = controls().control.processingSpeed;
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, "60");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return host().settings.machine.processingSpeed == 60; }, 5000));
  EXPECT_EQ(bar->value(), 60);
  EXPECT_EQ(OverrideLogLines(), 2);
  const double estimate = host().link.streamIndex.endTime;

  ASSERT_TRUE(PumpUntil(
      [&] {
        return host().shell.jobActive.load() == 0 &&
               !window().shell().IsPressed(ops::Button::Start);
      },
      60000))
      << host().log.Last();
  const sim::BoardView view = session->board()->View();
  EXPECT_EQ(view.underruns, 0u);
  EXPECT_NEAR(view.lastExecutionSeconds, estimate, 0.03 * estimate);
  int32_t from = -1;  // "Скорость обработки 50% со строки N"
  const std::string fromWords = "со строки ";
  for (const std::string& line : host().log.Lines())
    if (const auto at = line.find(fromWords); at != std::string::npos && from < 0)
      from = std::stoi(line.substr(at + fromWords.size()));
  EXPECT_GT(from, changedAt);
  EXPECT_LE(from, changedAt + 14);

  const std::vector<uint8_t> executed = session->board()->ExecutedStream();
  const ExecutedRecord record = DecodeStream(std::span(executed).subspan(before));
  ASSERT_TRUE(record.valid) << record.error;
  std::array<int64_t, 8> moved{};
  for (const ExecutedSegment& segment : record.segments) {
    EXPECT_TRUE(segment.Complete());
    for (std::size_t i = 0; i < 8; ++i) moved[i] += segment.steps[i];
  }
  const gcode::ProgramLine& last = host().programLines.back();
  for (int i = 0; i < 3; ++i) {
    const auto& c = host().settings.channels[static_cast<std::size_t>(i)];
    EXPECT_EQ(view.positions[i], std::lround(last.target[i] + c.workZero)) << "axis " << i;
    EXPECT_EQ(moved[i], std::lround(last.target[i]) - std::lround(host().programLines[0].target[i]))
        << i;
  }
}

}  // namespace
}  // namespace zelvo::testing
