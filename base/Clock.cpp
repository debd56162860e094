/*
 * Reads the steady and system clocks and sleeps the calling thread.
 */
#include "base/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace zelvo::base {

// The steady clock's zero is arbitrary, so only differences between ticks mean anything.
int64_t TickMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int32_t NowSeconds() {
  return static_cast<int32_t>(std::time(nullptr));
}

void SleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace zelvo::base
