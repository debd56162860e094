// The monitor pass that ThreadCheck runs every 50 ms while the board is connected: plot
// redraw requests, the run timer, one step of a firmware update or base search, the jog
// release, movement detection, coordinates, the tool marker and the job's progress.
// It runs on the monitor's thread and reaches the window only through the Shell.
#pragma once

#include <cstdint>
#include <functional>

#include "link/Monitor.h"
#include "ops/Host.h"
#include "ops/Shell.h"

namespace zelvo::ops {

// What the monitor remembers between passes.
inline constexpr const char* kCutJobMessage = "Передача программы прервана. Обработка остановлена.";

struct MonitorState {
  int32_t lastShownLine = 0;    // program line last selected in the list, 1-based
  int32_t idleBufferPolls = 0;  // consecutive passes that found the board's buffer empty
  int32_t markerIdleCount = 0;  // passes since the tool last moved
  bool cutJobStopped = false;     // the running job's transfer was cut and the board stopped
  link::RunTimer timer;
};

// The two long step machines the monitor advances by one step per pass while their step
// field in ShellState is above 0. Empty: the step field is left alone.
struct MonitorSteps {
  std::function<void()> firmwareUpdateStep;
  std::function<void()> baseSearchStep;
};

void MonitorPoll(Host& host, Shell& shell, MonitorState& state, const MonitorSteps& steps);

// The job-progress part of the pass, for the board's executing line (0-based) and buffer
// fill; declares the job finished on the fifth pass in a row that finds the buffer empty.
void JobProgressStep(Host& host, Shell& shell, MonitorState& state, int32_t programLine,
                     int32_t bufferFill);

// Writes the four coordinate fields (user units).
void ShowCoordinates(Shell& shell, float x, float y, float z, float a);

// The monitor as ThreadCheck calls it. Set `steps` before the monitor starts.
class ShellMonitor : public link::MonitorHooks {
 public:
  ShellMonitor(Host& host, Shell& shell) : host_(host), shell_(shell) {}
  void MonitorPoll() override;
  void ShowConnection(bool connected) override;

  MonitorSteps steps;

 private:
  Host& host_;
  Shell& shell_;
  MonitorState state_;
};

}  // namespace zelvo::ops
