// NC_Init, close, the Timeout thread, the bare request frames and the program exit.
#include <chrono>
#include <system_error>

#include "base/Clock.h"
#include "link/ControllerLink.h"

namespace zelvo::link {
namespace {

// Empties a semaphore without waiting.
void Drain(std::counting_semaphore<>& sem) {
  while (sem.try_acquire()) {
  }
}

bool AnyLinkThread(const ControllerLink& link) {
  return link.receiveThread.joinable() || link.timeoutThread.joinable() ||
         link.senderThread.joinable();
}

// Starts one link thread; false (and the message in linkLog) when the system refused.
template <typename Procedure>
bool StartThread(ControllerLink& link, std::thread& thread, std::atomic<bool>& running,
                 Procedure procedure, const char* failure) {
  running = true;
  try {
    thread = std::thread(procedure, std::ref(link));
    return true;
  } catch (const std::system_error&) {
    running = false;
    SetLinkLog(link, failure);
    return false;
  }
}

// Sleeps up to `ms`, in short steps, while no stop is asked; false when one was.
bool SleepUnlessStopped(ControllerLink& link, int ms) {
  const int64_t end = base::TickMs() + ms;
  while (link.stopRequest.load() == kRun) {
    const int64_t left = end - base::TickMs();
    if (left <= 0) return true;
    base::SleepMs(std::min<int64_t>(left, 10));
  }
  return false;
}

// Leaves stopRequest at kRun unless the program is ending; false then.
bool ClearStopRequest(ControllerLink& link) {
  int32_t value = link.stopRequest.load();
  while (value < kProgramEnding)
    if (link.stopRequest.compare_exchange_weak(value, kRun)) return true;
  return false;
}

bool OpenPort(ControllerLink& link) {
  switch (link.portHandle.Open(PortName(link))) {
    case platform::OpenResult::Ok:
      return true;
    case platform::OpenResult::NotOpened:
      SetLinkLog(link, "|NC_Init -> Порт не открывается");
      break;
    case platform::OpenResult::NotSerial:
      SetLinkLog(link, "|NC_Init -> " + PortName(link) + " не является последовательным портом");
      break;
    case platform::OpenResult::NotConfigured:
      SetLinkLog(link, "|NC_Init -> Ошибка повторного открытия");
      break;
  }
  return false;
}

bool StartLinkThreads(ControllerLink& link) {
  return StartThread(link, link.timeoutThread, link.timeoutRunning, Timeout,
                     "|NC_Init -> Поток Timeout не открывается") &&
         StartThread(link, link.receiveThread, link.receiveRunning, NC_Receive,
                     "|NC_Init -> Поток NC_Receive не открывается") &&
         StartThread(link, link.senderThread, link.senderRunning, NC_Do,
                     "|NC_Init -> Поток NC_Do не открывается");
}

// The handshake is the sender's own business; here we only wait for its outcome, 2 s.
bool WaitForHandshake(ControllerLink& link) {
  for (int i = 0; i < 20 && link.connected.load() == 0; ++i)
    if (!SleepUnlessStopped(link, 100)) break;
  return link.connected.load() == 1;
}

// Waits about 1.5 s for `count` to move past `before`, asking again after 0.7 s.
bool WaitForAnswer(ControllerLink& link, const std::atomic<int32_t>& count, int32_t before,
                   FrameType request) {
  for (int countdown = 15; count.load() == before && countdown > 0;) {
    if (--countdown == 7) QueueBareFrame(link, request, false);
    if (!SleepUnlessStopped(link, 100)) break;
  }
  return count.load() != before;
}

// Step 10 onwards of NC_Init: ask for information and status, and wait for both.
bool Identify(ControllerLink& link) {
  const int32_t infoBefore = link.infoCount.load();
  const int32_t statusBefore = link.statusCount.load();
  QueueBareFrame(link, FrameType::InfoRequest, false);
  QueueBareFrame(link, FrameType::StatusRequest, false);
  SendBlank(link);
  if (!WaitForAnswer(link, link.infoCount, infoBefore, FrameType::InfoRequest)) {
    NC_Close(link);
    AppendLinkLog(link, "|NC_Init -> Не дождались пакета с инфой о контроллере (нет ответа)");
    return false;
  }
  if (!WaitForAnswer(link, link.statusCount, statusBefore, FrameType::StatusRequest)) {
    NC_Close(link);
    AppendLinkLog(link, "|NC_Init -> Не дождались пакета с позицией от контроллера (нет ответа)");
    return false;
  }
  return true;
}

void JoinLinkThreads(ControllerLink& link) {
  for (std::thread* t : {&link.senderThread, &link.receiveThread, &link.timeoutThread})
    if (t->joinable()) t->join();
}

}  // namespace

int NC_Init(ControllerLink& link) {
  std::lock_guard lifecycle(link.lifecycleMutex);
  if (link.connected.load() == 1 || link.portHandle.IsOpen() || AnyLinkThread(link)) NC_Close(link);
  link.pauseMonitor = kMonitorRuns;
  link.wasConnected = 0;
  link.infoCount = 0;
  link.statusCount = 0;
  SetLinkLog(link, "");
  if (!OpenPort(link)) return 0;
  // The semaphores live as long as the record; a fresh link starts them empty.
  Drain(link.semBuf);
  Drain(link.semStartTimeout);
  Drain(link.semTimeout);
  link.streamSequence = 0;
  if (!ClearStopRequest(link)) {
    AppendLinkLog(link, "|NC_Init -> Завершение программы");
    link.portHandle.Close();
    return 0;
  }
  if (!StartLinkThreads(link)) {
    NC_Close(link);
    return 0;
  }
  if (!WaitForHandshake(link)) {
    NC_Close(link);
    AppendLinkLog(link, "|NC_Init -> Не дождались соединения (нет ответа)");
    return 0;
  }
  return Identify(link) ? 1 : 0;
}

void NC_Close(ControllerLink& link) {
  std::lock_guard lifecycle(link.lifecycleMutex);
  if (!AnyLinkThread(link) && !link.portHandle.IsOpen() && link.stopRequest.load() > kRun) return;
  int32_t expected = kRun;
  link.stopRequest.compare_exchange_strong(expected, kCloseLink);  // an ending program keeps 2
  link.semStartTimeout.release();
  link.semBuf.release();
  link.portHandle.Interrupt();
  // Every wait of the three threads is bounded (at most about 2 s), so joining ends.
  JoinLinkThreads(link);
  link.portHandle.Close();
  link.connected = 0;
  link.wasConnected = 0;
  std::lock_guard queue(link.queueMutex);
  if (link.streaming.load() == 1 || link.streamQueue.Count() > 0) link.streamCut = 1;
  link.streamQueue.Clear();
}

void Timeout(ControllerLink& link) {
  while (link.stopRequest.load() == kRun) {
    if (!link.semStartTimeout.try_acquire_for(std::chrono::milliseconds(1000))) continue;
    if (link.stopRequest.load() != kRun) break;
    const uint32_t number = link.countdownNumber.load();
    const int32_t step = link.timeoutMs.load() / 10;
    link.timeoutExpired = 0;
    // A countdown nobody waits for any more (a later one was asked) ends at once.
    for (int i = 0;
         i < 10 && link.stopRequest.load() == kRun && link.countdownNumber.load() == number; ++i)
      base::SleepMs(step);
    if (link.countdownNumber.load() != number) continue;
    link.expiredCountdown = number;
    link.timeoutExpired = 1;
    link.semTimeout.release();
  }
  link.timeoutRunning = false;
}

void QueueBareFrame(ControllerLink& link, FrameType type, bool wantsAck) {
  for (int sleeps = 0; link.connected.load() == 1; ++sleeps) {
    {
      std::lock_guard slot(link.commandMutex);
      if (link.commandState.load() != kSlotQueued) {
        link.commandFrame[frame::type] = static_cast<uint8_t>(type);
        WriteU16(link.commandFrame.data() + frame::length, kHeaderSize);
        link.commandWantsAck = wantsAck ? 1 : 0;
        link.commandFrameLength = kHeaderSize;
        link.commandState = kSlotQueued;
        link.semBuf.release();
        return;
      }
    }
    // A slot that stays busy for 2.5 s, or a sender that is gone, means the link is dead; but
    // not while the sender repeats a stream frame (its tries take up to about 22 s), which
    // holds the slot back on a live link, unless the slot's own wait limit runs out.
    const bool repeating =
        link.streamRepeating.load() == 1 && sleeps * 100 < link.commandSlotWaitMs;
    if (sleeps > 0 && sleeps % 5 == 0 &&
        (!link.senderRunning.load() || (sleeps >= 25 && !repeating))) {
      link.connected = 0;
      return;
    }
    base::SleepMs(100);
  }
}

int ProgramExit(ControllerLink& link, const std::function<void()>& pumpEvents) {
  link.stopRequest = kProgramEnding;
  const int64_t end = base::TickMs() + 4000;
  while (link.monitorRunning.load() && base::TickMs() < end) {
    if (pumpEvents) pumpEvents();
    base::SleepMs(10);
  }
  // No thread is killed: ThreadCheck's waits are bounded, so it ends soon after.
  if (link.monitorThread.joinable()) link.monitorThread.join();
  link.stopRequest = kRun;
  NC_Close(link);
  return 1;
}

}  // namespace zelvo::link
