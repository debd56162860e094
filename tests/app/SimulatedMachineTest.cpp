// The window driving the simulated board through the real link: the run buttons, a job from
// the start button to its end, a keypad jog and its release, coordinate entry.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/gui/InfoWindows.h"
#include "app/gui/ProgramListModel.h"
#include "config/SettingsFile.h"
#include "link/ControllerLink.h"
#include "ops/JobJournal.h"
#include "sim/Board.h"
#include "tests/app/WindowFixture.h"
#include "views/TabBar.h"

namespace zelvo::testing {
namespace {

using SimulatedWindowTest = SimulatedBoardWindowTest;

TEST_F(SimulatedWindowTest, PauseWhileIdleSaysTheMachineIsNotRunning) {
  StartConnected();
  Click(controls().run.pause);
  EXPECT_NE(host().log.Last().find("Станок не запущен."), std::string::npos) << host().log.Last();
  // Both are checked because the button widget and the shell's pressed state are separate and
  // could disagree after a refused click.
  EXPECT_FALSE(controls().run.pause->isChecked());
  EXPECT_FALSE(window().shell().IsPressed(ops::Button::Pause));
}

TEST_F(SimulatedWindowTest, StartButtonRunsTheJobToItsEndAndReleasesStart) {
  StartConnected();
  Open("%\r\nG1 X10 F1200\r\nG1 X20 Y5\r\n");
  Click(controls().run.start);
  // Either sign will do, since the job flag and the board's own state need not change at the same
  // moment.
  ASSERT_TRUE(
      PumpUntil([&] { return host().shell.jobActive.load() == 1 || Board().running; }, 20000))
      << host().log.Last();
  // Waits for three things together: the job flag, the run state and the release of the start
  // button. One of them alone could be seen while the end is still being handled.
  ASSERT_TRUE(PumpUntil(
      [&] {
        return host().shell.jobActive.load() == 0 && host().shell.runState.load() == 0 &&
               !window().shell().IsPressed(ops::Button::Start);
      },
      60000))
      << host().log.Last();
  // The widget follows the shell's state with a delay, so it gets a wait of its own.
  EXPECT_TRUE(PumpUntil([&] { return !controls().run.start->isChecked(); }))
      << "the button shows it";
  const sim::BoardView board = Board();
  const auto& x = host().settings.channels[0];
  const auto& y = host().settings.channels[1];
  // The program's millimetres become steps and the work zero, already in steps, is added: the
  // board counts in machine coordinates.
  EXPECT_EQ(board.positions[0], static_cast<int32_t>(20 * x.stepsPerUnit + x.workZero));
  EXPECT_EQ(board.positions[1], static_cast<int32_t>(5 * y.stepsPerUnit + y.workZero));
  EXPECT_EQ(board.bufferFill, 0);
}

// Twenty 5 mm moves at 600 mm/min: about ten simulated seconds.
std::string LongProgram() {
  std::string text = "%\r\nG1 X5 F600\r\n";
  // The last move ends at X100, and the tests below tell a stopped job from a finished one by
  // comparing the position with it.
  for (int x = 10; x <= 100; x += 5) text += "G1 X" + std::to_string(x) + "\r\n";
  return text;
}

TEST_F(SimulatedWindowTest, PauseStopsARunningJobAndKeepsItsLine) {
  StartConnected();
  Open(LongProgram());
  Click(controls().run.start);
  ASSERT_TRUE(PumpUntil([&] {
    return host().shell.jobActive.load() == 1 && Board().programLine >= 3;
  })) << host().log.Last();
  Click(controls().run.pause);
  ASSERT_TRUE(PumpUntil([&] { return !window().shell().IsPressed(ops::Button::Start); }));
  EXPECT_TRUE(window().shell().IsPressed(ops::Button::Pause));
  EXPECT_EQ(host().shell.jobActive.load(), 0);
  EXPECT_GT(host().shell.startLine.load(), 0);
  // A pause records the line in both places, so the next start continues there and not at the top.
  EXPECT_EQ(host().shell.startLine.load(), host().shell.resumeLine.load());
  // The board may still be moving when the button is released, so the position is read after it
  // has come to rest.
  ASSERT_TRUE(PumpUntil([&] { return !Board().executing; }));
  EXPECT_LT(Board().positions[0],
            static_cast<int32_t>(100 * host().settings.channels[0].stepsPerUnit));

  Click(controls().run.pause);  // a paused job is left only through start or stop
  EXPECT_TRUE(window().shell().IsPressed(ops::Button::Pause));
  EXPECT_TRUE(PumpUntil([&] { return controls().run.pause->isChecked(); }));
}

// The window told to quit while its job runs (its close box, Ctrl-C, SIGTERM, SIGHUP all end
// in the shutdown) stops the board first: nothing runs on unwatched. The board is this test's,
// so it outlives the window.
TEST_F(SimulatedWindowTest, QuittingWhileAJobRunsStopsTheBoardFirst) {
  // A board of the test's own replaces the built-in one through the port setting. It can then
  // still be questioned after the window has shut down.
  sim::Board board(options.board);
  ASSERT_TRUE(board.Start());
  options.simulate = false;
  options.port = board.DevicePath();
  StartConnected();
  Open(LongProgram());
  Click(controls().run.start);
  ASSERT_TRUE(PumpUntil([&] {
    return host().shell.jobActive.load() == 1 && board.View().executing;
  })) << host().log.Last();
  session->Shutdown();
  // Read straight after Shutdown() with no waiting in between, so the shutdown must not return
  // before the board has stopped and its buffer is empty.
  const sim::BoardView view = board.View();
  EXPECT_FALSE(view.executing);
  EXPECT_EQ(view.bufferFill, 0);
  EXPECT_LT(view.positions[0], static_cast<int32_t>(100 * 200));
  board.Stop();
}

// The line a log entry "Старт с позиции -N" names, or -1.
int32_t StartLineLogged(const ops::Host& host) {
  for (const std::string& line : host.log.Lines())
    if (const std::size_t at = line.find("Старт с позиции -"); at != std::string::npos)
      return std::stoi(line.substr(at + std::string("Старт с позиции -").size()));
  return -1;
}

// A window that closed while its job ran offers the job at its next start; confirmed, the job
// continues from a line the board had not passed and runs to the program's end.
TEST_F(SimulatedWindowTest, TheNextStartOffersToContinueAJobThatDidNotEnd) {
  sim::Board board(options.board);
  ASSERT_TRUE(board.Start());
  options.simulate = false;
  options.port = board.DevicePath();
  StartConnected();
  Open(LongProgram());
  Click(controls().run.start);
  ASSERT_TRUE(PumpUntil([&] {
    return host().shell.jobActive.load() == 1 && board.View().programLine >= 6;
  })) << host().log.Last();
  // The shutdown must leave the journal behind, as the next start reads the job from it.
  session->Shutdown();
  // Read after the stop, when the board takes no further lines, so it is the furthest point the
  // job reached.
  const int32_t reached = board.View().programLine;
  // Releases the first window before a second one connects to the same port.
  session.reset();
  ASSERT_TRUE(std::filesystem::exists(dir / "job-journal.txt"));

  // The offer comes up during the start, so the answer must be set beforehand.
  boxes.answer = true;
  StartConnected();
  // This wait has to come first. Before the continued job begins, it is also true that no job is
  // active and the board is at rest, so the next wait alone could pass at once.
  ASSERT_TRUE(PumpUntil([&] { return StartLineLogged(host()) >= 0; })) << host().log.Last();
  ASSERT_TRUE(PumpUntil(
      [&] {
        return host().shell.jobActive.load() == 0 &&
               !window().shell().IsPressed(ops::Button::Start) && !board.View().executing;
      },
      60000))
      << host().log.Last();
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes[0].question, "Продолжить работу с этой строки?");
  EXPECT_NE(boxes.boxes[0].text.find("part.nc"), std::string::npos) << boxes.boxes[0].text;
  EXPECT_GT(StartLineLogged(host()), 0);
  // A start beyond the line reached would skip moves; an earlier one merely repeats some.
  EXPECT_LE(StartLineLogged(host()), reached);
  const auto& x = host().settings.channels[0];
  EXPECT_EQ(board.View().positions[0], static_cast<int32_t>(100 * x.stepsPerUnit + x.workZero));
  // A job that ran to its end leaves no journal, so the next start has nothing to offer.
  EXPECT_FALSE(std::filesystem::exists(dir / "job-journal.txt"));
  board.Stop();
}

TEST_F(SimulatedWindowTest, AChangedProgramIsNotContinued) {
  WriteFile(dir / "part.nc", LongProgram());
  ops::JobJournal journal;
  journal.program = (dir / "part.nc").string();
  // The journal names the right file but another hash, so the program counts as changed since the
  // job stopped.
  journal.programHash = 1;  // not the file's
  journal.line = 5;
  ASSERT_TRUE(ops::WriteJobJournal(dir.path().string(), journal));
  boxes.answer = true;
  StartConnected();
  // Two boxes: the offer, which is confirmed here, and then the message that the program cannot be
  // continued. The check therefore follows the user's answer.
  ASSERT_TRUE(PumpUntil([&] { return boxes.boxes.size() >= 2; }));
  EXPECT_EQ(boxes.boxes[0].question, "Продолжить работу с этой строки?");
  EXPECT_NE(boxes.boxes[1].text.find("изменён или недоступен"), std::string::npos)
      << boxes.boxes[1].text;
  EXPECT_EQ(host().shell.jobActive.load(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "job-journal.txt"));  // kept for a later look
}

TEST_F(SimulatedWindowTest, NoProgramIsLoadedWhileTheBoardRunsOne) {
  StartConnected();
  Open(LongProgram());
  const std::size_t lines = host().programLines.size();
  Click(controls().run.start);
  ASSERT_TRUE(PumpUntil([&] { return host().shell.jobActive.load() == 1 && Board().executing; }));
  answer = (dir / "other.nc").string();
  // The file really exists, so that the running job is what keeps it from being loaded.
  WriteFile(answer, "%\r\nG1 X1 F100\r\n");
  for (QAction* menu : window().menuBar()->actions())
    for (QAction* item : menu->menu()->actions())
      if (item->text() == QString::fromUtf8("Открыть")) item->trigger();
  Pump(50);
  EXPECT_NE(host().log.Last().find("Есть запущенные процессы, система должна быть свободна."),
            std::string::npos)
      << host().log.Last();
  // The old program must stay whole, since the board is still working through it.
  EXPECT_EQ(host().programLines.size(), lines);
  // Ends the job, so that the test leaves a board at rest.
  Click(controls().run.stop);
  EXPECT_TRUE(PumpUntil([&] { return !Board().executing && host().shell.runState.load() == 0; }));
}

TEST_F(SimulatedWindowTest, HoldingKeypadSixJogsXPlusUntilItIsLetGo) {
  StartConnected();
  const int32_t from = Board().positions[0];
  window().setFocus();
  QTest::keyPress(&window(), Qt::Key_6, Qt::KeypadModifier);
  // A margin of 50 steps shows real travel rather than a single stray step.
  ASSERT_TRUE(PumpUntil([&] { return Board().positions[0] > from + 50; }, 20000))
      << host().log.Last();
  for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {  // the keyboard's repeat
    // The event is built by hand to set the auto-repeat flag, the last argument. A held key sends
    // such release and press pairs, and the release must not be taken for letting go.
    QKeyEvent repeat(type, Qt::Key_6, Qt::KeypadModifier, QStringLiteral("6"), true);
    QApplication::sendEvent(&window(), &repeat);
  }
  Pump(200);
  EXPECT_EQ(host().shell.jogKey.load(), 0x66);
  EXPECT_TRUE(Board().running) << "the repeat neither stops nor restarts the jog";

  QTest::keyRelease(&window(), Qt::Key_6, Qt::KeypadModifier);
  ASSERT_TRUE(
      PumpUntil([&] { return host().shell.jogKey.load() == 0 && !Board().executing; }, 20000));
  const int32_t stopped = Board().positions[0];
  // The further wait would reveal a late command that sets the axis moving again.
  Pump(300);
  EXPECT_EQ(Board().positions[0], stopped) << "the board stays where the release stopped it";
  EXPECT_GT(stopped, from);
  // Short of the travel limit, so it was the release that ended the move.
  EXPECT_LT(stopped, static_cast<int32_t>(host().settings.channels[0].upperLimit));
}

TEST_F(SimulatedWindowTest, JogButtonMovesWhileItIsHeld) {
  StartConnected();
  const app::JogButton& slowXPlus = controls().control.jog[3];
  ASSERT_FALSE(slowXPlus.fast);
  const views::TabRect& controlTab = controls().tabBar->bar.items[1]->rect;
  // The control page is brought to the front first, with a click on the middle of its tab, so that
  // the jog button is visible when pressed.
  QTest::mouseClick(controls().tabBar, Qt::LeftButton, {},
                    QPoint(controlTab.x + controlTab.width / 2, 15));
  const int32_t from = Board().positions[0];
  QTest::mousePress(slowXPlus.button, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return Board().positions[0] > from + 50; }, 20000))
      << host().log.Last();
  EXPECT_EQ(host().shell.jogSlowMode.load(), 1);
  EXPECT_EQ(host().shell.jogKey.load(), 1);
  QTest::mouseRelease(slowXPlus.button, Qt::LeftButton);
  ASSERT_TRUE(
      PumpUntil([&] { return host().shell.jogKey.load() == 0 && !Board().executing; }, 20000));
  const int32_t stopped = Board().positions[0];
  Pump(300);
  EXPECT_EQ(Board().positions[0], stopped);
}

TEST_F(SimulatedWindowTest, ZeroButtonsTakeTheBoardsPosition) {
  StartConnected();
  ops::Host& h = host();
  // One channel at a time: the command carries the other channels as last reported.
  link::SendSetPosition(h.link, 0, 3000);
  // Waits for the board's report before the next command. Sent too early, that command would carry
  // the old position of channel 0 and undo the 3000.
  ASSERT_TRUE(PumpUntil([&] { return link::ReadStatus(h.link).axisPosition[0] == 3000; }));
  link::SendSetPosition(h.link, 1, -400);
  ASSERT_TRUE(PumpUntil([&] { return link::ReadStatus(h.link).axisPosition[1] == -400; }));
  app::ControlPage& c = controls().control;
  Click(c.zero[0]);
  // In work coordinates the button moves the work zero to the reported position, in steps, and
  // leaves the board's counter alone.
  EXPECT_EQ(h.settings.channels[0].workZero, 3000.0f);
  Click(c.xyZero);
  // A separate check on channel 1: the button before this one touched channel 0 only.
  EXPECT_EQ(h.settings.channels[1].workZero, -400.0f);
  Click(c.xyZero, Qt::RightButton);  // back to the work zeros of the start
  EXPECT_EQ(h.settings.channels[0].workZero, h.settings.channels[0].startupWorkZero);
  EXPECT_EQ(h.settings.channels[1].workZero, h.settings.channels[1].startupWorkZero);

  // In machine coordinates the zero button sets the board's counter instead.
  Click(c.coordinateMode);
  ASSERT_EQ(h.shell.coordinateMode.load(), 0);
  Click(c.zero[1]);
  EXPECT_TRUE(PumpUntil([&] { return link::ReadStatus(h.link).axisPosition[1] == 0; }));
  EXPECT_EQ(h.settings.channels[1].workZero, h.settings.channels[1].startupWorkZero);
}

// The monitor shows the board's position of X; enters `text` in the X field.
void EnterX(SimulatedWindowTest& t, QLineEdit* field, const char* text) {
  // The field shows a live position, so the focus gets a moment to take effect before the text is
  // cleared and typed. Return then enters it.
  field->setFocus();
  QTest::qWait(20);
  field->clear();
  QTest::keyClicks(field, QString::fromLatin1(text));
  QTest::keyClick(field, Qt::Key_Return);
}

TEST_F(SimulatedWindowTest, EnteringACoordinateSetsTheWorkZeroThatMakesItRead) {
  StartConnected();
  ops::Host& h = host();
  const std::string cfg = (dir / "code.cfg").string();
  // The edit is made in file units, and StoreSettings converts the records again afterwards.
  config::StoreSettings(
      h.settings, cfg,
      [](config::Settings& s) {
        s.channels[0].stepsPerUnit = 400;
        s.channels[0].workZero = 0;
      },
      &h.link, &h.log);
  link::SendSetPosition(h.link, 0, 10000);
  ASSERT_TRUE(PumpUntil([&] { return link::ReadStatus(h.link).axisPosition[0] == 10000; }));
  QLineEdit* x = controls().control.coordinate[0];
  // 10000 steps / 400 = 25, shown with four decimals and padded on the left.
  ASSERT_TRUE(PumpUntil([&] { return x->text() == QStringLiteral("   25.0000"); }))
      << x->text().toStdString();

  EnterX(*this, x, "12.5");
  // The work zero is the position less the typed distance: 10000 - 12.5 * 400 = 5000. Read back,
  // (10000 - 5000) / 400 gives the 12.5 that was typed.
  ASSERT_TRUE(PumpUntil([&] { return h.settings.channels[0].workZero == 5000.0f; }))
      << h.settings.channels[0].workZero;
  EXPECT_EQ(h.shell.coordinatesLive.load(), 1);
  ASSERT_TRUE(PumpUntil([&] { return x->text() == QStringLiteral("   12.5000"); }))
      << x->text().toStdString();

  // With the travel starting at 20 mm, a work zero of 5000 steps lies outside it.
  config::StoreSettings(
      h.settings, cfg,
      [](config::Settings& s) {
        // 20 mm are 8000 steps, so the 5000 that worked above now lies below the travel and the
        // entry is refused.
        s.channels[0].lowerLimit = 20;
        s.channels[0].workZero = 0;
      },
      &h.link, &h.log);
  EnterX(*this, x, "12.5");
  // The refused text gives way to the board's position, still 25 with a work zero of 0.
  ASSERT_TRUE(PumpUntil([&] { return x->text() == QStringLiteral("   25.0000"); }))
      << x->text().toStdString();
  EXPECT_EQ(h.settings.channels[0].workZero, 0.0f);
}

// A journal that distrusts the position says so in its offer; declined, a machine coordinate
// typed in by hand is the manual zero that lets the job continue later.
TEST_F(SimulatedWindowTest, AMachineCoordinateTypedInRestoresADistrustedPosition) {
  WriteFile(dir / "part.nc", LongProgram());
  ops::JobJournal journal;
  journal.program = (dir / "part.nc").string();
  journal.line = 5;
  journal.distrust = ops::Distrust::LimitSwitch;
  ASSERT_TRUE(ops::WriteJobJournal(dir.path().string(), journal));
  // The offer is declined, so the journal stays and no job moves the axis during the test.
  boxes.answer = false;
  StartConnected();
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_NE(boxes.boxes[0].text.find("Положение станка недостоверно (сработал концевик)"),
            std::string::npos)
      << boxes.boxes[0].text;
  Click(controls().control.coordinateMode);  // machine coordinates
  ASSERT_EQ(host().shell.coordinateMode.load(), 0);
  EnterX(*this, controls().control.coordinate[0], "10");
  // The journal is read afresh in each round, and the flag counts only if the reading succeeded.
  ASSERT_TRUE(PumpUntil([&] {
    ops::JobJournal now;
    return ops::ReadJobJournal(dir.path().string(), now) && now.positionRestored;
  }));
  // In machine coordinates the entry sets the board's counter: 10 mm at 200 steps per unit is
  // 2000.
  EXPECT_TRUE(PumpUntil([&] { return link::ReadStatus(host().link).axisPosition[0] == 2000; }));
}

TEST_F(SimulatedWindowTest, ControllerInformationShowsTheBoardAndRefreshes) {
  StartConnected();
  QString shown;
  bool refreshed = false;
  // The window is modal: it is read and closed from inside its own loop.
  QTimer::singleShot(100, [&] {
    QDialog* info = window().infoWindows().InfoDialog();
    // Leaves only this callback on failure; the test itself goes on to its own wait.
    ASSERT_NE(info, nullptr);
    auto* text = info->findChild<QPlainTextEdit*>();
    shown = text->toPlainText();
    // Emptied on purpose, so that text found 500 ms later can come only from a refresh.
    text->setPlainText(QString());
    // The two pointers are captured by value, because the outer callback's locals are gone when
    // this one runs.
    QTimer::singleShot(500, [&, info, text] {
      refreshed = !text->toPlainText().isEmpty();
      for (QPushButton* b : info->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("Закрыть")) b->click();
    });
  });
  for (QAction* menu : window().menuBar()->actions())
    for (QAction* item : menu->menu()->actions())
      if (item->text() == QString::fromUtf8("О контроллере")) item->trigger();
  // The flag is set by the inner callback, so the wait also fails if the window was not found.
  ASSERT_TRUE(PumpUntil([&] { return refreshed; }, 10000));
  EXPECT_TRUE(window().infoWindows().InfoDialog() == nullptr) << "closed";
  for (const char* line : {"Информация о контроллере\n", "Соединение установлено\n",
                           "Тип контроллера: Базовый CNC PV3\n", "Каналов осей: 4\n", "Канал 3 :"})
    EXPECT_TRUE(shown.contains(QString::fromUtf8(line))) << line << "\n" << shown.toStdString();
}

}  // namespace
}  // namespace zelvo::testing
