#include "sim/Executor.h"

#include <algorithm>
#include <cmath>

#include "sim/StreamRecord.h"

namespace zelvo::sim {

namespace {

using gcode::Opcode;

// A lead axis at rest still creeps at one tick a second, so a stream that never sets a speed
// or an acceleration cannot hold the board in a segment for ever.
constexpr double kMinSpeed = 1.0;
constexpr std::size_t kCompactAt = 8192;

struct Travel {
  double seconds = 0;
  double speed = 0;
};

struct Covered {
  double distance = 0;
  double speed = 0;
};

// Time and end speed to cover `d` ticks starting at `v`, tending to `target` with `a`.
Travel TimeToCover(double v, double target, double a, double d) {
  v = std::max(v, kMinSpeed);
  target = std::max(target, kMinSpeed);
  if (a <= 0 || v == target) return {d / v, v};
  if (v < target) {
    const double tr = (target - v) / a;
    const double dr = v * tr + a * tr * tr / 2;
    if (d <= dr) {
      const double end = std::sqrt(v * v + 2 * a * d);
      return {(end - v) / a, end};
    }
    return {tr + (d - dr) / target, target};
  }
  const double tr = (v - target) / a;
  const double dr = v * tr - a * tr * tr / 2;
  if (d <= dr) {
    const double end = std::max(target, std::sqrt(std::max(0.0, v * v - 2 * a * d)));
    return {(v - end) / a, end};
  }
  return {tr + (d - dr) / target, target};
}

// Distance and end speed after `t` seconds under the same model.
Covered CoverIn(double v, double target, double a, double t) {
  v = std::max(v, kMinSpeed);
  target = std::max(target, kMinSpeed);
  if (a <= 0 || v == target) return {v * t, v};
  const double sign = v < target ? 1.0 : -1.0;
  const double tr = std::abs(target - v) / a;
  if (t <= tr) return {v * t + sign * a * t * t / 2, v + sign * a * t};
  const double dr = v * tr + sign * a * tr * tr / 2;
  return {dr + target * (t - tr), target};
}

std::size_t LiveBytes(const Executor& ex) {
  return ex.buffer.size() - ex.head;
}

// Releases `n` bytes from the front of the buffer; the storage is compacted now and then so
// that appending never grows it beyond a few times the capacity.
void Release(Executor& ex, uint64_t n) {
  if (ex.recordExecuted) {
    const auto from = ex.buffer.begin() + static_cast<std::ptrdiff_t>(ex.head);
    ex.executed.insert(ex.executed.end(), from, from + static_cast<std::ptrdiff_t>(n));
  }
  ex.head += static_cast<std::size_t>(n);
  if (ex.head == ex.buffer.size()) {
    ex.buffer.clear();
    ex.head = 0;
  } else if (ex.head >= kCompactAt) {
    ex.buffer.erase(ex.buffer.begin(), ex.buffer.begin() + static_cast<std::ptrdiff_t>(ex.head));
    ex.head = 0;
  }
}

// Empties the buffer as if every byte in it had been read: later bytes continue the stream.
void DiscardBuffer(Executor& ex) {
  ex.reader.offset += LiveBytes(ex);
  ex.reader.bitDataLeft = 0;
  ex.buffer.clear();
  ex.head = 0;
}

void RecordLine(Executor& ex, std::string line) {
  if (!ex.keepRecord) return;
  ex.record += line;
  ex.record += '\n';
}

// "M <ticks done> <header and bit data>". A segment cut off takes along the bit data of its
// executed ticks that is still in the buffer (the byte its last tick shares with later ones).
void RecordSegment(Executor& ex) {
  ActiveSegment& seg = ex.segment;
  if (!ex.keepRecord || !seg.active) return;
  if (seg.interp && seg.axisCount > 0) {
    const uint64_t used = (seg.ticksDone * static_cast<uint64_t>(seg.axisCount) + 7) / 8;
    const uint64_t more =
        std::min<uint64_t>(used > seg.bitBytesFreed ? used - seg.bitBytesFreed : 0,
                           std::min<uint64_t>(LiveBytes(ex), ex.reader.bitDataLeft));
    const auto from = ex.buffer.begin() + static_cast<std::ptrdiff_t>(ex.head);
    seg.recorded.insert(seg.recorded.end(), from, from + static_cast<std::ptrdiff_t>(more));
  }
  std::string line = "M " + std::to_string(seg.ticksDone) + ' ';
  AppendHex(line, seg.recorded);
  RecordLine(ex, std::move(line));
  seg.recorded.clear();
}

void Halt(Executor& ex, HaltReason reason) {
  RecordSegment(ex);
  RecordLine(ex, "S");
  DiscardBuffer(ex);
  ex.dry = false;
  ex.segment = {};
  ex.brakePending = false;
  ex.speed = 0;
  ex.running = false;
  ex.halted = reason;
}

int Direction(const Executor& ex, int axis) {
  return (ex.reader.directions >> axis) & 1 ? 1 : -1;
}

// One step of `axis`; false when a limit switch in the direction of travel forbids it.
bool StepAxis(Executor& ex, int axis) {
  const int dir = Direction(ex, axis);
  int32_t& pos = ex.positions[static_cast<std::size_t>(axis)];
  for (const LimitSwitch& sw : ex.switches) {
    if (sw.axis != axis) continue;
    if ((dir > 0 && pos >= sw.high) || (dir < 0 && pos <= sw.low)) return false;
  }
  pos += dir;
  return true;
}

void BeginSegment(Executor& ex, const gcode::StreamCommand& cmd, bool interp,
                  std::vector<uint8_t> bytes) {
  ActiveSegment& seg = ex.segment;
  seg = {};
  seg.active = true;
  seg.recorded = std::move(bytes);
  seg.interp = interp;
  seg.ticks = cmd.a;
  if (ex.brakePending) {
    seg.brakeTick = ex.pendingBrakeTick;
    seg.brakeSpeed = ex.pendingBrakeSpeed;
    ex.brakePending = false;
  }
  if (interp) seg.axisCount = gcode::MaskAxes(ex.reader.axisMask, seg.axes);
}

// Carries one command into the executor's state; Move and Interp open a segment. `bytes` are
// the command's own, for the record.
void ApplyCommand(Executor& ex, const gcode::StreamCommand& cmd, std::vector<uint8_t> bytes) {
  const bool segment = (cmd.opcode >= Opcode::Move8 && cmd.opcode <= Opcode::Move32) ||
                       (cmd.opcode >= Opcode::Interp8 && cmd.opcode <= Opcode::Interp32);
  if (ex.keepRecord && !segment) {
    std::string line = "C ";
    AppendHex(line, bytes);
    RecordLine(ex, std::move(line));
  }
  const auto value = static_cast<int32_t>(cmd.a);
  switch (cmd.opcode) {
    case Opcode::SetStartSpeed:
      ex.speed = std::max(0, value);
      ex.startSpeed = ex.speed;
      break;
    case Opcode::LineMarker:
      ex.programLine = value;
      break;
    case Opcode::FeedUp:
    case Opcode::FeedDown:
      ex.feed = std::max(1, value);
      break;
    case Opcode::SetAccel:
      ex.accel = std::max(0, value);
      break;
    case Opcode::Brake8:
    case Opcode::Brake16:
    case Opcode::Brake32:
      ex.brakePending = true;
      ex.pendingBrakeSpeed = cmd.a;
      ex.pendingBrakeTick = uint64_t{cmd.b} + 1;
      break;
    case Opcode::Move8:
    case Opcode::Move16:
    case Opcode::Move32:
      BeginSegment(ex, cmd, false, std::move(bytes));
      break;
    case Opcode::Interp8:
    case Opcode::Interp16:
    case Opcode::Interp32:
      BeginSegment(ex, cmd, true, std::move(bytes));
      break;
    default:
      break;  // SetFactor, SetLeadAxis, SetDirections, SetAxisMask live in the reader
  }
}

// The buffer ran dry: remembered until the stream goes on or ends.
void RunDry(Executor& ex) {
  if (ex.dry || !ex.running) return;
  ex.dry = true;
  ex.drySpeed = ex.speed;
}

// The stream went on after a dry spell: an underrun when the lead axis was too fast to have
// stopped there. A new stream (SetFactor, SetStartSpeed) means the last one had ended.
void GoOn(Executor& ex, const gcode::StreamCommand* command) {
  if (!ex.dry) return;
  ex.dry = false;
  const bool newStream = command != nullptr && (command->opcode == Opcode::SetFactor ||
                                                command->opcode == Opcode::SetStartSpeed);
  if (!newStream && ex.drySpeed > ex.startSpeed + 1) ++ex.underruns;
}

// Takes the next command from the buffer; false when none is complete yet or it halted.
bool ReadNext(Executor& ex) {
  gcode::StreamCommand cmd;
  const uint64_t before = ex.reader.offset;
  const std::span<const uint8_t> live(ex.buffer.data() + ex.head, LiveBytes(ex));
  const gcode::ReadStatus status = gcode::ReadCommand(ex.reader, live, cmd);
  std::vector<uint8_t> bytes;
  if (ex.keepRecord && status == gcode::ReadStatus::Complete) {
    const auto at = static_cast<std::ptrdiff_t>(cmd.offset - before);
    bytes.assign(live.begin() + at, live.begin() + at + cmd.headerSize);
  }
  Release(ex, ex.reader.offset - before);
  if (status == gcode::ReadStatus::NeedMore) return false;
  if (status == gcode::ReadStatus::UnknownOpcode) {
    Halt(ex, HaltReason::UnknownOpcode);
    return false;
  }
  GoOn(ex, &cmd);
  ApplyCommand(ex, cmd, std::move(bytes));
  return true;
}

// Ticks of the open segment whose bit data has arrived.
uint64_t AvailableTicks(const Executor& ex) {
  const ActiveSegment& seg = ex.segment;
  if (!seg.interp || seg.axisCount == 0) return seg.ticks;
  const uint64_t bytes =
      seg.bitBytesFreed + std::min<uint64_t>(LiveBytes(ex), ex.reader.bitDataLeft);
  return std::min(seg.ticks, bytes * 8 / static_cast<uint64_t>(seg.axisCount));
}

// The bits of tick `t` of the open Interp, read from the buffered bit data.
uint32_t BitsOfTick(const Executor& ex, uint64_t t) {
  const ActiveSegment& seg = ex.segment;
  const auto n = static_cast<uint64_t>(seg.axisCount);
  const uint64_t first = t * n;
  const uint8_t* p = ex.buffer.data() + ex.head + ((first >> 3) - seg.bitBytesFreed);
  const unsigned shift = static_cast<unsigned>(first & 7);
  uint32_t window = p[0];
  if (shift + n > 8) window |= uint32_t{p[1]} << 8;
  return (window >> shift) & ((1u << n) - 1u);
}

void FreeBitData(Executor& ex, uint64_t upTo) {
  ActiveSegment& seg = ex.segment;
  if (upTo <= seg.bitBytesFreed) return;
  const uint64_t n = upTo - seg.bitBytesFreed;
  if (ex.keepRecord) {
    const auto from = ex.buffer.begin() + static_cast<std::ptrdiff_t>(ex.head);
    seg.recorded.insert(seg.recorded.end(), from, from + static_cast<std::ptrdiff_t>(n));
  }
  gcode::SkipBitData(ex.reader, n);
  Release(ex, n);
  seg.bitBytesFreed = upTo;
}

// Executes the ticks of the open segment up to (not including) `upTo`; false when a limit
// switch halted the board.
bool ExecuteTicks(Executor& ex, uint64_t upTo) {
  ActiveSegment& seg = ex.segment;
  const uint64_t k = std::max<uint8_t>(ex.reader.factor, 1);
  const int lead = ex.reader.leadAxis & 7;
  for (uint64_t t = seg.ticksDone; t < upTo; ++t) {
    if (seg.interp && seg.axisCount > 0) {
      const uint32_t bits = BitsOfTick(ex, t);
      for (int i = 0; i < seg.axisCount; ++i)
        if (((bits >> i) & 1u) && !StepAxis(ex, seg.axes[static_cast<std::size_t>(i)])) {
          Halt(ex, HaltReason::LimitSwitch);
          return false;
        }
    }
    if ((t + 1) % k == 0 && !StepAxis(ex, lead)) {
      Halt(ex, HaltReason::LimitSwitch);
      return false;
    }
    seg.ticksDone = t + 1;
    if (seg.interp) FreeBitData(ex, seg.ticksDone * static_cast<uint64_t>(seg.axisCount) / 8);
  }
  return true;
}

// The bit data's padded last byte goes with the segment.
void CloseSegment(Executor& ex) {
  const uint64_t rest = ex.segment.interp ? ex.reader.bitDataLeft : 0;
  if (ex.keepRecord) {
    const auto from = ex.buffer.begin() + static_cast<std::ptrdiff_t>(ex.head);
    ex.segment.recorded.insert(ex.segment.recorded.end(), from,
                               from + static_cast<std::ptrdiff_t>(rest));
  }
  gcode::SkipBitData(ex.reader, rest);
  Release(ex, rest);
  RecordSegment(ex);
  ex.segment.active = false;
}

struct RunResult {
  double used = 0;
  bool stalled = false;  // waits for bit data or halted
};

// Moves the open segment on by at most `budget` seconds, up to the end of its present phase.
RunResult RunSegment(Executor& ex, double budget) {
  ActiveSegment& seg = ex.segment;
  if (seg.ticksDone >= seg.ticks) {
    CloseSegment(ex);
    return {};
  }
  const bool braking = seg.brakeTick > 0 && seg.distance >= static_cast<double>(seg.brakeTick);
  const uint64_t phaseEnd =
      seg.brakeTick > 0 && !braking ? std::min(seg.brakeTick, seg.ticks) : seg.ticks;
  const double target = braking ? seg.brakeSpeed : ex.feed;
  const uint64_t available = AvailableTicks(ex);
  const bool dataLimited = available < phaseEnd;
  const double end = static_cast<double>(dataLimited ? available : phaseEnd);
  if (end <= seg.distance) return {0, dataLimited};

  RunResult result;
  const Travel travel = TimeToCover(ex.speed, target, ex.accel, end - seg.distance);
  if (travel.seconds <= budget) {
    seg.distance = end;
    ex.speed = travel.speed;
    result.used = travel.seconds;
    result.stalled = dataLimited;
  } else {
    const Covered covered = CoverIn(ex.speed, target, ex.accel, budget);
    seg.distance = std::min(end, seg.distance + covered.distance);
    ex.speed = covered.speed;
    result.used = budget;
  }
  if (!ExecuteTicks(ex, static_cast<uint64_t>(std::floor(seg.distance))))
    return {result.used, true};
  if (seg.ticksDone >= seg.ticks) CloseSegment(ex);
  return result;
}

}  // namespace

int32_t BufferFill(const Executor& executor) {
  return static_cast<int32_t>(LiveBytes(executor));
}

bool IsExecuting(const Executor& executor) {
  return executor.running && (executor.segment.active || LiveBytes(executor) > 0);
}

bool AppendStream(Executor& executor, std::span<const uint8_t> bytes) {
  if (LiveBytes(executor) + bytes.size() > static_cast<std::size_t>(executor.capacity))
    return false;
  executor.buffer.insert(executor.buffer.end(), bytes.begin(), bytes.end());
  return true;
}

void StartExecution(Executor& executor) {
  executor.running = true;
  executor.elapsed = 0;
  executor.halted = HaltReason::None;
}

void StopExecution(Executor& executor) {
  Halt(executor, HaltReason::None);
}

void ResetExecutor(Executor& executor) {
  RecordSegment(executor);
  RecordLine(executor, "R");
  Executor fresh;
  fresh.capacity = executor.capacity;
  fresh.switches = executor.switches;
  fresh.recordExecuted = executor.recordExecuted;
  fresh.executed = std::move(executor.executed);
  fresh.underruns = executor.underruns;
  fresh.keepRecord = executor.keepRecord;
  fresh.record = std::move(executor.record);
  executor = std::move(fresh);
}

void RecordPositions(Executor& executor, int axes) {
  std::string line = "P";
  for (int i = 0; i < axes && i < kMaxAxes; ++i)
    line += ' ' + std::to_string(executor.positions[static_cast<std::size_t>(i)]);
  RecordLine(executor, std::move(line));
}

void RecordOpenSegment(Executor& executor) {
  RecordSegment(executor);
  executor.segment.active = false;
}

int32_t InputLines(const Executor& executor) {
  for (const LimitSwitch& sw : executor.switches) {
    if (sw.axis < 0 || sw.axis >= kMaxAxes) continue;
    const int32_t pos = executor.positions[static_cast<std::size_t>(sw.axis)];
    if (pos <= sw.low || pos >= sw.high) return 0;
  }
  return 0xFF;
}

void AdvanceExecution(Executor& executor, double seconds) {
  double budget = seconds;
  while (executor.running && budget > 0) {
    if (!executor.segment.active) {
      if (!ReadNext(executor)) {
        if (executor.halted == HaltReason::None) RunDry(executor);
        break;
      }
      continue;
    }
    const RunResult run = RunSegment(executor, budget);
    if (run.used > 0) GoOn(executor, nullptr);
    budget -= run.used;
    executor.elapsed += run.used;
    if (run.stalled) {
      if (executor.running) RunDry(executor);  // waits for bit data (a halt is not running)
      break;
    }
  }
}

}  // namespace zelvo::sim
