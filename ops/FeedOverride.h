// The feed override while a job runs. The sender keeps only about 2 s of motion ahead of the
// board, so a change can be felt soon: the part of the program the board has not received is
// planned again from a segment boundary, with the speed the board will have there, encoded as
// a continuation of what it already has, and spliced into the stream queue at that boundary.
// The sender goes on with the old bytes while the new tail is computed.
#pragma once

#include <cstdint>

#include "ops/Host.h"

namespace zelvo::ops {

enum class OverrideChange : uint8_t {
  Stored,       // no job streams: the settings hold the new value for the next plan
  Applied,      // the job goes on with the new feeds from `fromLine` on
  NothingLeft,  // the board already has the whole rest of the job
  Failed,  // the tail could not be planned (the reason is in the log); the job goes on as it was
};

struct OverrideResult {
  OverrideChange change = OverrideChange::Stored;
  int32_t fromLine = -1;  // the program line whose segment is the first with the new feed
};

// Sets processingSpeed to `percent` (held within 1..120) and, while a job streams, re-plans
// and splices the tail. On the window's thread (it plans ProgramLines).
OverrideResult ChangeFeedOverride(Host& host, float percent);

// Planned seconds of the job still ahead of the board, from the stream index; 0 without one.
float RemainingJobSeconds(Host& host);

}  // namespace zelvo::ops
