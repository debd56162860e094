// The single record of the controller link and the operations on it: connection (NC_Init,
// close, the Timeout thread), receiver (NC_Receive), sender (NC_Do), the command slot and
// its commands, and the decoded copies of the board's last Status and Info frames.
// Five threads meet here, so every flag two of them share is an atomic, the hand-overs are
// counting semaphores, and the Status and Info frames are copied in and out whole under a
// short lock. Every wait is bounded: closing joins the threads, none is ever killed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <semaphore>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/MessageLog.h"
#include "config/Settings.h"
#include "gcode/ByteQueue.h"
#include "gcode/StreamIndex.h"
#include "link/Frame.h"
#include "link/FrameAssembler.h"
#include "platform/SerialPort.h"

namespace zelvo::link {

constexpr int kFrameAreaSize = 2001;
constexpr int kStatusAreaSize = 164;
constexpr int kInfoAreaSize = 156;
constexpr int kErrorAreaSize = 12;

// commandState values.
enum : uint8_t { kSlotFree = 0, kSlotQueued = 1, kSlotSent = 2, kSlotFailed = 3 };
// stopRequest values.
enum : int32_t { kRun = 0, kCloseLink = 1, kProgramEnding = 2 };
// pauseMonitor values.
enum : int32_t { kMonitorRuns = 0, kMonitorPauseAsked = 1, kMonitorPaused = 2 };

struct ControllerLink : config::LinkPort {
  ControllerLink(config::Settings* settings, base::MessageLog* log);
  ~ControllerLink() override;  // ends every thread (program exit) if they still run
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  std::atomic<int32_t> openPortNumber{0};
  // portName: see PortName/SetPortName below (written by the window, read by the link).
  platform::SerialPort portHandle;
  std::atomic<uint8_t> connected{0};
  std::atomic<uint8_t> wasConnected{0};
  std::atomic<uint8_t> ackFlag{0};
  std::atomic<uint8_t> streaming{0};
  std::atomic<uint8_t> timeoutExpired{0};
  std::atomic<uint8_t> commandState{kSlotFree};
  std::atomic<uint8_t> commandWantsAck{0};
  std::atomic<uint8_t> senderWaiting{0};  // 1 asleep on SEM_BUF, 2 woken because the buffer drained
  std::atomic<int32_t> fillFifths{0};
  std::thread receiveThread, timeoutThread, senderThread, monitorThread;
  std::atomic<int32_t> pauseMonitor{kMonitorRuns};
  std::atomic<int32_t> stopRequest{kRun};
  std::array<uint8_t, kFrameAreaSize> readBuffer{};
  FrameAssembler assembly;
  std::array<uint8_t, kFrameAreaSize> streamFrame{};
  std::array<uint8_t, kFrameAreaSize> commandFrame{};
  std::atomic<int32_t> commandFrameLength{0};
  int32_t streamFrameLength = 0;
  uint8_t streamSequence = 0;
  // Filled by one caller while nothing streams (the monitor paused), then handed over by
  // streaming = 1 and a SEM_BUF signal; the link's own takes and clears hold queueMutex.
  // While a job streams, the job control may replace the part not yet taken (a new tail
  // after a feed override change), under queueMutex and only at a segment boundary.
  gcode::ByteQueue streamQueue;
  // The look-ahead of a job's stream: the index of its segments (under queueMutex; empty for
  // streams that are not paced, such as jogs and firmware images), the stream bytes taken into
  // frames and those the board acknowledged since the stream began (the job journal tells where
  // the board is by these too). Motion more than lookAheadMs of planned time ahead of where
  // the board is stays in the queue, so that a change of the feed override is soon felt;
  // minAheadMs keeps the board supplied.
  gcode::StreamIndex streamIndex;
  std::atomic<int64_t> streamTaken{0};
  std::atomic<int64_t> streamAcked{0};
  std::atomic<int32_t> lookAheadMs{2000};
  std::atomic<int32_t> minAheadMs{1000};
  // The sender's own memory of when it last saw a Status frame while held by the look-ahead.
  uint32_t heldStatusSeen = 0;
  int64_t heldStatusMs = 0;
  std::counting_semaphore<> semBuf{0};           // SEM_BUF
  std::counting_semaphore<> semStartTimeout{0};  // SEM_StartTimeout
  std::counting_semaphore<> semTimeout{0};       // SEM_Timeout
  std::atomic<int32_t> timeoutMs{0};
  // linkLog: see LinkLog/AppendLinkLog below.
  std::array<uint8_t, kErrorAreaSize> lastError{};  // receiver thread only
  std::array<uint8_t, kInfoAreaSize> info{};        // under frameMutex
  std::atomic<int32_t> infoCount{0};
  std::array<uint8_t, kStatusAreaSize> statusWork{};      // receiver thread only
  std::array<uint8_t, kStatusAreaSize> statusSnapshot{};  // under frameMutex
  std::atomic<int32_t> statusCount{0};

  // ---- beyond the classic record
  config::Settings* settings = nullptr;  // invertDirection, maxSpeed, controllerSpeedFactor
  base::MessageLog* log = nullptr;       // Error frames
  std::string portOverride;              // --port, ZELVO_PORT or the window's choice; beats COM n
  std::atomic<uint8_t> rejectFlag{0};    // a Status replyCode 2 arrived for the frame in flight
  std::atomic<uint8_t> statusAck{0};     // ... and a Status replyCode 1 (ackFlag is set with it)
  // The board has answered a StreamData frame with a Status frame: from then on a bare Ack
  // is not taken for a stream frame, because it is the late answer to a repeated command.
  // Cleared by every handshake and every restart the board reports: another program (a
  // bootloader, a board put in its place) may answer the other way.
  std::atomic<uint8_t> streamAckedByStatus{0};
  // 1 while the sender repeats a stream frame or waits out late answers to a frame it sent
  // more than once: the board waits for the host then, not the other way round.
  std::atomic<uint8_t> streamRepeating{0};
  // A bare Ack carries no buffer fill: the stream bytes the board took with one since its last
  // Status frame count as still buffered, so pacing never trusts an old fill. When that guess
  // alone holds the stream back, the sender asks for a Status (statusAsked until one came).
  std::atomic<int32_t> reportedFill{0};  // bufferFill of the last Status frame, bytes
  std::atomic<int32_t> unreportedBytes{0};
  std::atomic<uint8_t> statusAsked{0};
  // Totals since the record was made; unlike statusCount they survive reconnections.
  std::atomic<uint32_t> statusFrames{0};    // Status frames
  std::atomic<uint32_t> restartReports{0};  // Error frames that report a restart
  // A transfer ended with bytes unsent (given up, or the link closed while streaming): the
  // board may be inside a command that would take the next stream's first bytes as its own.
  std::atomic<uint8_t> streamCut{0};
  // Each countdown carries the number of the wait that asked for it, so the end of an
  // earlier countdown never cuts a later wait short.
  std::atomic<uint32_t> countdownNumber{0};
  std::atomic<uint32_t> expiredCountdown{0};
  std::atomic<bool> receiveRunning{false}, timeoutRunning{false}, senderRunning{false},
      monitorRunning{false};
  // How long a frame may wait for a free command slot while the sender is busy elsewhere
  // (one StreamData frame's retries take up to about 22 s).
  int32_t commandSlotWaitMs = 30000;
  mutable std::mutex frameMutex;        // statusSnapshot, info
  mutable std::mutex textMutex;         // portName, linkLog
  std::mutex commandMutex;              // test-and-claim of the command slot
  std::mutex queueMutex;                // the link's own takes from and clears of streamQueue
  std::recursive_mutex lifecycleMutex;  // NC_Init and close never overlap
  std::string portName;                 // under textMutex
  std::string linkLog;                  // under textMutex

  // config::LinkPort, for ApplySettings.
  int32_t OpenPortNumber() const override { return openPortNumber.load(); }
  void SetPort(int32_t number, const std::string& name) override;
  void ClosePort() override;
};

// ---- decoded copies for readers on any thread

struct StatusFrame {
  uint8_t replyCode = 0;
  uint8_t diagA = 0;
  uint8_t diagB = 0;
  int32_t programLine = 0;
  int32_t inputLines = 0;  // 0 = a limit switch is engaged
  int32_t bufferFill = 0;  // bytes in the board's command buffer
  int32_t diagC = 0;
  int32_t diagD = 0;
  std::array<int32_t, 8> axisPosition{};  // steps, host sense (inverted channels corrected)
};

struct InfoFrame {
  uint8_t controllerType = 0;  // 1 = the base board; 0 = bootloader, firmwareMajor holds the type
  uint8_t firmwareMajor = 0;
  uint8_t firmwareMinor = 0;
  uint8_t axisCount = 0;
  uint8_t outputCount = 0;
  uint8_t inputCount = 0;
  uint8_t portCount = 0;
  uint8_t moduleCount = 0;
  int32_t bufferSize = 0;  // bytes
  int32_t clockFrequency = 0;
  std::vector<int32_t> axisLimit;  // axisCount values
};

StatusFrame DecodeStatus(std::span<const uint8_t> area);
InfoFrame DecodeInfo(std::span<const uint8_t> area);
// A consistent copy of the last corrected Status frame / the last Info frame.
StatusFrame ReadStatus(const ControllerLink& link);
InfoFrame ReadInfo(const ControllerLink& link);
// axisCount of the last Info frame, at most 8.
int AxisCount(const ControllerLink& link);

std::string PortName(const ControllerLink& link);
void SetPortName(ControllerLink& link, const std::string& name);
std::string LinkLog(const ControllerLink& link);
void AppendLinkLog(ControllerLink& link, const std::string& text);
void SetLinkLog(ControllerLink& link, const std::string& text);

// ---- connection (thread procedures take the link and return when stopRequest > 0)

// Opens the port, starts the link's threads and waits for handshake, Info and Status.
// 1 = connected and identified; 0 = failed, with the reason in linkLog.
int NC_Init(ControllerLink& link);
// Stops and joins the three link threads, closes the port, clears the stream queue.
void NC_Close(ControllerLink& link);
void NC_Receive(ControllerLink& link);
void NC_Do(ControllerLink& link);
void Timeout(ControllerLink& link);
// Ends the monitor (within about 4 s, pumping window events meanwhile) and closes the link.
int ProgramExit(ControllerLink& link, const std::function<void()>& pumpEvents = {});

// ---- the command slot

// Puts a header-only InfoRequest (7) or StatusRequest (9) frame into the slot.
void QueueBareFrame(ControllerLink& link, FrameType type, bool wantsAck);
// Puts a Command frame with this payload into the slot; false when it was not queued
// (link down or closing, or the slot stayed busy longer than commandSlotWaitMs).
bool QueueCommand(ControllerLink& link, std::span<const uint8_t> payload, bool wantsAck);

// ---- commands

std::vector<uint8_t> ParameterBlock(const ControllerLink& link);  // items 11, 5, 9, 10
std::vector<uint8_t> SetPositionsPayload(const ControllerLink& link, int channel, int32_t value);
void SendBlank(ControllerLink& link);
void SendConnectionSetup(ControllerLink& link);
void SendStart(ControllerLink& link);
void SendStartUnacknowledged(ControllerLink& link);
void SendFinishUpdate(ControllerLink& link);
void SendSetPosition(ControllerLink& link, int channel, int32_t value);
void SendParameters(ControllerLink& link);
void SendEnterUpdateMode(ControllerLink& link);

// The pause handshake with ThreadCheck. PauseMonitor asks for the pause and runs
// pumpEvents (default: a 10 ms sleep) until the monitor answers, at most about 5 s or at
// once when no monitor runs; true when the monitor is paused.
bool PauseMonitor(ControllerLink& link, const std::function<void()>& pumpEvents = {});
void ResumeMonitor(ControllerLink& link);
// Before a new stream: after a transfer that was cut short, a stop (code 4) makes the board
// drop the command it was left inside; waits until the stop went out, about 1 s at most.
void DropCutStream(ControllerLink& link);
// The stream offset up to which the board has consumed the job's stream: the bytes it
// acknowledged less those still in its buffer (bare Acks since the last Status count as
// buffered). Never before 0.
int64_t BoardStreamOffset(const ControllerLink& link);
// A new stream begins: its index (empty: not paced) and the counts of bytes taken and
// acknowledged start again. The caller holds queueMutex and fills the queue.
void BeginStream(ControllerLink& link, gcode::StreamIndex index);

// Stop: no more stream bytes, pause the monitor, queue code 4 with acknowledgement,
// 50 ms later clear the stream queue, resume the monitor.
void Stop(ControllerLink& link, const std::function<void()>& pumpEvents = {});

}  // namespace zelvo::link
