// Jobs end to end: programs loaded, planned, encoded and streamed through the real link to the
// simulated board, started, paused, resumed and stopped as the run buttons do it; the board's
// own positions are the measure.
#include <gtest/gtest.h>

#include <algorithm>

#include "gcode/Encoder.h"
#include "ops/ManualOps.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::FastBoard;
using testing::Logged;
using testing::PathRecorder;
using testing::WaitUntil;

constexpr int kX = 0, kY = 1, kZ = 2;

// Ten rounds of a 30 x 20 mm rectangle at 2 mm depth, then back up and to a last point.
std::string Rectangles() {
  std::string text = "%\nG0 X10 Y10\nG1 F1200 Z-2\n";
  for (int i = 0; i < 10; ++i) text += "G1 X40 Y10\nG1 X40 Y30\nG1 X10.005 Y30\nG1 X10 Y10\n";
  return text + "G0 Z0\nG0 X25.5 Y12.25\n";
}

// A long zigzag of short moves whose stream is far larger than the board's buffer.
std::string Zigzag(int lines) {
  std::string text = "%\nG1 F1200 Z-1\n";
  for (int i = 0; i < lines; ++i)
    text += "G1 X" + std::to_string(5 + (i % 2) * 5) + " Y" + std::to_string(i * 0.1).substr(0, 5) +
            "\n";
  return text;
}

// "Таймер [ 01:05 ]" -> 65.
int SecondsOf(const std::string& text) {
  // A colon or the closing bracket ends a field and shifts the sum by 60: "01:05" gives 1 at the
  // colon, then 1 * 60 + 5 = 65 at the bracket.
  int seconds = 0, field = 0;
  for (char c : text.substr(text.find('[') + 1)) {
    if (c >= '0' && c <= '9') field = field * 10 + (c - '0');
    if (c == ':' || c == ']') {
      seconds = seconds * 60 + field;
      field = 0;
    }
  }
  return seconds;
}

// The approach from `from` to `to` went up to Z `top` first, over at the top, then down.
void ExpectApproach(const std::vector<std::array<int32_t, 8>>& path, std::array<int32_t, 3> from,
                    std::array<int32_t, 3> to, int32_t top) {
  // One index runs through all three phases, so each phase begins at the sample that ended the one
  // before and the order of the moves is checked along with the places. A failed ASSERT leaves
  // only this helper; the calling test goes on.
  std::size_t k = 0;
  for (; k < path.size() && path[k][kZ] != top; ++k) {
    ASSERT_EQ(path[k][kX], from[0]) << "X moved before Z was up, sample " << k;
    ASSERT_EQ(path[k][kY], from[1]) << "Y moved before Z was up, sample " << k;
  }
  ASSERT_LT(k, path.size()) << "Z never reached the top";
  for (; k < path.size() && (path[k][kX] != to[0] || path[k][kY] != to[1]); ++k)
    ASSERT_EQ(path[k][kZ], top) << "Z left the top before XY arrived, sample " << k;
  ASSERT_LT(k, path.size()) << "XY never reached the start line's position";
  for (; k < path.size() && path[k][kZ] != to[2]; ++k) {
    ASSERT_EQ(path[k][kX], to[0]) << "X moved while Z went down, sample " << k;
    ASSERT_EQ(path[k][kY], to[1]) << "Y moved while Z went down, sample " << k;
  }
  ASSERT_LT(k, path.size()) << "Z never went down to the start line";
}

class Job : public testing::ConnectedBoardTest {
 protected:
  Job() : ConnectedBoardTest(FastBoard(15)) {}
};

TEST_F(Job, ProgramRunsToItsLastTargetPlusTheWorkZero) {
  // 2000 steps are 10 mm, so X must stop at 5100 + 2000 = 7100 on the board, while the shown work
  // coordinate stays 25.5.
  config::StoreWorkZero(host().settings.channels[kX], 2000);
  config::StoreWorkZero(host().settings.channels[kY], 1000);
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  EXPECT_TRUE(host().programPlanned);
  EXPECT_EQ(rig.shell.ProgramRowCount(), static_cast<int32_t>(host().programLines.size()));
  rig.PressStart();
  EXPECT_EQ(host().shell.jobActive, 1);
  EXPECT_GT(host().shell.timerSeconds, 10);
  ASSERT_TRUE(rig.WaitJobEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  const auto at = BoardAt();
  EXPECT_EQ(at[kX], 25.5 * 200 + 2000);
  EXPECT_EQ(at[kY], 12.25 * 200 + 1000);
  EXPECT_EQ(at[kZ], 0);
  EXPECT_EQ(host().shell.runState, 0);
  for (const char* text : {"Завершено", "Просмотр файла", "Расстановка подач"})
    EXPECT_TRUE(Logged(host(), text)) << text;
  EXPECT_NE(host().log.Lines()[0].find("Загрузка файла -"), std::string::npos);
  // The timer counts down on the status bar and says OK once the job is over.
  ASSERT_TRUE(WaitUntil([&] { return rig.shell.StatusText(2) == "OK"; }));
  std::vector<int> timer;  // the remaining seconds each text showed
  // Keeps only the texts that begin with the timer's prefix, so the closing "OK" is not read as a
  // time.
  for (const std::string& text : rig.shell.StatusHistory(2))
    if (text.rfind("Таймер [ ", 0) == 0) timer.push_back(SecondsOf(text));
  ASSERT_GE(timer.size(), 2u);
  EXPECT_GT(timer.front(), timer.back());
  // Read from newest to oldest the seconds must not fall, which means the timer never went up.
  // Equal neighbours are allowed here, hence the separate check that the first is greater than the
  // last.
  EXPECT_TRUE(std::is_sorted(timer.rbegin(), timer.rend()));
  // The monitor showed where the tool stopped, in work coordinates, and the link as present.
  EXPECT_TRUE(WaitUntil([&] {
    return rig.shell.CoordinateText(CoordinateField::X) == "   25.5000";
  })) << rig.shell.CoordinateText(CoordinateField::X);
  EXPECT_EQ(rig.shell.CoordinateText(CoordinateField::Y), "   12.2500");
  EXPECT_EQ(rig.shell.CoordinateText(CoordinateField::Z), "    0.0000");
  EXPECT_TRUE(rig.shell.CoordinatesEnabled());
  EXPECT_EQ(rig.shell.StatusText(0), link::kControllerPresent);
  EXPECT_GT(rig.shell.MarkerUpdates(), 0);
  // The list followed the executing line up to the last one.
  EXPECT_EQ(rig.shell.SelectedProgramRow(), host().programLines.back().lineIndex + 1);
}

TEST_F(Job, StartFromALineApproachesItFromAbove) {
  config::StoreWorkZero(host().settings.channels[kX], 1000);
  // Starts below the top and away from the target, so that the lift, the move over and the descent
  // all have to happen. These are machine coordinates: X5 is step 1000 in spite of the work zero.
  MoveTo("X5 Y5 Z-10");
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  const gcode::ProgramLine& line4 = host().programLines[4];  // "G1 X40 Y30", Z -2 by then
  host().shell.startLine = 4;
  // Recording begins before Start is pressed, otherwise the lift could be missing from the path.
  PathRecorder recorder(rig.board);
  rig.PressStart();
  ASSERT_EQ(host().shell.jobActive, 1);
  EXPECT_TRUE(Logged(host(), "Старт с позиции -4"));
  ASSERT_TRUE(rig.WaitJobEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  const auto path = recorder.Finish();
  // The planned target is without the work zero, so X is 8000 + 1000 = 9000; Y is 6000 and Z is
  // -400. The top is step 0.
  ExpectApproach(path, {1000, 1000, -2000},
                 {static_cast<int32_t>(line4.target[kX] + 1000),
                  static_cast<int32_t>(line4.target[kY]), static_cast<int32_t>(line4.target[kZ])},
                 0);
  EXPECT_EQ(BoardAt()[kX], 25.5 * 200 + 1000);
  EXPECT_EQ(BoardAt()[kY], 12.25 * 200);
}

TEST_F(Job, AMissingStartLineStartsFromTheBeginning) {
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  // The program's last line is 44, so 999 matches none. The request is logged first, then the
  // fallback, and startLine is put back to 0.
  host().shell.startLine = 999;
  rig.PressStart();
  EXPECT_TRUE(Logged(host(), "Старт с позиции -999"));
  EXPECT_TRUE(Logged(host(), "Стартовая строка не найдена. Старт сначала."));
  EXPECT_EQ(host().shell.startLine, 0);
  ASSERT_TRUE(rig.WaitJobEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(BoardAt()[kX], 25.5 * 200);
}

TEST_F(Job, RefusedStartsSendNothing) {
  struct Row {
    const char* name;
    std::string program;
    std::vector<std::string> log;
    std::function<void(Host&)> prepare;           // before the load
    std::function<void(Host&)> loaded = nullptr;  // between the load and the start
  };
  std::string longLine = "%\n";
  for (int i = 2; i < 40; ++i) longLine += "G1 F600 X" + std::to_string(i) + "\n";
  longLine += "(" + std::string(4999, 'x') + ")\nG1 X1\n";  // line 40: 5001 characters
  const Row rows[] = {
      {"beyond the soft limit",
       "%\nG0 X10\nG1 F600 X302.5\n",
       {"Ось X выйдет за максимум на 2.50мм", "Обработка остановлена."},
       nullptr},
      {"a rejected file", longLine, {"Код не загружен"}, nullptr},
      {"an approach that cannot be planned",
       "%\nG0 X10\nG1 F600 X20\n",
       {"Старт с позиции -2", "Подачи программы не рассчитаны. Обработка остановлена."},
       nullptr,
       [this](Host& h) {
         h.shell.startLine = 2;
         rig.shell.SetFieldText(TextField::JogSpeed, "0");
       }},
      {"a plan that failed",
       "%\nG0 X10\nG1 F600 X20\n",
       {"Подачи программы не рассчитаны. Обработка остановлена."},
       [](Host& h) { h.settings.channels[kX].maxAccel = 0; }},
  };
  // All rows share one host and the loop undoes nothing they change. The row that sets the
  // acceleration to 0 comes last; a row added behind it would have to set the value back.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.prepare) row.prepare(host());
    rig.Load("refused.nc", row.program);
    if (row.loaded) row.loaded(host());
    rig.PressStart();
    for (const std::string& text : row.log) EXPECT_TRUE(Logged(host(), text)) << text;
    EXPECT_EQ(host().shell.jobActive, 0);
    EXPECT_EQ(host().shell.runState, 0);
    EXPECT_FALSE(rig.shell.IsPressed(Button::Start));
    // That nothing arrives cannot be waited for as an event, so any stray frame gets 300 ms to
    // show up.
    base::SleepMs(300);
    EXPECT_TRUE(rig.board.ReceivedStream().empty());
    EXPECT_FALSE(rig.board.View().running);
  }
  // The rejected file left nothing behind to list, draw or run.
  ASSERT_GE(rig.shell.Recorded().boxes.size(), 1u);
  EXPECT_EQ(rig.shell.Recorded().boxes[0].text, "Длинна строки болше 5000 символов");
}

TEST_F(Job, LoadingWhileTheBoardWorksIsRefusedAndStopEmptiesEverything) {
  ASSERT_TRUE(rig.Load("zigzag.nc", Zigzag(1500)));
  const std::size_t lines = host().programLines.size();
  rig.PressStart();
  ASSERT_EQ(host().shell.jobActive, 1);
  // The load must come while the board is executing, as that is what it is refused for.
  ASSERT_TRUE(rig.board.WaitFor([](const sim::BoardView& v) { return v.executing; },
                                std::chrono::seconds(10)));
  EXPECT_FALSE(rig.Load("other.nc", "%\nG0 X1\n"));
  EXPECT_TRUE(Logged(host(), kBusyMessage));
  EXPECT_EQ(host().programLines.size(), lines);
  EXPECT_GT(host().link.streamQueue.Count(), 0);  // more than the board's buffer holds

  rig.shell.NoteToggled(Button::Stop, true);
  ClickStop(host(), rig.shell);
  // Checked without waiting: the queue has to be empty by the time ClickStop returns. Only the
  // board's own halt, further down, takes time.
  EXPECT_EQ(host().link.streaming, 0);
  EXPECT_EQ(host().link.streamQueue.Count(), 0);
  EXPECT_EQ(host().shell.jobActive, 0);
  EXPECT_FALSE(rig.shell.IsPressed(Button::Start));
  ASSERT_TRUE(
      rig.board.WaitFor([](const sim::BoardView& v) { return !v.executing && v.bufferFill == 0; },
                        std::chrono::seconds(10)));
  const auto stoppedAt = BoardAt();
  base::SleepMs(200);
  EXPECT_EQ(BoardAt(), stoppedAt);
}

TEST_F(Job, PauseStopsTheJobAndStartResumesFromTheLineReached) {
  ASSERT_TRUE(rig.Load("rectangles.nc", Rectangles()));
  rig.PressStart();
  ASSERT_EQ(host().shell.jobActive, 1);
  ASSERT_TRUE(WaitUntil([&] { return host().shell.resumeLine >= 8; }));
  rig.shell.NoteToggled(Button::Pause, true);
  ClickPause(host(), rig.shell);
  // The pause stores the line to resume from in startLine. It may be past 8, because the job kept
  // running between the wait and the click.
  const int32_t resume = host().shell.startLine;
  EXPECT_GE(resume, 8);
  EXPECT_EQ(host().shell.jobActive, 0);
  EXPECT_FALSE(rig.shell.IsPressed(Button::Start));
  EXPECT_TRUE(rig.shell.IsPressed(Button::Pause));
  ASSERT_TRUE(rig.board.WaitFor([](const sim::BoardView& v) { return !v.executing; },
                                std::chrono::seconds(10)));
  // A second click lets the button up; the handler has to press it again, and only Start releases
  // it.
  rig.shell.NoteToggled(Button::Pause, false);
  ClickPause(host(), rig.shell);  // a paused job stays paused
  EXPECT_TRUE(rig.shell.IsPressed(Button::Pause));

  rig.PressStart();
  EXPECT_FALSE(rig.shell.IsPressed(Button::Pause));
  EXPECT_TRUE(Logged(host(), "Старт с позиции -" + std::to_string(resume)));
  ASSERT_EQ(host().shell.jobActive, 1);
  ASSERT_TRUE(rig.WaitJobEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(BoardAt()[kX], 25.5 * 200);
  EXPECT_EQ(BoardAt()[kY], 12.25 * 200);
  EXPECT_EQ(BoardAt()[kZ], 0);
}

}  // namespace
}  // namespace zelvo::ops
