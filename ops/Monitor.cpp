#include "ops/Monitor.h"

#include "base/Clock.h"

namespace zelvo::ops {

namespace {

// Copies the board's positions into shownPosition; true when any channel moved.
bool DetectMovement(Host& host, const link::StatusFrame& status) {
  bool moved = false;
  const int axes = link::AxisCount(host.link);
  for (int i = 0; i < axes; ++i) {
    config::AxisChannel& c = host.settings.channels[i];
    if (status.axisPosition[i] == config::LoadShownPosition(c)) continue;
    config::StoreShownPosition(c, status.axisPosition[i]);
    moved = true;
  }
  return moved;
}

// Counts the passes since the tool stopped; a fresh plot image starts the count again so the
// marker is drawn on it.
void UpdateMarkerIdleCount(Host& host, MonitorState& state, bool moved) {
  if (moved)
    state.markerIdleCount = 0;
  else if (state.markerIdleCount < 5)
    ++state.markerIdleCount;
  else if (host.shell.PlotState.load() == 2)
    state.markerIdleCount = 0;
}

// The coordinates of X, Y, Z and A in user units, machine or work as the toggle says.
void ShowPosition(Host& host, Shell& shell, const link::StatusFrame& status) {
  float shown[4] = {0, 0, 0, 0};
  const char* letters[4] = {"X", "Y", "Z", "A"};
  const bool work = host.shell.coordinateMode.load() == 1;
  const int axes = link::AxisCount(host.link);
  for (int i = 0; i < axes; ++i) {
    const config::AxisChannel& c = host.settings.channels[i];
    if (c.stepsPerUnit == 0) continue;
    float v = static_cast<float>(status.axisPosition[i]);
    if (work) v -= config::LoadWorkZero(c);
    v /= c.stepsPerUnit;
    for (int k = 0; k < 4; ++k)
      if (c.axisLetter == letters[k]) shown[k] = v;
  }
  if (host.shell.coordinatesLive.load() == 1)
    ShowCoordinates(shell, shown[0], shown[1], shown[2], shown[3]);
}

// Tells the window that the jog key or button was let go, on every pass until the window
// answers (jogKey 0): a notice the window could not take, or a new jog begun between two
// passes, must not leave the tool running to the end of its travel. The shell keeps one
// notice in flight.
void CheckJogRelease(Host& host, Shell& shell) {
  const int32_t key = host.shell.jogKey.load();
  if (key > 0 && !shell.IsJogControlHeld(key)) shell.PostJogReleased();
}

}  // namespace

void ShowCoordinates(Shell& shell, float x, float y, float z, float a) {
  const auto texts = link::FormatCoordinates(x, y, z, a);
  shell.SetCoordinateText(CoordinateField::X, texts[0]);
  shell.SetCoordinateText(CoordinateField::Y, texts[1]);
  shell.SetCoordinateText(CoordinateField::Z, texts[2]);
  shell.SetCoordinateText(CoordinateField::A, texts[3]);
}

namespace {

// A job whose stream was cut short can never finish: the board is stopped, so that it drops
// what it holds (and the command it may be inside) instead of running on unwatched or
// waiting for bytes that will not come, and the operator is told. The job then ends as its
// buffer empties.
void StopCutJob(Host& host, MonitorState& state) {
  if (host.shell.jobActive.load() == 0) state.cutJobStopped = false;
  if (state.cutJobStopped || host.shell.jobActive.load() == 0 || host.link.streamCut.load() == 0) return;
  state.cutJobStopped = true;
  base::AddLogMessage(host.log, kCutJobMessage);
  const uint8_t stop[] = {4};
  link::QueueCommand(host.link, stop, true);
}

}  // namespace

void JobProgressStep(Host& host, Shell& shell, MonitorState& state, int32_t programLine,
                     int32_t bufferFill) {
  base::ShellState& s = host.shell;
  StopCutJob(host, state);
  const int32_t p = programLine + 1;
  const bool started = shell.IsPressed(Button::Start);
  if (!started) {
    if (s.runState.load() == 1) s.runState.store(2);
    if (bufferFill <= 0) state.idleBufferPolls = 0;
    return;
  }
  // The board's buffer runs dry for a moment whenever a frame has to be sent again: the job
  // is over only once the host has nothing left to send either.
  const bool drained = bufferFill == 0 && host.link.streaming.load() == 0;
  if (!drained) state.idleBufferPolls = 0;
  if (drained && s.jobActive.load() == 1) {
    if (state.idleBufferPolls > 3) {
      s.jobActive.store(0);
      shell.Release(Button::Start);
      s.runState.store(0);
    }
    if (++state.idleBufferPolls == 1) {
      shell.SelectExecutingLine(p);
      s.resumeLine.store(state.lastShownLine);
      state.lastShownLine = p;
    }
  }
  if (state.lastShownLine != p) {
    s.resumeLine.store(state.lastShownLine);
    state.lastShownLine = p;
    shell.SelectExecutingLine(p);
  }
}

void MonitorPoll(Host& host, Shell& shell, MonitorState& state, const MonitorSteps& steps) {
  base::ShellState& s = host.shell;
  if (s.PlotRedrawRequested.load() != 0) {
    shell.DrawPlot(-1);
    s.PlotRedrawRequested.store(0);
  }
  if (s.timerStart.load() > 0)
    link::RunTimerStep(state.timer, s, base::NowSeconds(),
                       [&shell](std::string_view text) { shell.SetStatusText(2, text); });
  if (s.updateStep.load() > 0 && steps.firmwareUpdateStep) steps.firmwareUpdateStep();
  if (s.searchStep.load() > 0 && steps.baseSearchStep) steps.baseSearchStep();
  CheckJogRelease(host, shell);
  const link::StatusFrame status = link::ReadStatus(host.link);
  shell.ShowPositionDebug(status.diagA, status.diagB, status.diagC, status.diagD);
  UpdateMarkerIdleCount(host, state, DetectMovement(host, status));
  if (state.markerIdleCount < 5) {
    ShowPosition(host, shell, status);
    shell.UpdateToolMarker(status.axisPosition);
  }
  JobProgressStep(host, shell, state, status.programLine, status.bufferFill);
}

void ShellMonitor::MonitorPoll() { ops::MonitorPoll(host_, shell_, state_, steps); }

void ShellMonitor::ShowConnection(bool connected) {
  shell_.SetStatusText(0, connected ? link::kControllerPresent : link::kNoController);
  shell_.SetPressed(Button::Stop, !connected);
  shell_.SetCoordinatesEnabled(connected);
}

}  // namespace zelvo::ops
