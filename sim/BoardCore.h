// The inside of the simulated board: what one pass of its main loop does with the bytes that
// arrived, the frames they make, the motion, and the bytes it sends. Board runs the passes on
// its own thread and holds `mutex` around each, so a View() never sees half a pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

#include "platform/PseudoTerminal.h"
#include "sim/Board.h"
#include "sim/BoardReceiver.h"
#include "sim/Executor.h"
#include "sim/StreamRecord.h"

namespace zelvo::sim {

constexpr double kLineBytesPerSecond = 11520;  // 115200 baud, 10 bits a byte
constexpr int64_t kStatusPeriodUs = 50000;     // own Status frames while executing
constexpr int64_t kFlashWriteUs = 100000;      // from "flash erase started" to "restart"
constexpr std::size_t kMaxImageBytes = 1 << 20;

struct OutgoingFrame {
  int64_t dueUs = 0;  // not sent before this time (the delay fault)
  std::vector<uint8_t> bytes;
};

struct PendingRestart {
  bool active = false;
  int64_t atUs = 0;
  bool toBootloader = false;
  uint8_t major = 0, minor = 0;  // firmware version after the restart
};

struct BoardCore {
  BoardOptions options;
  platform::PseudoTerminal pty;
  mutable std::mutex mutex;
  std::atomic<bool> stopRequested{false};

  Executor executor;
  BoardReceiver receiver;
  // One generator per fault, so the frames one fault picks do not depend on how often another
  // was asked (the board's own Status frames come as time allows).
  std::mt19937 dropRandom, corruptRandom, rejectRandom;
  bool bootloader = false;
  uint8_t firmwareMajor = 0, firmwareMinor = 0;
  int lastSequence = -1;  // sequence of the last StreamData taken; -1 = none
  std::vector<uint8_t> parameters;
  std::vector<uint8_t> image;
  bool imageOpen = false;
  std::vector<uint8_t> receivedStream;
  StreamRecordFile recordFile;  // what was executed, when options.recordPath names a file

  // Time, in microseconds of the steady clock.
  int64_t lastPassUs = 0;
  int64_t lastStatusUs = 0;
  int64_t silentUntilUs = 0;  // restarting
  int64_t busyUntilUs = 0;    // delay fault: no frame is taken before this
  PendingRestart restart;
  bool wasExecuting = false;
  int32_t reportedFill = 0;  // bufferFill of the last Status frame sent
  bool haltReported = false;

  // Faults that fire once.
  bool mute = false;
  bool bareAcks = false;  // the bare-ack-after fault has fired
  bool resetDone = false;
  bool unplugDone = false;
  bool unplugPending = false;
  bool plugged = true;
  int64_t replugAtUs = 0;

  std::deque<OutgoingFrame> outbox;
  std::vector<uint8_t> tx;                  // bytes on their way out
  double rxAllowance = 0, txAllowance = 0;  // bytes the line rate allows now

  BoardView counters;  // the counting fields of the view
};

// Brings a fresh board up in its firmware.
void InitBoard(BoardCore& board, int64_t nowUs);
// One pass of the main loop; `readable` is the pseudo-terminal's WaitReadable result.
void RunPass(BoardCore& board, int64_t nowUs, int readable);
// True while the board has work that needs short passes (motion, output, a frame in arrival).
bool NeedsShortPasses(const BoardCore& board);
BoardView MakeView(const BoardCore& board, int64_t nowUs);

std::vector<uint8_t> BuildStatusFrame(const BoardCore& board, uint8_t replyCode);
std::vector<uint8_t> BuildInfoFrame(const BoardCore& board);
std::vector<uint8_t> BuildErrorFrame(int32_t code);

}  // namespace zelvo::sim
