// The shell-wide flags through which the window's thread and the controller monitor hand
// jobs, jogs, the base search, the firmware update and the plot over to each other.
// Every field is read and written whole from either thread, hence the atomics.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelvo::base {

struct ShellState {
  std::atomic<int32_t> coordinateMode{0};   // 1 = relative to the work zero ("БАЗ"), 0 = machine
  std::atomic<int32_t> jogSlowMode{0};      // 0 = jogSpeedFast, 1 = jogSpeedSlow
  std::atomic<int32_t> appliedJogMode{0};   // jog mode whose speed is in the jog-speed field
  std::atomic<int32_t> coordinatesLive{0};  // 1 = the monitor may rewrite the coordinate fields
  std::atomic<int32_t> PlotState{0};        // 0 none, 1 being drawn, 2 fresh, 3 carries the marker
  std::atomic<int32_t> PlotRedrawRequested{0};
  std::atomic<int32_t> softLimitsOn{0};
  std::atomic<int32_t> startLine{0};        // line the next job starts from, 0 = beginning
  std::atomic<int32_t> resumeLine{0};       // line reported before the executing one, 1-based
  std::atomic<int32_t> jobActive{0};
  std::atomic<int32_t> runState{0};         // 0 idle, 1 started, 2 start released while running
  std::atomic<int32_t> updateStep{0};       // firmware update step, 0 = none
  std::atomic<int32_t> searchStep{0};       // base search step, 0 = none
  std::atomic<int32_t> timerStart{0};       // seconds since the epoch at job start, 0 = timer off
  std::atomic<int32_t> timerSeconds{0};     // estimated run time of the job, s
  std::atomic<int32_t> jogKey{0};           // key held for a running jog: 1 = jog button, 0 = none
};

}  // namespace zelvo::base
