// The simulated controller board: a device on a pseudo-terminal that speaks the frame protocol,
// buffers and executes the motion command stream in simulated real time, has limit switches, a
// bootloader that takes a firmware image, and can misbehave on purpose (lost, corrupted, late or
// refused frames, silence, restarts, unplugging), reproducibly from a seed.
// One thread per board serves the line; View() gives tests a consistent copy of its state.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelvo::sim {

constexpr int kMaxAxes = 8;

// A limit switch pair of one axis, in the board's steps: engaged at or below `low` and at or
// above `high`.
struct LimitSwitch {
  int axis = 0;
  int32_t low = 0;
  int32_t high = 0;
};

// Deliberate misbehaviour. Probabilities are 0..1; counts are frames received; 0 = off.
struct Faults {
  double drop = 0;      // a received frame is lost unanswered
  double corrupt = 0;   // one byte of a sent frame is flipped
  int delayMs = 0;      // every reply goes out this late; the board takes no frame meanwhile
  double reject = 0;    // replyCode 2 instead of 1 (the frame is not taken)
  int silentAfter = 0;  // after this many frames the board answers nothing more
  int resetAfter = 0;   // after this many frames the board restarts once (positions, buffer lost)
  int unplugAfter = 0;  // after this many frames the device is closed
  int unplugForMs = 1000;  // ... and comes back on a fresh pair under the same path after this long
  int bareAckAfter =
      0;  // after this many frames stream data is acknowledged with a bare Ack, not a Status
};

struct BoardOptions {
  int axes = 4;                // axis channels, 1..8
  int32_t bufferSize = 16384;  // command buffer, bytes
  int32_t clockHz = 48000000;  // reported in the Info frame
  uint8_t type = 1;            // controllerType of the firmware
  uint8_t versionMajor = 1;
  uint8_t versionMinor = 0;
  double timeScale = 1;  // simulated seconds per wall second
  bool lineRate = true;  // at most 11520 bytes/s each way, as at 115200 baud 8N1
  std::vector<LimitSwitch> switches;
  Faults faults;
  uint32_t seed = 1;
  bool recordStream = true;  // keep every stream byte taken, for ReceivedStream()
  // Appends what the board executes to this file in the lines of sim/StreamRecord.h; empty: none.
  std::string recordPath;
  uint8_t outputCount = 8, inputCount = 8, portCount = 1, moduleCount = 0;
  std::array<int32_t, kMaxAxes> axisLimit{100000, 100000, 100000, 100000,
                                          100000, 100000, 100000, 100000};
  int restartMs = 300;           // how long the board stays silent while it restarts
  bool entersBootloader = true;  // false: enter update mode restarts into the firmware again
  // Status frames only in answer to a StatusRequest; stream data and commands are
  // acknowledged with bare Acks, and what the board refuses goes unanswered.
  bool statusWhenAsked = false;
};

// A copy of the board's state, taken under its lock.
struct BoardView {
  std::array<int32_t, kMaxAxes> positions{};  // steps, the board's sense
  int32_t programLine = 0;
  int32_t bufferFill = 0;           // buffered stream bytes not yet executed
  bool running = false;             // a start command was taken and no stop since
  bool executing = false;           // running and there is something left to execute
  int32_t inputLines = 0;           // 0 while a limit switch is engaged
  double lastExecutionSeconds = 0;  // simulated time the last execution has taken so far
  uint64_t framesReceived = 0;      // frames with a valid size and checksum
  uint64_t framesRejected = 0;      // StreamData answered with replyCode 2
  uint64_t framesDuplicated = 0;    // StreamData repeated with the last taken sequence number
  uint64_t framesBad = 0;      // answered with an Error frame by the receiver (codes 1, 2, 3, 5)
  uint64_t framesDropped = 0;  // lost on purpose (drop fault)
  uint64_t statusSent = 0;     // Status frames sent
  uint64_t restarts = 0;       // restarts of any kind (reset fault, update mode, new firmware)
  // Times the command buffer ran dry under a job that then went on, the lead axis faster
  // than the stream's start speed; kept over restarts.
  uint64_t underruns = 0;
  bool bootloader = false;
  bool silent = false;  // restarting, unplugged or mute (silent-after)
  bool plugged = true;
  uint8_t firmwareMajor = 0, firmwareMinor = 0;
  int32_t lastError = 0;            // code of the last Error frame sent
  std::vector<uint8_t> parameters;  // the last parameter block taken (connection setup or 11)
  std::vector<uint8_t> image;       // bytes received in the bootloader since its start command
};

class BoardCore;  // the device itself; lives on the board's thread

class Board {
 public:
  explicit Board(BoardOptions options = {});
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Creates the pseudo-terminal and starts serving it. False with *error on failure.
  bool Start(std::string* error = nullptr);
  // Stops serving and closes the device; safe to call twice.
  void Stop();

  // The path a host opens: a symlink that survives unplugging.
  const std::string& DevicePath() const { return devicePath_; }

  BoardView View() const;
  // Every stream byte appended to the command buffer so far, in order (duplicates excluded);
  // empty unless options.recordStream.
  std::vector<uint8_t> ReceivedStream() const;
  // Every stream byte executed so far, in order, across restarts: bytes a stop or a restart
  // threw out of the buffer are not in it. Empty unless options.recordStream.
  std::vector<uint8_t> ExecutedStream() const;
  // Waits until `condition` holds for the board's state, at most `timeout`.
  bool WaitFor(const std::function<bool(const BoardView&)>& condition,
               std::chrono::milliseconds timeout) const;

 private:
  void Serve();

  BoardOptions options_;
  std::string devicePath_;
  std::unique_ptr<BoardCore> core_;
  std::thread thread_;
};

// "drop=0.1,delay=20,silent-after=5" into faults; false with *error naming the bad item.
bool ParseFaults(std::string_view text, Faults& faults, std::string* error = nullptr);
// "AXIS:LOW:HIGH", e.g. "0:-100:5000".
bool ParseSwitch(std::string_view text, LimitSwitch& limit, std::string* error = nullptr);
// "MAJOR.MINOR", each 0..255.
bool ParseVersion(std::string_view text, uint8_t& major, uint8_t& minor);

}  // namespace zelvo::sim
