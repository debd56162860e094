// The window's handlers without a board: toggles, plot options, playback, the speed panel,
// favourites, the start-from button, the diagnostic menus, and no input while an operation
// pumps events itself.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/gui/InfoWindows.h"
#include "app/gui/InputGate.h"
#include "app/gui/ProgramListModel.h"
#include "base/Cp1251.h"
#include "config/SettingsFile.h"
#include "tests/app/WindowFixture.h"
#include "views/TabBar.h"

namespace zelvo::testing {
namespace {

QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

class DispatchTest : public WindowTest {
 protected:
  // Triggers the items with this caption in the window's menus. An unknown caption triggers
  // nothing and reports nothing, so it shows only in the caller's later checks.
  void Menu(const char* caption) {
    for (QAction* menu : window().menuBar()->actions())
      for (QAction* item : menu->menu()->actions())
        if (item->text() == Utf8(caption)) item->trigger();
    Pump(30);
  }
  // Loads a program through the menu; `answer` has to hold the path before the item is triggered.
  // The wait is for a non-empty list, so it tells a finished load only when the list was empty
  // before. A failed assertion here leaves this helper, not the test that called it.
  void Open(const std::string& program) {
    WriteFile(dir / "part.nc", program);
    answer = (dir / "part.nc").string();
    Menu("Открыть");
    ASSERT_TRUE(PumpUntil([&] { return window().programModel().rowCount() > 0; }));
  }
  // Searches the whole log, so a line from an earlier step matches too; tests that need the newest
  // entry look at log.Last() instead.
  bool Logged(const std::string& text) {
    for (const std::string& line : host().log.Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(DispatchTest, TogglesFlipTheirFlagAndCaption) {
  ASSERT_TRUE(Start());
  app::ControlPage& c = controls().control;
  // Read before the click, because the toggle must move the remembered value by exactly one so
  // that it no longer matches what is on the screen.
  const int32_t shown = host().settings.channels[0].shownPosition;
  Click(c.coordinateMode);
  EXPECT_EQ(host().shell.coordinateMode.load(), 0);
  EXPECT_EQ(c.coordinateMode->text(), Utf8("МАШ"));
  EXPECT_EQ(host().settings.channels[0].shownPosition, shown + 1)
      << "the monitor rewrites the fields";
  Click(c.coordinateMode);
  EXPECT_EQ(host().shell.coordinateMode.load(), 1);
  EXPECT_EQ(c.coordinateMode->text(), Utf8("БАЗ"));

  Click(c.softLimits);
  EXPECT_EQ(host().shell.softLimitsOn.load(), 0);
  EXPECT_EQ(c.softLimits->text(), Utf8("<-->"));
  Click(c.softLimits);
  EXPECT_EQ(host().shell.softLimitsOn.load(), 1);
  EXPECT_EQ(c.softLimits->text(), Utf8("[<->]"));
}

TEST_F(DispatchTest, PathColourBoxesActAsOneChoice) {
  ASSERT_TRUE(Start());
  app::ViewPage& v = controls().view;
  struct Row {
    QCheckBox* clicked;
    bool white, grey, colour;
  };
  // The rows run in order on one window, each starting from the choice the row before left. Grey
  // comes twice on purpose: clicking the box that is already checked must leave it checked, where
  // a plain check box would clear itself.
  const Row rows[] = {{v.colourPath, false, false, true},
                      {v.greyPath, false, true, false},
                      {v.greyPath, false, true, false},
                      {v.whitePath, true, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.clicked->text().toStdString());
    Click(row.clicked);
    EXPECT_EQ(v.whitePath->isChecked(), row.white);
    EXPECT_EQ(v.greyPath->isChecked(), row.grey);
    EXPECT_EQ(v.colourPath->isChecked(), row.colour);
  }
}

TEST_F(DispatchTest, PlaybackRunsItsTimerAtTheTrackBarsSpeed) {
  ASSERT_TRUE(Start());
  Open("%\r\nG1 X10 F600\r\nG1 Y10\r\nG1 X0\r\n");
  app::PlaybackPage& p = controls().playback;
  p.speed->setValue(4);
  Click(p.start);
  EXPECT_EQ(p.start->text(), Utf8("Стоп"));
  EXPECT_EQ(window().loop().playbackRunning, 1);
  EXPECT_TRUE(window().playbackTimer().isActive());
  // The interval is 1000 ms divided by the bar's value: 4 gives 250 here, and 10 gives 100 below.
  EXPECT_EQ(window().playbackTimer().interval(), 250);
  // Moved while playback runs, so the active timer has to take the new interval without a restart.
  p.speed->setValue(10);
  Pump(30);
  EXPECT_EQ(window().playbackTimer().interval(), 100);
  // Stopped by its own button, although the start button reads "Стоп" by now; its caption must go
  // back as well.
  Click(p.stop);
  EXPECT_EQ(window().loop().playbackRunning, 0);
  EXPECT_FALSE(window().playbackTimer().isActive());
  EXPECT_EQ(p.start->text(), Utf8("Старт"));
}

TEST_F(DispatchTest, ResetShowsTheStoredSpeedsAgain) {
  ASSERT_TRUE(Start());
  const QString stored = controls().view.machineFeed->text();
  controls().view.machineFeed->setText("5");
  // The value in memory is changed along with the field, so a reset that only copied memory back
  // to the field would show 5 and fail.
  host().settings.machine.maxMachineFeed = 5;
  Click(controls().view.reset);
  EXPECT_EQ(controls().view.machineFeed->text(), stored);
  EXPECT_EQ(QString::number(host().settings.machine.maxMachineFeed), stored);
}

TEST_F(DispatchTest, JogSpeedEnterStaysInMemoryOnly) {
  ASSERT_TRUE(Start());
  const float stored = host().settings.machine.jogSpeedFast;
  // With slow mode off, Enter in the field must change jogSpeedFast, the value this test follows.
  ASSERT_EQ(host().shell.jogSlowMode.load(), 0);
  QLineEdit* field = controls().control.jogSpeed;
  // The control page is brought up by a real click in the middle of its tab, since a field on a
  // hidden page cannot take the keyboard focus.
  const views::TabRect& controlTab = controls().tabBar->bar.items[1]->rect;
  QTest::mouseClick(controls().tabBar, Qt::LeftButton, {},
                    QPoint(controlTab.x + controlTab.width / 2, 15));
  field->setFocus();
  field->setText("777");
  QTest::keyClick(field, Qt::Key_Return);
  Pump(30);
  EXPECT_EQ(host().settings.machine.jogSpeedFast, 777.0f);
  // The bar cannot show more than its maximum, so a speed of 777 may leave it at its end while the
  // setting keeps the full number.
  EXPECT_EQ(controls().control.jogBar->value(), qMin(777, controls().control.jogBar->maximum()));

  Click(controls().control.base[0], Qt::RightButton);  // any stored change starts from the file
  EXPECT_EQ(host().settings.machine.jogSpeedFast, stored);
  config::ParameterList list;
  // Reads the file afresh into a separate list. Parameter 15 must still hold the old speed, which
  // shows that the store made by the right click did not carry 777 along.
  ASSERT_TRUE(config::LoadSettingsFile(list, (dir / "code.cfg").string(), boxes));
  ASSERT_TRUE(config::FindParameterEntry(list, 15));
  EXPECT_EQ(list.entries[list.current].value, stored);
}

TEST_F(DispatchTest, FavouritesLoadTheirProgramOrChooseOne) {
  ASSERT_TRUE(Start());
  QPushButton* f2 = controls().view.favourite[1];
  // A left click loads the stored program; with none stored it only leaves a log line with "-" in
  // place of the name.
  Click(f2);
  EXPECT_TRUE(host().programLines.empty()) << "no program stored for this button";
  EXPECT_TRUE(Logged("Загрузка файла -"));

  answer = (dir.path() / "деталь.nc").string();  // UTF-8, as the file system names it
  WriteFile(answer, "%\r\nG1 X5 F300\r\n");
  // A right click takes the file from `answer`, stores it for this button and loads it, so one
  // click has to change the settings, the tooltip and the program.
  Click(f2, Qt::RightButton);
  ASSERT_TRUE(PumpUntil([&] { return !host().programLines.empty(); }));
  const std::string stored = base::Utf8ToCp1251(answer);  // the settings file's code page
  EXPECT_EQ(host().settings.workspace.favouriteProgram[1], stored);
  EXPECT_EQ(f2->toolTip().toStdString(), answer);
  EXPECT_NE(ReadFile(dir / "code.cfg").find(stored), std::string::npos) << "stored in the settings";

  // Emptied so that the check after the left click can pass only through a new load.
  host().programLines.clear();
  Click(f2);
  EXPECT_FALSE(host().programLines.empty()) << "a left click loads it again";
}

TEST_F(DispatchTest, FavouriteButtonsShowTheirProgramAsTooltip) {
  config::Settings settings;
  // The file is edited before Start(), because the window takes its favourites from it when it
  // starts. Parameter 30 belongs to favourite[2] and 31 to favourite[3]; favourite[4] is left
  // alone and must have no tooltip.
  ASSERT_TRUE(config::LoadSettingsFile(settings.list, (dir / "code.cfg").string(), boxes));
  ASSERT_TRUE(config::FindParameterEntry(settings.list, 30));  // the program of "Ф3"
  settings.list.entries[settings.list.current].text = base::Utf8ToCp1251("/cnc/корпус.nc");
  ASSERT_TRUE(config::FindParameterEntry(settings.list, 31));  // "Ф4": beside the settings
  settings.list.entries[settings.list.current].text = base::Utf8ToCp1251("детали/крышка.nc");
  ASSERT_TRUE(config::SaveSettingsFile(settings.list, (dir / "code.cfg").string(), nullptr));
  std::filesystem::create_directory(dir.path() / "детали");
  WriteFile(dir.path() / "детали" / "крышка.nc", "%\r\nG1 X5 F300\r\n");
  ASSERT_TRUE(Start());
  EXPECT_EQ(controls().view.favourite[2]->toolTip(), Utf8("/cnc/корпус.nc"));
  EXPECT_EQ(controls().view.favourite[3]->toolTip(), Utf8("детали/крышка.nc"));
  EXPECT_EQ(controls().view.favourite[4]->toolTip(), QString());

  Click(controls().view.favourite[3]);  // found in the machine folder, not the current one
  // Two records are expected, the "%" line and the one move; the last log line is printed if the
  // load does not come through.
  EXPECT_TRUE(PumpUntil([&] { return host().programLines.size() == 2; })) << host().log.Last();
}

TEST_F(DispatchTest, StartFromTakesTheSelectedRow) {
  ASSERT_TRUE(Start());
  // With no program there is no selected row, and the button stores and logs -1.
  Click(controls().run.startFrom);
  EXPECT_EQ(host().shell.startLine.load(), -1);
  EXPECT_TRUE(Logged("Обработка со строки:-1"));
  Open("%\r\nG1 X10 F600\r\nG1 Y10\r\nG1 X0\r\n");
  controls().programList->selectRow(2);
  Click(controls().run.startFrom);
  EXPECT_EQ(host().shell.startLine.load(), 2);
  EXPECT_NE(host().log.Last().find("Обработка со строки:2"), std::string::npos)
      << host().log.Last();
}

// Rows are records: a chord's row starts from its arc's line.
TEST_F(DispatchTest, StartFromAChordsRowTakesItsArcsLine) {
  ASSERT_TRUE(Start());
  Open("%\r\nG1 X10 Y10 F600\r\nG2 X20 Y10 I5 J0\r\nG1 X30\r\n");
  ASSERT_GT(host().programLines.size(), 8u);
  controls().programList->selectRow(6);
  Click(controls().run.startFrom);
  EXPECT_EQ(host().shell.startLine.load(), 2);
  controls().programList->selectRow(static_cast<int>(host().programLines.size()) - 1);
  Click(controls().run.startFrom);
  EXPECT_EQ(host().shell.startLine.load(), 3);
}

// Most CAM output lacks the "%" line: the box says so and asks whether to add it.
TEST_F(DispatchTest, OpeningCamOutputWithoutItsStartLineAsksToAddIt) {
  ASSERT_TRUE(Start());
  WriteFile(dir / "cam.nc", "G21 G90\r\nG0 X10 Y10\r\nG2 X20 Y10 I5 J0 F600\r\nM30\r\n");
  answer = (dir / "cam.nc").string();
  Menu("Открыть");
  // The first attempt is declined: the box must quote the first line and ask its question, and
  // nothing may be loaded.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Начало не % а [G21 G90]");
  EXPECT_FALSE(boxes.boxes[0].question.empty());
  EXPECT_TRUE(host().programLines.empty());
  boxes.answer = true;
  Menu("Открыть");
  // Waits for more than four rows because the cells of row 4 are read below.
  ASSERT_TRUE(PumpUntil([&] { return window().programModel().rowCount() > 4; }));
  app::ProgramListModel& model = window().programModel();
  auto cell = [&](int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
  };
  EXPECT_EQ(cell(0, 2), Utf8("%"));
  EXPECT_EQ(cell(1, 2), Utf8("G21 G90"));
  EXPECT_EQ(cell(3, 2), Utf8("G2 X20 Y10 I5 J0 F600"));
  EXPECT_EQ(cell(4, 0), Utf8("3"));
  EXPECT_EQ(cell(4, 2), Utf8("└ хорда"));
  EXPECT_EQ(model.rowCount(), static_cast<int>(host().programLines.size()));
}

TEST_F(DispatchTest, StreamDiagnosticReadsTheEncodedStreamBack) {
  ASSERT_TRUE(Start());
  Menu("Проверка потока команд");
  EXPECT_NE(host().log.Last().find("Код не загружен"), std::string::npos);
  Open("%\r\nG1 X10 F600\r\nG1 X20 Y-5\r\n");
  // A copy taken before the check, to show afterwards that reading the stream back changed neither
  // the number of records nor their states.
  const gcode::LineList before = host().programLines;
  Menu("Проверка потока команд");
  const std::string line = host().log.Last();
  // 200 steps per mm: X ends 20 mm, Y 5 mm below where the program starts.
  EXPECT_NE(line.find("Проверка потока: строк 3"), std::string::npos) << line;
  // The coordinates are absolute: the end is X20, so 20 * 200 = 4000 steps, not the 6000 that
  // adding 10 and 20 would give.
  EXPECT_NE(line.find(", X 4000"), std::string::npos) << line;
  EXPECT_NE(line.find(", Y -1000"), std::string::npos) << line;
  ASSERT_EQ(host().programLines.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(host().programLines[i].state, before[i].state);
}

TEST_F(DispatchTest, PositionDebugWindowOpensOnceAndShowsTheFourValues) {
  ASSERT_TRUE(Start());
  Menu("POS отладка");
  Menu("POS отладка");
  // The window is recognised by the text of its first label. The second menu call must reuse the
  // open window, so exactly one visible match may be found.
  int open = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->findChild<QLabel*>() &&
        top->findChild<QLabel*>()->text() == Utf8("POS отладка"))
      ++open;
  EXPECT_EQ(open, 1);
  ASSERT_TRUE(window().infoWindows().PositionDebugOpen());
  window().shell().ShowPositionDebug(7, 8, -9, 100000);
  std::vector<QString> texts;
  // The main window is passed over because it has edit fields of its own, which would mix with the
  // four values.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != &window() && top->isVisible())
      for (QLineEdit* field : top->findChildren<QLineEdit*>()) texts.push_back(field->text());
  EXPECT_EQ(texts, (std::vector<QString>{"7", "8", "-9", "100000"}));
}

TEST_F(DispatchTest, NoInputReachesTheHandlersWhileAnOperationPumpsEvents) {
  ASSERT_TRUE(Start());
  // The baseline for both halves of the test: a click on this button normally adds one log line,
  // as the last check confirms.
  const std::size_t logged = host().log.Count();
  QPushButton* base = controls().control.base[0];
  // A click that arrives while a long step keeps the window alive, as a load or a job start does.
  QMetaObject::invokeMethod(
      base, [base] { QTest::mouseClick(base, Qt::LeftButton); }, Qt::QueuedConnection);
  // Delivers the queued click while events are being pumped from inside an operation, which is
  // when it must be kept from the handler.
  window().shell().ProcessPendingEvent();
  window().Post([&] { base::AddLogMessage(host().log, "posted during the step"); });
  window().shell().Progress()(50, "Просмотр файла");
  Pump(50);
  // Still the old count after the step and another 50 ms of events, so neither the click nor the
  // posted message may be logged, not even late.
  EXPECT_EQ(host().log.Count(), logged) << host().log.Last();
  EXPECT_EQ(controls().status.progress->value(), 50);

  Click(base);  // afterwards the window takes clicks again
  EXPECT_EQ(host().log.Count(), logged + 1);
}

TEST_F(DispatchTest, BoxAskedFromTheMonitorsThreadIsShownAndAnsweredWhileInputWaits) {
  ASSERT_TRUE(Start());
  // Real boxes on the window instead of the fixture's recording ones, since what is tested is that
  // the box appears and can be answered.
  app::QtMessageBoxes real(&window());
  // Blocks input until the test ends; the box has to take its click all the same.
  const app::InputGate::Block waiting(window().inputGate());  // an operation pumps events
  QString shown;
  QTimer answer;  // runs inside the box's own loop
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = box->text();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  answer.start(20);
  // Atomic because the monitor thread sets it while this thread polls it.
  std::atomic<bool> answered{false};
  std::thread monitor([&] {
    real.Show("Zelvo", "Cкорость G0 меньше 1 ", base::MessageIcon::Warning);
    answered = true;
  });
  // The result is kept rather than asserted at once: leaving the test with the thread still
  // joinable would end the whole process.
  const bool done = PumpUntil([&] { return answered.load(); }, 10000);
  // After a timeout an open box is closed, so that Show() can return; otherwise join() would wait
  // forever.
  if (!done && QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
  monitor.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(shown, Utf8("Cкорость G0 меньше 1 "));
}

}  // namespace
}  // namespace zelvo::testing
