// MonitorHooks that remember what ThreadCheck asked of the shell, for the link's tests.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "link/Monitor.h"
#include "tests/link/ScriptedBoard.h"

namespace zelvo::testing {

class RecordingHooks : public link::MonitorHooks {
 public:
  void MonitorPoll() override { ++polls; }
  void ShowConnection(bool connected) override {
    std::lock_guard lock(mutex_);
    shown_.push_back(connected);
  }
  std::vector<bool> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::atomic<int> polls{0};

 private:
  mutable std::mutex mutex_;
  std::vector<bool> shown_;
};

// The connection setup: a Command frame with code 1.
inline bool IsSetup(const HostFrame& f) {
  return f.type == link::FrameType::Command && !f.payload.empty() && f.payload[0] == 1;
}

inline std::size_t SetupCount(const ScriptedBoard& board) {
  std::size_t n = 0;
  for (const HostFrame& f : board.Frames()) n += IsSetup(f);
  return n;
}

}  // namespace zelvo::testing
