// The shell-wide flags through which the window's thread and the controller monitor hand
// jobs, jogs, the base search, the firmware update and the plot over to each other.
// Every field is read and written whole from either thread, hence the atomics.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelvo::base {

// How the last job ended, for callers that follow it (the terminal verb). The first cause
// found wins: a job cut short stays cut even when its buffer then runs dry like a finished one.
enum class JobOutcome : int32_t {
  None,  // no job started yet
  Running,
  Finished,      // the board executed the whole stream
  Stopped,       // the operator stopped or paused it
  Cut,           // the transfer was cut (link, board restart, an answer not to be trusted)
  BoardStopped,  // the board no longer executed it (a limit switch, no progress)
};

struct ShellState {
  std::atomic<int32_t> coordinateMode{0};   // 1 = relative to the work zero ("БАЗ"), 0 = machine
  std::atomic<int32_t> jogSlowMode{0};      // 0 = jogSpeedFast, 1 = jogSpeedSlow
  std::atomic<int32_t> appliedJogMode{0};   // jog mode whose speed is in the jog-speed field
  std::atomic<int32_t> coordinatesLive{0};  // 1 = the monitor may rewrite the coordinate fields
  std::atomic<int32_t> PlotState{0};        // 0 none, 1 being drawn, 2 fresh, 3 carries the marker
  std::atomic<int32_t> PlotRedrawRequested{0};
  std::atomic<int32_t> softLimitsOn{0};
  std::atomic<int32_t> startLine{0};   // line the next job starts from, 0 = beginning
  std::atomic<int32_t> resumeLine{0};  // line reported before the executing one, 1-based
  std::atomic<int32_t> jobActive{0};
  std::atomic<int32_t> runState{0};      // 0 idle, 1 started, 2 start released while running
  std::atomic<int32_t> updateStep{0};    // firmware update step, 0 = none
  std::atomic<int32_t> searchStep{0};    // base search step, 0 = none
  std::atomic<int32_t> timerStart{0};    // seconds since the epoch at job start, 0 = timer off
  std::atomic<int32_t> timerSeconds{0};  // estimated run time of the job, s
  std::atomic<int32_t> jogKey{0};        // key held for a running jog: 1 = jog button, 0 = none

  // ---- beyond the classic record
  std::atomic<JobOutcome> jobOutcome{JobOutcome::None};
  std::atomic<uint32_t> jobNumber{0};  // jobs handed to the board so far
  // The link's Status frame total once the board had taken the job's start: only frames
  // after it tell how the job goes. And its count of reported restarts before the hand-over.
  std::atomic<uint32_t> jobStatusMark{0};
  std::atomic<uint32_t> jobRestartMark{0};
};

// Records how the running job ended, unless an earlier cause was recorded already.
inline void SettleJobOutcome(ShellState& shell, JobOutcome outcome) {
  JobOutcome running = JobOutcome::Running;
  shell.jobOutcome.compare_exchange_strong(running, outcome);
}

}  // namespace zelvo::base
