#include "sim/InProcess.h"

namespace zelvo::sim {

BoardOptions DefaultSimulateOptions() { return BoardOptions{}; }

std::unique_ptr<Board> StartInProcessBoard(const BoardOptions& options, std::string* error) {
  auto board = std::make_unique<Board>(options);
  if (!board->Start(error)) return nullptr;
  return board;
}

}  // namespace zelvo::sim
