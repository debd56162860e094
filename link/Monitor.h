// The link's supervisor: ThreadCheck keeps the connection up (reconnecting every 2 s),
// shows its state, asks a silent board for its status and, while connected, runs the
// monitor pass every 50 ms. The pass itself and the window belong to the operations
// layer, so ThreadCheck reaches them through MonitorHooks. Also here: the texts the
// monitor writes (coordinates, run timer, controller information).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ShellState.h"
#include "link/ControllerLink.h"

namespace zelvo::link {

class MonitorHooks {
 public:
  virtual ~MonitorHooks() = default;
  // One monitor pass (coordinates, marker, job progress, timer, search and update steps).
  virtual void MonitorPoll() = 0;
  // A connection came up (true: "Есть контроллер", stop toggle released, coordinate fields
  // enabled) or went down (false: "Нет контроллера", stop pressed, fields disabled).
  virtual void ShowConnection(bool connected) = 0;
};

inline constexpr const char* kControllerPresent = "Есть контроллер";
inline constexpr const char* kNoController = "Нет контроллера";

// The thread procedure; returns when stopRequest is 2.
void ThreadCheck(ControllerLink& link, MonitorHooks& hooks);
// Starts ThreadCheck on monitorThread. 1 = started; 0 = failed (linkLog says so, link closed).
int StartMonitor(ControllerLink& link, MonitorHooks& hooks);

// The four coordinate field texts X, Y, Z, A: 4 decimals, right-aligned in 10 characters
// (longer texts keep their first 10), a space in front of y, z and a before aligning.
std::array<std::string, 4> FormatCoordinates(float x, float y, float z, float a);

// The run-timer count-down of status field 2, called on every monitor pass while
// timerStart > 0; writes the field on every 11th call.
struct RunTimer {
  int32_t timerTicks = 0;  // passes since the field was last written
};
void RunTimerStep(RunTimer& timer, base::ShellState& shell, int32_t nowSeconds,
                  const std::function<void(std::string_view)>& setStatusField2);

// The controller-information lines, in the order the information window shows them.
std::vector<std::string> ControllerInfoLines(const ControllerLink& link);

}  // namespace zelvo::link
