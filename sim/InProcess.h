// `--simulate` for every verb and the window: a simulated board started in this process on a
// pseudo-terminal. The caller connects its link to DevicePath() as to any serial device and
// keeps the returned board alive for as long as the link uses it.
#pragma once

#include <memory>
#include <string>

#include "sim/Board.h"

namespace zelvo::sim {

// The board `--simulate` gives when nothing else is asked for: the defaults of `zelvo sim`,
// without the copy of the received stream that tests read.
BoardOptions DefaultSimulateOptions();

// Starts a board; nullptr with *error set when no pseudo-terminal could be made.
std::unique_ptr<Board> StartInProcessBoard(const BoardOptions& options = DefaultSimulateOptions(),
                                           std::string* error = nullptr);

}  // namespace zelvo::sim
