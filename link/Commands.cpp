// The command slot and the controller commands that go through it.
#include <atomic>
#include <cmath>

#include "base/Clock.h"
#include "link/ControllerLink.h"

namespace zelvo::link {
namespace {

using namespace command;
enum : uint8_t { kItemClock = 11, kItemMaxSpeed = 5, kItemZero32 = 9, kItemZero8 = 10 };

constexpr int kBlankPayload = 400;
constexpr int kPauseLimitMs = 5000;

void AppendI32(std::vector<uint8_t>& out, int32_t v) {
  AppendU32(out, static_cast<uint32_t>(v));
}

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int32_t RoundToInt(double v) {
  return static_cast<int32_t>(std::lround(v));
}

// Fills the free slot and hands it to the sender; the caller holds commandMutex.
void ClaimSlot(ControllerLink& link, std::span<const uint8_t> payload, bool wantsAck) {
  const int length = kHeaderSize + static_cast<int>(payload.size());
  link.commandFrame[frame::sequence] = 0;
  link.commandFrame[frame::type] = static_cast<uint8_t>(FrameType::Command);
  WriteU16(link.commandFrame.data() + frame::length, static_cast<uint16_t>(length));
  std::copy(payload.begin(), payload.end(), link.commandFrame.begin() + kHeaderSize);
  link.commandWantsAck = wantsAck ? 1 : 0;
  link.commandFrameLength = length;
  // Set only once the frame, its length and the acknowledge flag are in place, and before semBuf
  // is released, so that a thread woken by it finds the slot already marked as queued.
  link.commandState = kSlotQueued;
  link.semBuf.release();
}

void QueueCode(ControllerLink& link, uint8_t code, bool wantsAck) {
  const uint8_t payload[] = {code};
  QueueCommand(link, payload, wantsAck);
}

// The window's thread may store the settings while the monitor sends a setup; read the
// fields as the settings store them.
template <typename T>
T LoadSetting(const T& field) {
  // The const_cast only satisfies atomic_ref; nothing is written. Relaxed loads keep each field
  // whole but do not order the fields among themselves, so one block can mix old and new settings.
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

bool InvertedChannel(const ControllerLink& link, int channel) {
  return link.settings != nullptr &&
         LoadSetting(link.settings->channels[channel].invertDirection) == 1;
}

}  // namespace

// Waits up to commandSlotWaitMs for the slot and returns false if the payload is too long, the
// link drops or the wait ends. True means queued, not yet sent.
bool QueueCommand(ControllerLink& link, std::span<const uint8_t> payload, bool wantsAck) {
  if (payload.size() > static_cast<std::size_t>(kMaxPayload)) return false;
  const int64_t end = base::TickMs() + link.commandSlotWaitMs;
  while (link.connected.load() == 1) {
    {
      std::lock_guard slot(link.commandMutex);
      // Checked again under the lock, because the link may have dropped since the loop test.
      if (link.connected.load() == 0) return false;
      if (link.commandState.load() != kSlotQueued) {
        ClaimSlot(link, payload, wantsAck);
        return true;
      }
    }
    // A closing link or an ending program stops the sender, which then never frees the slot
    // although connected still reads 1; waiting on would hold up the close or the exit.
    if (base::TickMs() >= end || link.stopRequest.load() != kRun) return false;
    // Slept outside commandMutex, so others can take the lock meanwhile.
    base::SleepMs(100);
  }
  return false;
}

// Builds four groups, each led by its item code: two clock values, one speed per axis, one 32-bit
// zero per axis and one zero byte per axis. Without settings k is 0, so the values become zero
// while the layout stays the same.
std::vector<uint8_t> ParameterBlock(const ControllerLink& link) {
  const config::Settings* s = link.settings;
  const double k = s != nullptr ? LoadSetting(s->machine.controllerSpeedFactor) : 0;
  const int n = AxisCount(link);
  std::vector<uint8_t> block{kItemClock};
  AppendI32(block, RoundToInt(k * 40000.0));
  // With k = 2 the two values are 80000 and 444, the latter rounded from 444.44.
  AppendI32(block, RoundToInt(k * 222.22222222222223));
  block.push_back(kItemMaxSpeed);
  for (int i = 0; i < n; ++i)
    AppendI32(block, RoundToInt(k * (s ? LoadSetting(s->channels[i].maxSpeed) : 0.0f)));
  block.push_back(kItemZero32);
  for (int i = 0; i < n; ++i) AppendI32(block, 0);
  block.push_back(kItemZero8);
  block.insert(block.end(), static_cast<std::size_t>(n), 0);
  return block;
}

// The payload carries every axis, so those other than channel are sent their last reported
// position again. With positions 100 and 200, channel 1, value 0 and axis 0 inverted, it holds
// -100 and 0.
std::vector<uint8_t> SetPositionsPayload(const ControllerLink& link, int channel, int32_t value) {
  const StatusFrame status = ReadStatus(link);
  std::vector<uint8_t> payload{kSetPositions};
  for (int i = 0; i < AxisCount(link); ++i) {
    int32_t v = i == channel ? value : status.axisPosition[i];
    if (InvertedChannel(link, i)) v = -v;  // the board counts these channels the other way
    AppendI32(payload, v);
  }
  return payload;
}

void SendBlank(ControllerLink& link) {
  const std::vector<uint8_t> payload(kBlankPayload, kBlank);
  QueueCommand(link, payload, false);
}

void SendConnectionSetup(ControllerLink& link) {
  std::vector<uint8_t> payload{kConnectionSetup};
  const std::vector<uint8_t> block = ParameterBlock(link);
  payload.insert(payload.end(), block.begin(), block.end());
  QueueCommand(link, payload, false);
}

void SendStart(ControllerLink& link) {
  QueueCode(link, kStart, true);
}
void SendStartUnacknowledged(ControllerLink& link) {
  QueueCode(link, kStart, false);
}
void SendFinishUpdate(ControllerLink& link) {
  QueueCode(link, kFinishUpdate, false);
}
void SendEnterUpdateMode(ControllerLink& link) {
  QueueCode(link, kEnterUpdateMode, false);
}

void SendSetPosition(ControllerLink& link, int channel, int32_t value) {
  QueueCommand(link, SetPositionsPayload(link, channel, value), false);
}

void SendParameters(ControllerLink& link) {
  QueueCommand(link, ParameterBlock(link), false);
}

// Asks the monitor to pause and waits up to 5 s for its answer. After a false result the request
// still stands, so ResumeMonitor is needed in that case too.
bool PauseMonitor(ControllerLink& link, const std::function<void()>& pumpEvents) {
  link.pauseMonitor = kMonitorPauseAsked;
  const int64_t end = base::TickMs() + kPauseLimitMs;
  // Without a running monitor nobody answers; the caller has the link to itself anyway.
  while (link.pauseMonitor.load() == kMonitorPauseAsked && link.monitorRunning.load() &&
         base::TickMs() < end) {
    if (pumpEvents) pumpEvents();
    // The shorter step with a callback keeps events pumped often during the wait.
    base::SleepMs(pumpEvents ? 1 : 10);
  }
  return link.pauseMonitor.load() == kMonitorPaused || !link.monitorRunning.load();
}

void ResumeMonitor(ControllerLink& link) {
  link.pauseMonitor = kMonitorRuns;
}

void DropCutStream(ControllerLink& link) {
  // The exchange takes the mark left by NC_Close in one step, so two callers cannot both send a
  // stop for the same cut.
  if (link.streamCut.exchange(0) == 0) return;
  QueueCode(link, kStop, true);
  // Gives the stop up to about 1 s to leave the slot, so that it is not still queued when the
  // caller goes on.
  for (int i = 0; i < 100 && link.commandState.load() == kSlotQueued; ++i) base::SleepMs(10);
}

// Clears streaming first, then pauses the monitor, queues the stop and empties the stream queue
// before the monitor resumes. The pause's result is not checked: a monitor that does not answer
// delays the stop but does not prevent it.
void Stop(ControllerLink& link, const std::function<void()>& pumpEvents) {
  link.streaming = 0;
  PauseMonitor(link, pumpEvents);
  QueueCode(link, kStop, true);
  base::SleepMs(50);
  {
    std::lock_guard queue(link.queueMutex);
    link.streamQueue.Clear();
  }
  ResumeMonitor(link);
}

}  // namespace zelvo::link
