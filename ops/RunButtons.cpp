#include "ops/RunButtons.h"

#include "base/Clock.h"
#include "link/ControllerLink.h"
#include "ops/JobControl.h"

namespace zelvo::ops {

namespace {

void ReleaseRunButtons(Shell& shell) {
  shell.Release(Button::Start);
  shell.Release(Button::Pause);
}

// Takes the job away from the board: the run buttons up, the stream cut off, a stop sent and
// the board's buffer emptied.
void CutOffJob(Host& host, Shell& shell) {
  base::SettleJobOutcome(host.shell, base::JobOutcome::Stopped);
  ReleaseRunButtons(shell);
  host.shell.jobActive.store(0);
  host.link.streaming.store(0);
  base::SleepMs(250);
  SendStop(host, shell);
  DrainBoard(host, shell);
}

// A job start or resume that ended with the start button released during the hand-over.
void EndJob(Host& host, Shell& shell) {
  CutOffJob(host, shell);
  base::SleepMs(1000);
  host.shell.runState.store(0);
}

// Starts (or resumes) the job and settles the buttons when it did not start: a start that
// the board's state refused must not leave the start button pressed over an idle machine.
void StartAndSettle(Host& host, Shell& shell) {
  host.shell.runState.store(1);
  StartJob(host, shell);
  if (host.shell.runState.load() == 2) return EndJob(host, shell);
  if (host.shell.jobActive.load() == 0 && host.shell.runState.load() == 1) {
    ReleaseRunButtons(shell);
    host.shell.runState.store(0);
  }
}

// Start released while a job runs: the job is stopped and the board emptied.
void AbortRunningJob(Host& host, Shell& shell) {
  CutOffJob(host, shell);
  base::SleepMs(250);
  ReleaseRunButtons(shell);
  host.shell.runState.store(0);
}

}  // namespace

void SendStop(Host& host, Shell& shell) {
  link::Stop(host.link, [&shell] {
    if (!shell.ProcessPendingEvent()) base::SleepMs(10);
  });
}

void DrainBoard(Host& host, Shell& shell) {
  int waits = 0;
  int stops = 0;
  while (link::ReadStatus(host.link).bufferFill > 0 && host.link.connected.load()) {
    base::SleepMs(100);
    if (++waits % 5 != 0) continue;
    if (++stops > 4) return;
    SendStop(host, shell);
  }
}

bool StopBeforeExit(Host& host, Shell& shell) {
  if (host.link.connected.load() == 0 || host.shell.updateStep.load() > 0) return false;
  const bool working = host.shell.jobActive.load() == 1 || host.shell.searchStep.load() > 0 ||
                       host.shell.jogKey.load() > 0 || host.link.streaming.load() == 1 ||
                       link::ReadStatus(host.link).bufferFill > 0;
  if (!working) return false;
  host.journal.Keep();  // the window closes on a signal: the job may be continued later
  // With the monitor held, no step of the search can send a move behind the stop.
  const bool paused = PauseMonitor(host, shell, PendingEvents::Discard);
  base::SettleJobOutcome(host.shell, base::JobOutcome::Stopped);
  host.shell.jobActive.store(0);
  host.shell.searchStep.store(0);
  host.shell.jogKey.store(0);
  host.link.streaming.store(0);
  {
    std::lock_guard queue(host.link.queueMutex);
    host.link.streamQueue.Clear();
  }
  const uint8_t stop[] = {link::command::kStop};
  link::QueueCommand(host.link, stop, true);
  for (int i = 0;
       i < 200 && host.link.commandState.load() == link::kSlotQueued && host.link.connected.load();
       ++i)
    base::SleepMs(10);
  if (paused) ResumeMonitor(host);
  return true;
}

void ClickStop(Host& host, Shell& shell) {
  if (!host.link.connected.load()) {
    host.journal.Keep();  // the link had ended the job already; this stop ends nothing
    shell.Press(Button::Stop);
    link::SendParameters(host.link);
    return;
  }
  host.journal.Clear();  // the operator ended the job: nothing to continue
  base::SettleJobOutcome(host.shell, base::JobOutcome::Stopped);
  host.shell.jobActive.store(0);
  host.link.streaming.store(0);
  SendStop(host, shell);
  for (Button b : {Button::Start, Button::Pause, Button::Spindle, Button::Coolant, Button::Mist})
    shell.Release(b);
  base::SleepMs(250);
  link::SendParameters(host.link);
  host.shell.startLine.store(0);
  host.shell.runState.store(0);
}

void ClickStart(Host& host, Shell& shell) {
  shell.FocusMainWindow();
  if (shell.IsPressed(Button::Stop)) {
    shell.Release(Button::Start);
    return;
  }
  if (host.shell.runState.load() <= 0) return StartAndSettle(host, shell);
  if (!shell.IsPressed(Button::Pause)) return AbortRunningJob(host, shell);
  shell.Release(Button::Pause);  // resuming a paused job from the line it had reached
  StartAndSettle(host, shell);
}

void ClickPause(Host& host, Shell& shell) {
  const bool start = shell.IsPressed(Button::Start);
  const bool pause = shell.IsPressed(Button::Pause);
  if (shell.IsPressed(Button::Stop)) {
    shell.Release(Button::Pause);
  } else if (!start && !pause) {
    shell.Press(Button::Pause);  // a paused job is left only through start or stop
  } else if (start && pause) {
    host.shell.startLine.store(host.shell.resumeLine.load());
    base::SettleJobOutcome(host.shell, base::JobOutcome::Stopped);
    host.shell.jobActive.store(0);
    host.link.streaming.store(0);
    SendStop(host, shell);
    shell.Release(Button::Start);
  } else {
    shell.Release(Button::Pause);
    base::AddLogMessage(host.log, "Станок не запущен.");
  }
}

void ClickMachineButton(Host& host, Shell& shell, Button button) {
  if (shell.IsPressed(Button::Stop)) shell.Release(button);
}

void OnJogReleased(Host& host, Shell& shell) {
  shell.FocusMainWindow();
  SendStop(host, shell);
  host.shell.jogKey.store(0);
}

}  // namespace zelvo::ops
