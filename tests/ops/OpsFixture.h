// Shared set-up of the operations' tests: the reference machine's settings and motor profile
// in a Host, an in-memory shell, and (for the link tests) a simulated board on a
// pseudo-terminal with the monitor connected to it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "link/Monitor.h"
#include "ops/Host.h"
#include "ops/JobControl.h"
#include "ops/ManualOps.h"
#include "ops/MemoryShell.h"
#include "ops/Monitor.h"
#include "ops/RunButtons.h"
#include "sim/Board.h"
#include "tests/support/TempDir.h"

namespace zelvo::testing {

// Loads examples/machine into `host` as start-up does and fills the speed panel.
inline void LoadReferenceMachine(ops::Host& host, ops::Shell& shell) {
  const auto dir = ExamplesDir() / "machine";
  ASSERT_TRUE(
      config::LoadSettingsFile(host.settings.list, (dir / "code.cfg").string(), shell.Boxes()));
  config::TransferParameters(host.settings, config::TransferDirection::ToRecords);
  config::ApplySettings(host.settings, &host.link);
  ASSERT_TRUE(config::LoadMotorProfile(host.motors, (dir / "Motor.set").string(), shell.Boxes()));
  host.shell.softLimitsOn = 1;
  host.shell.coordinatesLive = 1;
  host.shell.coordinateMode = 1;
  shell.Press(ops::Button::Stop);
  ops::ShowSpeedSettings(host, shell);
}

// Waits for `condition`, at most `ms`; generous limits keep loaded machines from failing.
inline bool WaitUntil(const std::function<bool()>& condition, int64_t ms = 20000) {
  const int64_t end = base::TickMs() + ms;
  while (!condition()) {
    if (base::TickMs() > end) return false;
    base::SleepMs(5);
  }
  return true;
}

// Steps of a channel for a length in units of the reference machine (200 steps/mm).
inline int32_t Steps(const ops::Host& host, int channel, float units) {
  return static_cast<int32_t>(units * host.settings.channels[channel].stepsPerUnit);
}

// A board without the line rate, its simulated time running `timeScale` times faster.
inline sim::BoardOptions FastBoard(double timeScale = 20) {
  sim::BoardOptions options;
  options.lineRate = false;
  options.timeScale = timeScale;
  return options;
}

// A Host connected through the real link to a simulated board, the monitor running.
class BoardRig {
 public:
  explicit BoardRig(sim::BoardOptions options = FastBoard()) : board(options) {
    std::string error;
    started_ = board.Start(&error);
    EXPECT_TRUE(started_) << error;
    host = std::make_unique<ops::Host>();
    host->link.portOverride = board.DevicePath();
    // The look-ahead is planned time; the board's runs timeScale times faster than the wall.
    host->link.lookAheadMs = static_cast<int32_t>(2000 * options.timeScale);
    host->link.minAheadMs = static_cast<int32_t>(1000 * options.timeScale);
    monitor = std::make_unique<ops::ShellMonitor>(*host, shell);
  }
  ~BoardRig() {
    link::ProgramExit(host->link);
    board.Stop();
  }

  // Start-up of the machine, the monitor, and the wait for the board.
  bool Connect() {
    if (!started_) return false;
    LoadReferenceMachine(*host, shell);
    if (link::StartMonitor(host->link, *monitor) == 0) return false;
    return WaitUntil(
        [&] { return host->link.connected == 1 && !shell.IsPressed(ops::Button::Stop); });
  }

  // Writes a program into the rig's folder and loads it.
  bool Load(const std::string& name, const std::string& text) {
    const auto path = dir / name;
    WriteFile(path, text);
    return ops::LoadProgram(*host, shell, path.string());
  }

  // The operator's click on the start button.
  void PressStart() {
    shell.NoteToggled(ops::Button::Start, true);
    ops::ClickStart(*host, shell);
  }

  // The monitor declared the job finished.
  bool WaitJobEnd(int64_t ms = 30000) {
    return WaitUntil(
        [&] { return host->shell.jobActive == 0 && !shell.IsPressed(ops::Button::Start); }, ms);
  }

  // The board executed everything it was given and stands still, and the host knows it.
  bool WaitBoardIdle(int64_t ms = 30000) {
    return board.WaitFor([](const sim::BoardView& v) { return !v.executing && v.bufferFill == 0; },
                         std::chrono::milliseconds(ms)) &&
           WaitUntil(
               [&] {
                 return host->link.streaming == 0 && link::ReadStatus(host->link).bufferFill == 0;
               },
               ms);
  }

  // The monitor has seen the board's position (shownPosition follows it).
  bool WaitShown() {
    return WaitUntil([&] {
      const auto view = board.View();
      for (int i = 0; i < 4; ++i)
        if (config::LoadShownPosition(host->settings.channels[i]) != view.positions[i])
          return false;
      return true;
    });
  }

  TempDir dir;
  sim::Board board;
  std::unique_ptr<ops::Host> host;
  ops::MemoryShell shell;
  std::unique_ptr<ops::ShellMonitor> monitor;

 private:
  bool started_ = false;
};

// A test case against a connected rig, with the manual move that puts the tool somewhere.
class ConnectedBoardTest : public ::testing::Test {
 protected:
  explicit ConnectedBoardTest(sim::BoardOptions options) : rig(options) {}
  void SetUp() override { ASSERT_TRUE(rig.Connect()); }
  ops::Host& host() { return *rig.host; }
  std::array<int32_t, 8> BoardAt() { return rig.board.View().positions; }
  // Puts the tool somewhere with a manual move and waits until it stands there.
  void MoveTo(const std::string& words) {
    ops::RunManualLine(host(), rig.shell, "G0 F1500 " + words);
    ASSERT_TRUE(rig.WaitBoardIdle());
    ASSERT_TRUE(rig.WaitShown());
  }

  BoardRig rig;
};

// Records every position the board passes while a test waits, for checks of the path it took.
class PathRecorder {
 public:
  explicit PathRecorder(const sim::Board& board) : board_(board), thread_([this] { Run(); }) {}
  ~PathRecorder() { Finish(); }
  std::vector<std::array<int32_t, 8>> Finish() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return samples_;
  }

 private:
  void Run() {
    while (running_) {
      const auto view = board_.View();
      if (samples_.empty() || samples_.back() != view.positions) samples_.push_back(view.positions);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  const sim::Board& board_;
  std::atomic<bool> running_{true};
  std::vector<std::array<int32_t, 8>> samples_;
  std::thread thread_;
};

// True when some log line ends with `text` (lines carry a time stamp in front).
inline bool Logged(const ops::Host& host, const std::string& text) {
  for (const std::string& line : host.log.Lines())
    if (line.size() >= text.size() &&
        line.compare(line.size() - text.size(), text.size(), text) == 0)
      return true;
  return false;
}

}  // namespace zelvo::testing
