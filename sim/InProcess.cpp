#include "sim/InProcess.h"

namespace zelvo::sim {

// A board for a working session: it may run for hours, so it keeps no copy of the stream.
BoardOptions DefaultSimulateOptions() {
  BoardOptions options;
  options.recordStream = false;
  return options;
}

std::unique_ptr<Board> StartInProcessBoard(const BoardOptions& options, std::string* error) {
  auto board = std::make_unique<Board>(options);
  if (!board->Start(error)) return nullptr;
  return board;
}

}  // namespace zelvo::sim
