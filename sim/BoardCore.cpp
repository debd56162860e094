#include "sim/BoardCore.h"

#include <algorithm>
#include <cmath>

#include "link/Frame.h"
#include "sim/FirmwareImage.h"

namespace zelvo::sim {

namespace {

using link::FrameType;

using namespace link::command;

bool Chance(std::mt19937& random, double p) {
  if (p <= 0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p;
}

bool Restarting(const BoardCore& board, int64_t nowUs) {
  return nowUs < board.silentUntilUs;
}

// Queues a frame behind those already waiting, so a late reply never overtakes an earlier one.
void Send(BoardCore& board, std::vector<uint8_t> frame, int64_t nowUs) {
  if (board.mute) return;
  if (Chance(board.corruptRandom, board.options.faults.corrupt)) {
    const auto at =
        std::uniform_int_distribution<std::size_t>(0, frame.size() - 1)(board.corruptRandom);
    frame[at] ^= 0xFF;
  }
  int64_t due = nowUs + int64_t{board.options.faults.delayMs} * 1000;
  if (!board.outbox.empty()) due = std::max(due, board.outbox.back().dueUs);
  board.outbox.push_back({due, std::move(frame)});
}

void SendStatus(BoardCore& board, uint8_t replyCode, int64_t nowUs) {
  Send(board, BuildStatusFrame(board, replyCode), nowUs);
  board.counters.statusSent += 1;
  board.lastStatusUs = nowUs;
  board.reportedFill = BufferFill(board.executor);
}

// A Status frame the board sends unasked: with an answer, a refusal or a report of its own.
void Report(BoardCore& board, uint8_t replyCode, int64_t nowUs) {
  if (!board.options.statusWhenAsked) SendStatus(board, replyCode, nowUs);
}

void SendError(BoardCore& board, int32_t code, int64_t nowUs) {
  Send(board, BuildErrorFrame(code), nowUs);
  board.counters.lastError = code;
}

void SendAck(BoardCore& board, int64_t nowUs) {
  Send(board, link::BuildFrame(FrameType::Ack, 0), nowUs);
}

// Everything a restart forgets: motion, buffer, positions, the receiver, the last sequence.
void BeginRestart(BoardCore& board, int64_t nowUs, bool toBootloader, uint8_t major,
                  uint8_t minor) {
  ResetExecutor(board.executor);
  ResetReceiver(board.receiver);
  board.bootloader = toBootloader;
  board.firmwareMajor = major;
  board.firmwareMinor = minor;
  board.lastSequence = -1;
  board.parameters.clear();
  board.image.clear();
  board.imageOpen = false;
  board.wasExecuting = false;
  board.haltReported = false;
  board.restart = {};
  board.silentUntilUs = nowUs + int64_t{board.options.restartMs} * 1000;
  board.reportedFill = -1;  // back up, the board tells its fresh state (positions 0) at once
  board.counters.restarts += 1;
}

void RestartSameProgram(BoardCore& board, int64_t nowUs) {
  BeginRestart(board, nowUs, board.bootloader, board.firmwareMajor, board.firmwareMinor);
}

// The parameter block: items 11 (two int32), 5 and 9 (one int32 per axis), 10 (one byte per
// axis). False on an item code the board does not know or an item cut short.
bool ParameterBlockValid(std::span<const uint8_t> block, int axes) {
  std::size_t at = 0;
  while (at < block.size()) {
    std::size_t size = 0;
    switch (block[at]) {
      case 11:
        size = 8;
        break;
      case 5:
      case 9:
        size = 4 * static_cast<std::size_t>(axes);
        break;
      case 10:
        size = static_cast<std::size_t>(axes);
        break;
      default:
        return false;
    }
    if (at + 1 + size > block.size()) return false;
    at += 1 + size;
  }
  return true;
}

void TakeParameters(BoardCore& board, std::span<const uint8_t> block, int64_t nowUs) {
  if (!ParameterBlockValid(block, board.options.axes)) {
    SendError(board, link::kUnknownCommand, nowUs);
    return;
  }
  board.parameters.assign(block.begin(), block.end());
  Report(board, 0, nowUs);
}

void SetPositions(BoardCore& board, std::span<const uint8_t> values, int64_t nowUs) {
  const auto axes = static_cast<std::size_t>(board.options.axes);
  if (values.size() < 4 * axes) {
    SendError(board, link::kBadSize, nowUs);
    return;
  }
  for (std::size_t i = 0; i < axes; ++i)
    board.executor.positions[i] = link::ReadI32(values.data() + 4 * i);
  RecordPositions(board.executor, board.options.axes);
  Report(board, 0, nowUs);
}

// A command that wants an acknowledgement: refused (the host sends it again) or done and acked.
template <typename Action>
void Acknowledged(BoardCore& board, int64_t nowUs, Action action) {
  if (Chance(board.rejectRandom, board.options.faults.reject)) {
    Report(board, 2, nowUs);
    return;
  }
  action();
  SendAck(board, nowUs);
  Report(board, 0, nowUs);
}

void FirmwareCommand(BoardCore& board, std::span<const uint8_t> payload, int64_t nowUs) {
  const auto args = payload.subspan(1);
  switch (payload[0]) {
    case kBlank:
      Report(board, 0, nowUs);
      break;
    case kConnectionSetup:
      TakeParameters(board, args, nowUs);
      break;
    case kParameters:
      TakeParameters(board, payload, nowUs);
      break;
    case kStart:
      Acknowledged(board, nowUs, [&] { StartExecution(board.executor); });
      break;
    case kStop:
      Acknowledged(board, nowUs, [&] { StopExecution(board.executor); });
      break;
    case kSetPositions:
      SetPositions(board, args, nowUs);
      break;
    case kEnterUpdateMode:
      if (board.options.entersBootloader)
        BeginRestart(board, nowUs, true, board.options.type, 0);
      else
        RestartSameProgram(board, nowUs);  // a bootloader that does not hold
      break;
    default:
      SendError(board, link::kUnknownCommand, nowUs);
      break;
  }
}

// Finish: a good image is written ("flash erase started", then "restart") and the board comes
// back in the new firmware; a bad one is refused and the bootloader waits for another.
void FinishUpdate(BoardCore& board, int64_t nowUs) {
  const FirmwareImageInfo info = CheckFirmwareImage(board.image, board.options.type);
  board.imageOpen = false;
  if (!info.valid) {
    board.image.clear();
    SendError(board, link::kFlashWriteError, nowUs);
    return;
  }
  SendError(board, link::kFlashEraseStarted, nowUs);
  board.restart = {true, nowUs + kFlashWriteUs, false, info.versionMajor, info.versionMinor};
  board.busyUntilUs = board.restart.atUs;
}

void BootloaderCommand(BoardCore& board, std::span<const uint8_t> payload, int64_t nowUs) {
  switch (payload[0]) {
    case kStart:
      board.image.clear();
      board.imageOpen = true;
      board.lastSequence = -1;
      break;
    case kFinishUpdate:
      FinishUpdate(board, nowUs);
      break;
    case kEnterUpdateMode:
      RestartSameProgram(board, nowUs);
      break;
    case kStop:
      SendAck(board, nowUs);
      break;
    case kBlank:
    case kConnectionSetup:
    case kParameters:
    case kSetPositions:
      break;  // the bootloader has no use for them
    default:
      SendError(board, link::kUnknownCommand, nowUs);
      break;
  }
}

void OnCommand(BoardCore& board, std::span<const uint8_t> payload, int64_t nowUs) {
  if (payload.empty()) {
    SendError(board, link::kBadSize, nowUs);
    return;
  }
  if (board.bootloader)
    BootloaderCommand(board, payload, nowUs);
  else
    FirmwareCommand(board, payload, nowUs);
}

// Stores the payload where the present program keeps stream data; false when it cannot.
bool StoreStreamData(BoardCore& board, std::span<const uint8_t> payload) {
  if (board.bootloader) {
    if (!board.imageOpen || board.image.size() + payload.size() > kMaxImageBytes) return false;
    board.image.insert(board.image.end(), payload.begin(), payload.end());
    return true;
  }
  if (!AppendStream(board.executor, payload)) return false;
  if (board.options.recordStream)
    board.receivedStream.insert(board.receivedStream.end(), payload.begin(), payload.end());
  return true;
}

// Stream data taken: a Status frame acknowledges it, or a bare Ack on a board that answers so.
void AcknowledgeStream(BoardCore& board, int64_t nowUs) {
  if (board.options.statusWhenAsked || board.bareAcks)
    SendAck(board, nowUs);
  else
    SendStatus(board, 1, nowUs);
}

void OnStreamData(BoardCore& board, uint8_t sequence, std::span<const uint8_t> payload,
                  int64_t nowUs) {
  // The host repeats a frame whose acknowledgement it missed: acknowledge it again, once only
  // in the buffer.
  if (board.lastSequence == sequence) {
    board.counters.framesDuplicated += 1;
    AcknowledgeStream(board, nowUs);
    return;
  }
  if (Chance(board.rejectRandom, board.options.faults.reject) || !StoreStreamData(board, payload)) {
    board.counters.framesRejected += 1;
    Report(board, 2, nowUs);
    return;
  }
  board.lastSequence = sequence;
  AcknowledgeStream(board, nowUs);
}

void Dispatch(BoardCore& board, const std::vector<uint8_t>& frame, int64_t nowUs) {
  const std::span<const uint8_t> payload(frame.data() + link::kHeaderSize,
                                         frame.size() - link::kHeaderSize);
  switch (static_cast<FrameType>(frame[link::frame::type])) {
    case FrameType::Handshake:
      // A new connection starts its sequence numbers afresh.
      board.lastSequence = -1;
      SendAck(board, nowUs);
      break;
    case FrameType::InfoRequest:
      Send(board, BuildInfoFrame(board), nowUs);
      break;
    case FrameType::StatusRequest:
      SendStatus(board, 0, nowUs);
      break;
    case FrameType::StreamData:
      OnStreamData(board, frame[link::frame::sequence], payload, nowUs);
      break;
    case FrameType::Command:
      OnCommand(board, payload, nowUs);
      break;
    default:
      SendError(board, link::kUnknownCommand, nowUs);
      break;
  }
}

// The count faults fire after the frame that reaches their count has been answered.
void CountFaults(BoardCore& board, uint64_t frames, int64_t nowUs) {
  const Faults& faults = board.options.faults;
  if (faults.silentAfter > 0 && frames >= static_cast<uint64_t>(faults.silentAfter))
    board.mute = true;
  if (faults.bareAckAfter > 0 && frames >= static_cast<uint64_t>(faults.bareAckAfter))
    board.bareAcks = true;
  if (faults.resetAfter > 0 && !board.resetDone &&
      frames >= static_cast<uint64_t>(faults.resetAfter)) {
    board.resetDone = true;
    SendError(board, link::kRestart, nowUs);  // as the firmware does when it restarts itself
    RestartSameProgram(board, nowUs);
  }
  if (faults.unplugAfter > 0 && !board.unplugDone &&
      frames >= static_cast<uint64_t>(faults.unplugAfter)) {
    board.unplugDone = true;
    board.unplugPending = true;
  }
}

void OnFrame(BoardCore& board, const std::vector<uint8_t>& frame, int64_t nowUs) {
  const uint64_t frames = ++board.counters.framesReceived;
  if (board.mute) return;
  if (Chance(board.dropRandom, board.options.faults.drop)) {
    board.counters.framesDropped += 1;
  } else {
    Dispatch(board, frame, nowUs);
    if (board.options.faults.delayMs > 0)
      board.busyUntilUs =
          std::max(board.busyUntilUs, nowUs + int64_t{board.options.faults.delayMs} * 1000);
  }
  CountFaults(board, frames, nowUs);
}

void TakeFrames(BoardCore& board, int64_t nowUs) {
  std::vector<uint8_t> frame;
  int32_t code = 0;
  while (!Restarting(board, nowUs) && nowUs >= board.busyUntilUs && !board.unplugPending) {
    const Take take = TakeFrame(board.receiver, nowUs / 1000, frame, code);
    if (take == Take::Nothing) return;
    if (take == Take::Error) {
      board.counters.framesBad += 1;
      SendError(board, code, nowUs);
    } else {
      OnFrame(board, frame, nowUs);
    }
  }
}

void ReadInput(BoardCore& board, int64_t nowUs) {
  uint8_t bytes[4096];
  std::size_t room = sizeof bytes;
  if (board.options.lineRate) room = std::min(room, static_cast<std::size_t>(board.rxAllowance));
  if (room == 0) return;
  const long n = board.pty.Read(bytes, room);
  if (n <= 0) return;
  board.rxAllowance -= static_cast<double>(n);
  // A board that is restarting has its receiver off: the bytes are lost.
  if (!Restarting(board, nowUs))
    ReceiveBytes(board.receiver, std::span(bytes, static_cast<std::size_t>(n)), nowUs / 1000);
}

void WriteOutput(BoardCore& board, int64_t nowUs) {
  while (!board.outbox.empty() && board.outbox.front().dueUs <= nowUs) {
    const auto& bytes = board.outbox.front().bytes;
    board.tx.insert(board.tx.end(), bytes.begin(), bytes.end());
    board.outbox.pop_front();
  }
  if (board.tx.empty()) return;
  std::size_t room = board.tx.size();
  if (board.options.lineRate) room = std::min(room, static_cast<std::size_t>(board.txAllowance));
  if (room == 0) return;
  const long n = board.pty.Write(board.tx.data(), room);
  if (n <= 0) return;
  board.txAllowance -= static_cast<double>(n);
  board.tx.erase(board.tx.begin(), board.tx.begin() + n);
}

// Refills the line-rate allowances; a short burst is allowed so a pass may lag a little.
void RefillLine(BoardCore& board, int64_t elapsedUs) {
  constexpr double burst = 64;
  const double bytes = static_cast<double>(elapsedUs) * kLineBytesPerSecond / 1e6;
  board.rxAllowance = std::min(burst, board.rxAllowance + bytes);
  board.txAllowance = std::min(burst, board.txAllowance + bytes);
}

void AdvanceMotion(BoardCore& board, int64_t elapsedUs, int64_t nowUs) {
  AdvanceExecution(board.executor, static_cast<double>(elapsedUs) / 1e6 * board.options.timeScale);
  if (board.executor.halted == HaltReason::UnknownOpcode && !board.haltReported) {
    board.haltReported = true;
    SendError(board, link::kUnknownCommand, nowUs);
  }
  if (board.executor.halted == HaltReason::None) board.haltReported = false;
}

// Own Status frames: every period while executing, and one when execution has ended, so the
// host sees the empty buffer without asking. A stream without motion can start and end
// between two passes, so an idle board also reports once its fill differs from the last
// one it told the host. A board that reports only when asked sends none.
void ReportProgress(BoardCore& board, int64_t nowUs) {
  if (board.options.statusWhenAsked) return;
  const bool executing = IsExecuting(board.executor);
  if (executing && nowUs - board.lastStatusUs >= kStatusPeriodUs) SendStatus(board, 0, nowUs);
  const bool fillUnreported = !executing && BufferFill(board.executor) != board.reportedFill;
  if (!executing && (board.wasExecuting || fillUnreported)) SendStatus(board, 0, nowUs);
  board.wasExecuting = executing;
}

// Nobody has the line open: what was on its way is lost, as on a cable pulled out. The
// kernel's input queue is left alone, so a host that opens the line this moment loses nothing.
void HostGone(BoardCore& board) {
  ResetReceiver(board.receiver);
  board.outbox.clear();
  board.tx.clear();
}

// Unplug once everything answered so far has gone out; come back later on a fresh pair.
void HandlePlug(BoardCore& board, int64_t nowUs) {
  if (board.unplugPending && board.outbox.empty() && board.tx.empty()) {
    board.unplugPending = false;
    board.pty.Unplug();
    board.plugged = false;
    board.replugAtUs = nowUs + int64_t{board.options.faults.unplugForMs} * 1000;
  }
  if (!board.plugged && nowUs >= board.replugAtUs && board.pty.Replug()) {
    board.plugged = true;
    ResetReceiver(board.receiver);
    board.outbox.clear();
    board.tx.clear();
  }
}

void PutU32(std::vector<uint8_t>& frame, int at, int32_t value) {
  link::WriteU32(frame.data() + at, static_cast<uint32_t>(value));
}

}  // namespace

std::vector<uint8_t> BuildStatusFrame(const BoardCore& board, uint8_t replyCode) {
  const Executor& ex = board.executor;
  std::vector<uint8_t> frame(link::status::size);
  frame[link::frame::type] = static_cast<uint8_t>(FrameType::Status);
  frame[link::status::replyCode] = replyCode;
  frame[link::status::diagA] =
      static_cast<uint8_t>((ex.running ? 1 : 0) | (IsExecuting(ex) ? 2 : 0));
  frame[link::status::diagB] = board.bootloader ? 1 : 0;
  PutU32(frame, link::status::programLine, ex.programLine);
  PutU32(frame, link::status::inputLines, InputLines(ex));
  PutU32(frame, link::status::bufferFill, BufferFill(ex));
  PutU32(frame, link::status::diagC, static_cast<int32_t>(std::lround(ex.speed)));
  PutU32(frame, link::status::diagD, static_cast<int32_t>(ex.segment.ticks - ex.segment.ticksDone));
  for (int i = 0; i < kMaxAxes; ++i)
    PutU32(frame, link::status::axisPosition + 4 * i, ex.positions[static_cast<std::size_t>(i)]);
  link::SealFrame(frame.data(), frame.size());
  return frame;
}

std::vector<uint8_t> BuildInfoFrame(const BoardCore& board) {
  const BoardOptions& o = board.options;
  std::vector<uint8_t> frame(static_cast<std::size_t>(link::info::axisLimit + 4 * o.axes));
  frame[link::frame::type] = static_cast<uint8_t>(FrameType::Info);
  frame[link::info::controllerType] = board.bootloader ? 0 : o.type;
  frame[link::info::firmwareMajor] = board.bootloader ? o.type : board.firmwareMajor;
  frame[link::info::firmwareMinor] = board.bootloader ? 0 : board.firmwareMinor;
  frame[link::info::axisCount] = static_cast<uint8_t>(o.axes);
  frame[link::info::outputCount] = o.outputCount;
  frame[link::info::inputCount] = o.inputCount;
  frame[link::info::portCount] = o.portCount;
  frame[link::info::moduleCount] = o.moduleCount;
  PutU32(frame, link::info::bufferSize, o.bufferSize);
  PutU32(frame, link::info::clockFrequency, o.clockHz);
  for (int i = 0; i < o.axes; ++i)
    PutU32(frame, link::info::axisLimit + 4 * i, o.axisLimit[static_cast<std::size_t>(i)]);
  link::SealFrame(frame.data(), frame.size());
  return frame;
}

std::vector<uint8_t> BuildErrorFrame(int32_t code) {
  std::vector<uint8_t> frame(link::error::size);
  frame[link::frame::type] = static_cast<uint8_t>(FrameType::Error);
  PutU32(frame, link::error::errorCode, code);
  link::SealFrame(frame.data(), frame.size());
  return frame;
}

void InitBoard(BoardCore& board, int64_t nowUs) {
  board.options.axes = std::clamp(board.options.axes, 1, kMaxAxes);
  board.executor.capacity = std::max<int32_t>(board.options.bufferSize, 1);
  board.executor.switches = board.options.switches;
  board.executor.recordExecuted = board.options.recordStream;
  board.executor.keepRecord = board.recordFile.IsOpen();
  board.dropRandom.seed(board.options.seed);
  board.corruptRandom.seed(board.options.seed + 1);
  board.rejectRandom.seed(board.options.seed + 2);
  board.firmwareMajor = board.options.versionMajor;
  board.firmwareMinor = board.options.versionMinor;
  board.lastPassUs = nowUs;
  board.lastStatusUs = nowUs;
}

void RunPass(BoardCore& board, int64_t nowUs, int readable) {
  const int64_t elapsedUs = std::max<int64_t>(0, nowUs - board.lastPassUs);
  board.lastPassUs = nowUs;
  RefillLine(board, elapsedUs);
  HandlePlug(board, nowUs);
  if (board.restart.active && nowUs >= board.restart.atUs) {
    const PendingRestart next = board.restart;
    SendError(board, link::kRestart, nowUs);
    BeginRestart(board, nowUs, next.toBootloader, next.major, next.minor);
  }
  if (board.plugged && readable < 0) HostGone(board);
  if (board.plugged && readable > 0) ReadInput(board, nowUs);
  if (board.plugged) TakeFrames(board, nowUs);
  AdvanceMotion(board, elapsedUs, nowUs);
  // A board about to be unplugged sends no more reports of its own: with a delay fault they
  // would keep the outbox from ever running empty, and the unplug from ever happening.
  if (!Restarting(board, nowUs) && board.plugged && !board.unplugPending)
    ReportProgress(board, nowUs);
  if (board.plugged && readable >= 0) WriteOutput(board, nowUs);
  board.recordFile.Write(board.executor.record);
}

bool NeedsShortPasses(const BoardCore& board) {
  return IsExecuting(board.executor) || !board.outbox.empty() || !board.tx.empty() ||
         !board.receiver.pending.empty() || board.restart.active || board.unplugPending;
}

BoardView MakeView(const BoardCore& board, int64_t nowUs) {
  const Executor& ex = board.executor;
  BoardView view = board.counters;
  view.positions = ex.positions;
  view.programLine = ex.programLine;
  view.bufferFill = BufferFill(ex);
  view.underruns = ex.underruns;
  view.running = ex.running;
  view.executing = IsExecuting(ex);
  view.inputLines = InputLines(ex);
  view.lastExecutionSeconds = ex.elapsed;
  view.bootloader = board.bootloader;
  view.silent = board.mute || !board.plugged || Restarting(board, nowUs);
  view.plugged = board.plugged;
  view.firmwareMajor = board.firmwareMajor;
  view.firmwareMinor = board.firmwareMinor;
  view.parameters = board.parameters;
  view.image = board.image;
  return view;
}

}  // namespace zelvo::sim
