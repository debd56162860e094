// The host side of a link test: settings, a message log and the link record, pointed at a
// device path. Closing at the end joins every link thread, so a test never leaks one.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/Clock.h"
#include "base/MessageLog.h"
#include "config/Settings.h"
#include "link/ControllerLink.h"

namespace zelvo::testing {

struct LinkRig {
  config::Settings settings;
  base::MessageLog log;
  link::ControllerLink link{&settings, &log};

  explicit LinkRig(const std::string& device) {
    settings.machine.controllerSpeedFactor = 16;
    for (int i = 0; i < 8; ++i) settings.channels[i].maxSpeed = 1000.0f * (i + 1);
    link::SetPortName(link, device);
  }
  ~LinkRig() { link::ProgramExit(link); }
};

// Polls `condition` every few milliseconds for at most `timeoutMs`.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const int64_t end = base::TickMs() + timeoutMs;
  while (!condition()) {
    if (base::TickMs() > end) return false;
    base::SleepMs(2);
  }
  return true;
}

}  // namespace zelvo::testing
