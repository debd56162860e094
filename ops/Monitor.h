// The monitor pass that ThreadCheck runs every 50 ms while the board is connected: plot
// redraw requests, the run timer, one step of a firmware update or base search, the jog
// release, movement detection, coordinates, the tool marker and the job's progress.
// It runs on the monitor's thread and reaches the window only through the Shell.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "link/Monitor.h"
#include "ops/Host.h"
#include "ops/Shell.h"

namespace zelvo::ops {

inline constexpr const char* kCutJobMessage = "Передача программы прервана. Обработка остановлена.";
inline constexpr const char* kSwitchStopMessage =
    "Сработал концевик: контроллер остановил движение. Обработка остановлена.";
inline constexpr const char* kStallMessage =
    "Контроллер не выполняет программу: нет движения. Обработка остановлена.";

// How long a board may hold unfinished work without moving or draining its buffer.
inline constexpr int64_t kStallLimitMs = 3000;

// What the monitor makes of the board's latest report during a job.
enum class JobVerdict { Going, SwitchHit, Stalled };

// The board's progress as the monitor last saw it during one job.
struct JobWatch {
  bool watching = false;
  uint32_t job = 0;                    // jobNumber of the job watched
  uint32_t statusSeen = 0;             // the link's Status frame total at the last look
  std::array<int32_t, 8> positions{};  // steps, as last reported
  int32_t bufferFill = 0;              // bytes, as last reported
  int64_t progressMs = 0;  // when the board last moved or drained, or waited for the host
};

// Judges one Status frame that arrived during a running job. A switch input ends the job at
// once; a board that holds unfinished work (`unfinished`: bytes still to send or a buffer fill
// above 0) and neither moves nor drains for `limitMs` has stalled. While the host repeats a
// frame (`hostRepeating`) the board waits for the host, which is no stall.
JobVerdict JudgeJobStatus(JobWatch& watch, const link::StatusFrame& status, bool unfinished,
                          bool hostRepeating, int64_t nowMs, int64_t limitMs);

// What the monitor remembers between passes.
struct MonitorState {
  int32_t lastShownLine = 0;    // program line last selected in the list, 1-based
  int32_t idleBufferPolls = 0;  // consecutive passes that found the board's buffer empty
  int32_t markerIdleCount = 0;  // passes since the tool last moved
  bool cutJobStopped = false;   // the running job's transfer was cut and the board stopped
  link::RunTimer timer;
  JobWatch watch;
  int64_t stallLimitMs = kStallLimitMs;
};

// The two long step machines the monitor advances by one step per pass while their step
// field in ShellState is above 0. Empty: the step field is left alone.
struct MonitorSteps {
  std::function<void()> firmwareUpdateStep;
  std::function<void()> baseSearchStep;
};

void MonitorPoll(Host& host, Shell& shell, MonitorState& state, const MonitorSteps& steps);

// The job-progress part of the pass, for the board's executing line (0-based) and buffer
// fill; declares the job finished on the fifth pass in a row that finds the buffer empty in a
// Status frame the board sent after it had taken the job's start.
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
  // Shorter limits let tests see a stall quickly; set before the monitor starts.
  void SetStallLimit(int64_t ms) { state_.stallLimitMs = ms; }

  MonitorSteps steps;

 private:
  Host& host_;
  Shell& shell_;
  MonitorState state_;
};

}  // namespace zelvo::ops
