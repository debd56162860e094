// NC_Receive: assembles the board's frames and publishes Status, Info and Error frames.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "base/Clock.h"
#include "link/ControllerLink.h"

namespace zelvo::link {
namespace {

constexpr int kLargestRead = 2000;

// Copies a frame into a record area: the whole frame, at most the area, the rest zeroed.
template <std::size_t N>
void CopyToArea(std::array<uint8_t, N>& area, const std::vector<uint8_t>& frame) {
  area.fill(0);
  std::memcpy(area.data(), frame.data(), std::min(N, frame.size()));
}

std::string ErrorText(int32_t code) {
  switch (code) {
    case kBadSize:
      return " Битый размер пакета";
    case kBadChecksum:
      return " Чексуммы не совпали";
    case kFrameTimeout:
      return " Таймаут приема пакета";
    case kUnknownCommand:
      return " Нераспознанная комманда";
    case kReadOverflow:
      return " Переполнение буфера чтения";
    case kFlashWriteError:
      return " Ошибка записи во флеш";
    case kFlashEraseStarted:
      return " Начато стирание флеша";
    case kRestart:
      return " Перезагрузка";
    default:
      return " Неизвестная ошибка [ " + std::to_string(code) + " ]";
  }
}

// The board counts inverted channels the other way; the rest of the host sees host sense.
void CorrectInvertedChannels(ControllerLink& link) {
  if (link.settings == nullptr) return;
  for (int i = 0; i < 8; ++i) {
    // The window's thread stores the settings while frames arrive; read it as it is stored.
    auto& invert = link.settings->channels[i].invertDirection;
    if (std::atomic_ref<int32_t>(invert).load(std::memory_order_relaxed) != 1) continue;
    uint8_t* p = link.statusWork.data() + status::axisPosition + 4 * i;
    WriteU32(p, static_cast<uint32_t>(-static_cast<int64_t>(ReadI32(p))));
  }
}

void UpdateFillFifths(ControllerLink& link) {
  int32_t bufferSize = 0;
  {
    std::lock_guard lock(link.frameMutex);
    bufferSize = ReadI32(link.info.data() + info::bufferSize);
  }
  const int64_t fill = ReadI32(link.statusWork.data() + status::bufferFill);
  link.reportedFill = static_cast<int32_t>(fill);
  link.unreportedBytes = 0;
  link.statusAsked = 0;
  if (bufferSize <= 0) return;
  link.fillFifths =
      static_cast<int32_t>(std::clamp<int64_t>(fill * 5 / bufferSize, INT32_MIN, INT32_MAX));
}

void WakeSenderIfDrained(ControllerLink& link) {
  uint8_t waiting = 1;
  if (link.fillFifths.load() < 3 && link.senderWaiting.compare_exchange_strong(waiting, 2))
    link.semBuf.release();
  // Held back by the look-ahead: every report moves the board on, so the sender looks again.
  waiting = 3;
  if (link.senderWaiting.compare_exchange_strong(waiting, 2)) link.semBuf.release();
}

void ActOnStatus(ControllerLink& link, const std::vector<uint8_t>& frame) {
  CopyToArea(link.statusWork, frame);
  CorrectInvertedChannels(link);
  {
    std::lock_guard lock(link.frameMutex);
    link.statusSnapshot = link.statusWork;
  }
  link.statusCount.fetch_add(1);
  link.statusFrames.fetch_add(1);
  UpdateFillFifths(link);
  WakeSenderIfDrained(link);
  switch (frame[status::replyCode]) {
    case 1:
      link.statusAck = 1;
      link.ackFlag = 1;
      link.semTimeout.release();
      break;
    case 2:  // a rejection: the sender resends a waiting Command frame at once
      link.rejectFlag = 1;
      link.semTimeout.release();
      break;
    default:
      break;
  }
}

// A board that restarted has lost its buffer and its place in the stream: the rest of a
// transfer would run with a gap, so it ends here, as when the sender gives a frame up.
void EndTransferOnRestart(ControllerLink& link) {
  if (link.streaming.load() == 0) return;
  link.streaming = 0;
  link.streamCut = 1;
  std::lock_guard queue(link.queueMutex);
  link.streamQueue.Clear();
}

void ActOnError(ControllerLink& link, const std::vector<uint8_t>& frame) {
  CopyToArea(link.lastError, frame);
  const int32_t code = frame.size() >= 12 ? ReadI32(frame.data() + error::errorCode) : 0;
  if (code == kRestart) {
    EndTransferOnRestart(link);
    link.streamAckedByStatus = 0;  // the program that answered so far is gone
    link.restartReports.fetch_add(1);
  }
  if (link.log != nullptr)
    link.log->Add("******* ERROR принят " + std::to_string(frame[frame::type]) + ErrorText(code));
}

void ActOnFrame(ControllerLink& link, const std::vector<uint8_t>& frame) {
  switch (static_cast<FrameType>(frame[frame::type])) {
    case FrameType::Ack:
      link.ackFlag = 1;
      link.semTimeout.release();
      break;
    case FrameType::Status:
      if (frame.size() >= static_cast<std::size_t>(status::size)) ActOnStatus(link, frame);
      break;
    case FrameType::Info: {
      std::lock_guard lock(link.frameMutex);
      CopyToArea(link.info, frame);
    }
      link.infoCount.fetch_add(1);
      break;
    case FrameType::Error:
      ActOnError(link, frame);
      break;
    default:
      break;  // other types are consumed and ignored
  }
}

// Reads what the driver holds, piece by piece, acting on every complete frame after each.
void DrainInput(ControllerLink& link, std::vector<uint8_t>& frame) {
  int waiting = link.portHandle.BytesWaiting();
  while (waiting > 0 && link.stopRequest.load() == kRun) {
    // Sized so the append position never wraps over bytes that were not yet taken.
    const int piece = std::min({waiting, kLargestRead, FreeSpace(link.assembly)});
    const int got = link.portHandle.Read(link.readBuffer.data(), piece);
    if (got <= 0) return;
    AppendBytes(link.assembly, std::span<const uint8_t>(link.readBuffer.data(), got));
    while (TakeFrame(link.assembly, frame)) ActOnFrame(link, frame);
    waiting = link.portHandle.BytesWaiting();
  }
}

}  // namespace

void NC_Receive(ControllerLink& link) {
  link.assembly.fill = 0;
  std::vector<uint8_t> frame;
  frame.reserve(kMaxFrame);
  while (link.stopRequest.load() == kRun) {
    const platform::WaitResult r = link.portHandle.WaitForInput(1000);
    if (link.stopRequest.load() != kRun) break;
    if (r == platform::WaitResult::TimedOut) continue;
    if (r == platform::WaitResult::Failed) {
      // A vanished device keeps reporting its hang-up; the sender's next write notices
      // and drops the link. Until then look again now and then instead of spinning.
      base::SleepMs(50);
      continue;
    }
    DrainInput(link, frame);
  }
  link.receiveRunning = false;
}

}  // namespace zelvo::link
