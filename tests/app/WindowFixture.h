// Set-up of the window's tests: one QApplication for the test program, a copy of the
// reference machine folder, and a window session started on it with recorded message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/gui/MainWindow.h"
#include "app/gui/ProgramListModel.h"
#include "app/gui/QtShell.h"
#include "app/gui/StartUp.h"
#include "base/Clock.h"
#include "base/MessageBoxes.h"
#include "link/ControllerLink.h"
#include "sim/Board.h"
#include "tests/support/TempDir.h"

namespace zelvo::testing {

// The application object lives from the first test to the end of the program.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "zelvo_window_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

inline const ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the window's events for `ms`.
inline void Pump(int64_t ms = 20) {
  const int64_t end = base::TickMs() + ms;
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (base::TickMs() < end);
}

// Runs the window's events until `condition` holds, at most `ms`.
inline bool PumpUntil(const std::function<bool()>& condition, int64_t ms = 20000) {
  const int64_t end = base::TickMs() + ms;
  while (!condition()) {
    if (base::TickMs() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    base::SleepMs(2);
  }
  return true;
}

// A fresh machine folder (a copy of examples/machine) and a window started on it.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : std::filesystem::directory_iterator(ExamplesDir() / "machine"))
      std::filesystem::copy(entry.path(), dir.path() / entry.path().filename());
    options.folder = dir.path();
    options.boxes = &boxes;
    options.askFile = [this](const char*, const char*) { return answer; };
  }

  // Starts the session; false when start-up ended before the window.
  bool Start() {
    session = std::make_unique<app::WindowSession>();
    std::string error;
    const bool started = session->Start(options, &error);
    EXPECT_TRUE(error.empty()) << error;
    if (started) Pump(50);
    return started;
  }

  void TearDown() override {
    if (session) session->Shutdown();
    session.reset();
  }

  app::MainWindow& window() { return *session->window(); }
  app::Controls& controls() { return window().controls(); }
  ops::Host& host() { return session->host(); }

  // A left click as the user makes it, then the handlers it posted.
  void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(widget, button);
    Pump(30);
  }

  TempDir dir;
  base::RecordingMessageBoxes boxes;
  app::StartOptions options;
  std::string answer;  // what the file dialog answers
  std::unique_ptr<app::WindowSession> session;
};

// The window on a simulated board of its own, its line as fast as the pseudo-terminal.
class SimulatedBoardWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    options.simulate = true;
    options.boardGiven = true;
    options.board.lineRate = false;
    // Simulated seconds per second: fast enough for short tests, slow enough that a jog held
    // for a moment on a loaded machine is still far from the end of the travel.
    options.board.timeScale = 2;
  }

  // Starts and waits until the monitor has shown the board.
  void StartConnected() {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([&] {
      return !window().shell().IsPressed(ops::Button::Stop) &&
             controls().status.connection->text() == QString::fromUtf8("Есть контроллер");
    })) << link::LinkLog(host().link);
    ASSERT_TRUE(PumpUntil([&] { return controls().control.coordinate[0]->isEnabled(); }));
  }

  // Opens `program` through "Открыть" as the user does and waits for at least `rows` rows.
  void Open(const std::string& program, int rows = 1) {
    WriteFile(dir / "part.nc", program);
    answer = (dir / "part.nc").string();
    for (QAction* menu : window().menuBar()->actions())
      for (QAction* item : menu->menu()->actions())
        if (item->text() == QString::fromUtf8("Открыть")) item->trigger();
    ASSERT_TRUE(PumpUntil([&] {
      return !host().programLines.empty() && window().programModel().rowCount() >= rows;
    }));
  }

  sim::BoardView Board() { return session->board()->View(); }
};

}  // namespace zelvo::testing
