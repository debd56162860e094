#include "ops/Monitor.h"

#include <algorithm>

#include "base/Clock.h"
#include "link/Frame.h"
#include "ops/JobControl.h"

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

void QueueStop(Host& host) {
  const uint8_t stop[] = {link::command::kStop};
  link::QueueCommand(host.link, stop, true);
}

// A job whose stream was cut short can never finish: the board is stopped, so that it drops
// what it holds (and the command it may be inside) instead of running on unwatched or
// waiting for bytes that will not come, and the operator is told. A board that restarted has
// lost what it held, whether or not bytes were left to send. The job then ends as its buffer
// empties, counted as cut.
void StopCutJob(Host& host, MonitorState& state) {
  if (host.shell.jobActive.load() == 0) state.cutJobStopped = false;
  if (state.cutJobStopped || host.shell.jobActive.load() == 0) return;
  const bool restarted = host.link.restartReports.load() != host.shell.jobRestartMark.load();
  if (host.link.streamCut.load() == 0 && !restarted) return;
  state.cutJobStopped = true;
  if (restarted) host.journal.NoteDistrust(Distrust::BoardRestart);
  base::SettleJobOutcome(host.shell, base::JobOutcome::Cut);
  base::AddLogMessage(host.log, kCutJobMessage);
  QueueStop(host);
}

// A job the window still shows as running (not paused).
bool JobRunning(const Host& host, const Shell& shell) {
  return host.shell.jobActive.load() == 1 && shell.IsPressed(Button::Start) &&
         !shell.IsPressed(Button::Pause);
}

// The board has stopped executing the job by itself: the rest of the stream is not sent, the
// board is told to stop, and the job ends at once, so the window is free again whatever the
// board does next.
void StopUnexecutedJob(Host& host, Shell& shell, JobVerdict verdict) {
  base::AddLogMessage(host.log,
                      verdict == JobVerdict::SwitchHit ? kSwitchStopMessage : kStallMessage);
  host.journal.NoteDistrust(verdict == JobVerdict::SwitchHit ? Distrust::LimitSwitch
                                                             : Distrust::Stall);
  base::SettleJobOutcome(host.shell, base::JobOutcome::BoardStopped);
  host.link.streaming.store(0);
  {
    std::lock_guard queue(host.link.queueMutex);
    if (host.link.streamQueue.Count() > 0) host.link.streamCut.store(1);
    host.link.streamQueue.Clear();
  }
  QueueStop(host);
  host.shell.jobActive.store(0);
  shell.Release(Button::Start);
  shell.Release(Button::Pause);
  host.shell.runState.store(0);
}

// The slowest speed at which one of the machine's axes may stop without a ramp, in the board's
// ticks per second (the lead axis is not in the report, so the strictest one counts).
float StopWithoutRampTicks(const Host& host) {
  float slowest = 0;
  for (const config::AxisChannel& c : host.settings.channels)
    if (!c.axisLetter.empty() && c.startSpeed > 0 && (slowest == 0 || c.startSpeed < slowest))
      slowest = c.startSpeed;
  return slowest * static_cast<float>(std::max(1, host.settings.machine.controllerSpeedFactor));
}

// The board's buffer ran dry, at a lead speed above what an axis may stop from without a ramp,
// while the host still held bytes it had not sent: the motors stopped from speed at once and may
// have lost steps. Dry means a report of an empty buffer, or a board that stands still inside a
// segment (`stood`: the position is that of the previous report) waiting for its bytes.
bool UnderrunAtSpeed(Host& host, const link::StatusFrame& status, bool stood) {
  if (host.link.streaming.load() != 1) return false;
  int32_t unsent = 0;
  {
    std::lock_guard queue(host.link.queueMutex);
    unsent = host.link.streamQueue.Count();
  }
  const bool dry = status.bufferFill == 0 || (stood && status.diagD > 0);
  return unsent > 0 && dry && static_cast<float>(status.diagC) > StopWithoutRampTicks(host);
}

// Brings the running job's journal up to date with the latest report.
void KeepJournal(Host& host, const link::StatusFrame& status) {
  if (!host.journal.Active()) return;
  // The offset the look-ahead paces by, so that the journal and the pacing never disagree
  // about where the board is.
  const auto executed = static_cast<uint64_t>(link::BoardStreamOffset(host.link));
  host.journal.NoteReport(executed, status.programLine, status.axisPosition, base::TickMs());
  SettleJobJournal(host);
}

void BeginWatch(JobWatch& watch, const Host& host, const link::StatusFrame& status, int64_t nowMs) {
  watch.watching = true;
  watch.job = host.shell.jobNumber.load();
  watch.statusSeen = host.shell.jobStatusMark.load();
  watch.positions = status.axisPosition;
  watch.bufferFill = status.bufferFill;
  watch.progressMs = nowMs;
}

// Follows a running job on every Status frame that arrives after its start.
void WatchJob(Host& host, Shell& shell, MonitorState& state) {
  JobWatch& watch = state.watch;
  if (!JobRunning(host, shell)) {
    watch.watching = false;
    return;
  }
  const uint32_t frames = host.link.statusFrames.load();
  const link::StatusFrame status = link::ReadStatus(host.link);
  const int64_t now = base::TickMs();
  const bool begins = !watch.watching || watch.job != host.shell.jobNumber.load();
  if (begins) BeginWatch(watch, host, status, now);
  if (frames == watch.statusSeen) return;
  watch.statusSeen = frames;
  const bool unfinished = host.link.streaming.load() == 1 || status.bufferFill > 0;
  // On the watch's first pass its positions are this very frame's: they say nothing of motion.
  if (!begins && UnderrunAtSpeed(host, status, status.axisPosition == watch.positions))
    host.journal.NoteDistrust(Distrust::Underrun);
  const JobVerdict verdict = JudgeJobStatus(
      watch, status, unfinished, host.link.streamRepeating.load() == 1, now, state.stallLimitMs);
  if (verdict != JobVerdict::Going) StopUnexecutedJob(host, shell, verdict);
}

}  // namespace

JobVerdict JudgeJobStatus(JobWatch& watch, const link::StatusFrame& status, bool unfinished,
                          bool hostRepeating, int64_t nowMs, int64_t limitMs) {
  if (status.inputLines == 0) return JobVerdict::SwitchHit;
  const bool moved = status.axisPosition != watch.positions;
  const bool drained = status.bufferFill < watch.bufferFill;
  watch.positions = status.axisPosition;
  watch.bufferFill = status.bufferFill;
  if (moved || drained || hostRepeating || !unfinished) {
    watch.progressMs = nowMs;
    return JobVerdict::Going;
  }
  return nowMs - watch.progressMs >= limitMs ? JobVerdict::Stalled : JobVerdict::Going;
}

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
  // is over only once the host has nothing left to send either. A Status frame from before
  // the start tells nothing of the job: a board that reports only when asked may not have
  // sent one since.
  const bool reported = host.link.statusFrames.load() != s.jobStatusMark.load();
  const bool drained = bufferFill == 0 && host.link.streaming.load() == 0 && reported;
  if (!drained) state.idleBufferPolls = 0;
  if (drained && s.jobActive.load() == 1) {
    if (state.idleBufferPolls > 3) {
      base::SettleJobOutcome(s, base::JobOutcome::Finished);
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
  WatchJob(host, shell, state);
  JobProgressStep(host, shell, state, status.programLine, status.bufferFill);
  KeepJournal(host, status);
}

void ShellMonitor::MonitorPoll() {
  ops::MonitorPoll(host_, shell_, state_, steps);
}

void ShellMonitor::ShowConnection(bool connected) {
  shell_.SetStatusText(0, connected ? link::kControllerPresent : link::kNoController);
  shell_.SetPressed(Button::Stop, !connected);
  shell_.SetCoordinatesEnabled(connected);
}

}  // namespace zelvo::ops
