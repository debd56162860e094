// Time as the link and the monitor need it: a millisecond tick for bounded waits, the
// wall clock in seconds for the run timer, and sleeps.
#pragma once

#include <cstdint>

namespace zelvo::base {

int64_t TickMs();      // monotonic milliseconds
int32_t NowSeconds();  // wall-clock seconds since the epoch
void SleepMs(int64_t ms);

}  // namespace zelvo::base
