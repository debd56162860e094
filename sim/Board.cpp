#include "sim/Board.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "sim/BoardCore.h"

namespace zelvo::sim {

namespace {

int64_t NowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Board::Board(BoardOptions options) : options_(std::move(options)) {}

Board::~Board() {
  Stop();
}

bool Board::Start(std::string* error) {
  if (core_) return true;
  auto core = std::make_unique<BoardCore>();
  core->options = options_;
  if (!options_.recordPath.empty() && !core->recordFile.Open(options_.recordPath)) {
    if (error) *error = "cannot write " + options_.recordPath;
    return false;
  }
  if (!core->pty.Open(error)) return false;
  InitBoard(*core, NowUs());
  devicePath_ = core->pty.StablePath();
  core_ = std::move(core);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void Board::Stop() {
  if (!core_) return;
  core_->stopRequested = true;
  if (thread_.joinable()) thread_.join();
  RecordOpenSegment(core_->executor);
  core_->recordFile.Write(core_->executor.record);
  core_->pty.Close();
  core_.reset();
}

// The main loop: wait briefly for bytes (short waits while there is motion or output to
// serve), then one pass under the lock.
void Board::Serve() {
  BoardCore& core = *core_;
  while (!core.stopRequested.load()) {
    bool shortPasses = false;
    bool plugged = false;
    {
      std::lock_guard lock(core.mutex);
      shortPasses = NeedsShortPasses(core);
      plugged = core.plugged;
    }
    int readable = 0;
    if (plugged) {
      readable = core.pty.WaitReadable(shortPasses ? 1 : 10);
      // Nobody has the line open: the wait returns at once, so pace the loop here.
      if (readable < 0) std::this_thread::sleep_for(std::chrono::milliseconds(shortPasses ? 1 : 5));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
      std::lock_guard lock(core.mutex);
      RunPass(core, NowUs(), readable);
    }
    // Under the line rate the board reads only what the rate allows, so input may stay
    // readable; a short sleep lets the allowance grow instead of spinning.
    if (options_.lineRate && readable > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

BoardView Board::View() const {
  if (!core_) return {};
  std::lock_guard lock(core_->mutex);
  return MakeView(*core_, NowUs());
}

std::vector<uint8_t> Board::ReceivedStream() const {
  if (!core_) return {};
  std::lock_guard lock(core_->mutex);
  return core_->receivedStream;
}

std::vector<uint8_t> Board::ExecutedStream() const {
  if (!core_) return {};
  std::lock_guard lock(core_->mutex);
  return core_->executor.executed;
}

bool Board::WaitFor(const std::function<bool(const BoardView&)>& condition,
                    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition(View())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace zelvo::sim
