#include "gcode/Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/Numbers.h"
#include "gcode/StreamFormat.h"

namespace zelvo::gcode {

namespace {

// What the stream last said, so that feed, acceleration, lead axis and masks are written only
// when they change.
struct EncoderState {
  std::array<int64_t, 8> position{};  // where the board stands after what was written, steps
  float lastFeed = -1.0f;
  float lastAccel = -1.0f;
  uint8_t lastLeadAxis = 255;
  uint8_t lastDirections = 0;
  uint8_t lastAxisMask = 0;
  uint32_t factor = 0;     // K, ticks per lead-axis step
  uint8_t invertMask = 0;  // bit i: channel i's invertDirection is 1
};

// One segment in whole steps, as it will be written. The arrays are filled for every axis by
// PlanSegment; they are left without an initialiser because clearing them costs more than
// the rest of a short segment's work.
struct SegmentPlan {
  uint8_t leadAxis = 0;
  int64_t leadSteps = 0;         // L
  uint8_t axisMask = 0;          // the other moving axes
  std::array<int64_t, 8> steps;  // whole steps per axis
  std::array<int64_t, 8> sign;   // +1 or -1 per axis
};

struct ProgressState {
  const base::ProgressCallback* callback = nullptr;
  int64_t listSize = 1;
  int64_t thresholdStep = 1;  // lines between two reports
  int64_t nextThreshold = 1;
  int64_t lastReportMs = 0;
};

// Halves to even, as speeds, accelerations and braking values are rounded; kept inside int32.
int32_t RoundEven(float value) {
  const double rounded = std::nearbyint(static_cast<double>(value));
  return static_cast<int32_t>(std::clamp(rounded, double{std::numeric_limits<int32_t>::min()},
                                         double{std::numeric_limits<int32_t>::max()}));
}

// Halves away from zero, as targets are rounded to whole steps. A float plus one half is
// exact in double, so truncating it rounds exactly; kept well inside int64.
int64_t RoundAway(float value) {
  const double shifted = static_cast<double>(value) + (value < 0 ? -0.5 : 0.5);
  return static_cast<int64_t>(std::clamp(shifted, -4.0e18, 4.0e18));
}

bool IsMotionPoint(const ProgramLine& line) {
  return line.state == kLineStart || line.state >= 5;
}

bool IsSegmentEnd(const ProgramLine& line, int32_t startLine) {
  return line.state == kLineStart || (line.state >= 5 && line.lineIndex >= startLine);
}

// Gathers the stream in one block and hands it to the queue in large pieces: putting it into
// the queue byte by byte would cost more than the tick loop of a short segment.
class StreamBuffer {
 public:
  explicit StreamBuffer(ByteQueue& queue) : queue_(queue), data_(new uint8_t[kSize]) {}
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;
  ~StreamBuffer() { Flush(); }

  void Put8(uint8_t value) {
    if (used_ == kSize) Flush();
    data_[used_++] = value;
  }
  void Put16(uint16_t value) {
    Put8(static_cast<uint8_t>(value));
    Put8(static_cast<uint8_t>(value >> 8));
  }
  void Put32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Put8(static_cast<uint8_t>(value >> shift));
  }
  // Room to write eight bytes at once; Commit then says how many of them count.
  uint8_t* Reserve8() {
    if (used_ + 8 > kSize) Flush();
    return data_.get() + used_;
  }
  void Commit(std::size_t n) { used_ += n; }
  void Flush() {
    queue_.PutBytes(data_.get(), static_cast<int32_t>(used_));
    flushed_ += static_cast<int64_t>(used_);
    used_ = 0;
  }
  // Bytes written through this buffer so far.
  int64_t Written() const { return flushed_ + static_cast<int64_t>(used_); }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  ByteQueue& queue_;
  std::unique_ptr<uint8_t[]> data_;
  std::size_t used_ = 0;
  int64_t flushed_ = 0;
};

void PutOperand(StreamBuffer& out, uint32_t value, int width) {
  if (width == 1)
    out.Put8(static_cast<uint8_t>(value));
  else if (width == 2)
    out.Put16(static_cast<uint16_t>(value));
  else
    out.Put32(value);
}

void PutCommand32(StreamBuffer& out, Opcode op, int32_t value) {
  out.Put8(static_cast<uint8_t>(op));
  out.Put32(static_cast<uint32_t>(value));
}

void PutCommand8(StreamBuffer& out, Opcode op, uint8_t value) {
  out.Put8(static_cast<uint8_t>(op));
  out.Put8(value);
}

// The 8-bit opcode of a family (Move8, Interp8, Brake8) moved on to the width's member: the
// three members of each family are consecutive opcodes.
Opcode SizedOpcode(Opcode narrowest, int width) {
  const int member = width == 1 ? 0 : width == 2 ? 1 : 2;
  return static_cast<Opcode>(static_cast<uint8_t>(narrowest) + member);
}

// The record with lineIndex startLine; when there is none, the first record, and startLine
// becomes -1 so that the whole program is encoded.
std::size_t FindStartRecord(const LineList& lines, int32_t& startLine) {
  if (startLine > 0)
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].lineIndex == startLine) return i;
  startLine = -1;
  return 0;
}

// Reports "Интерполяция - p%" every fiftieth of the list and at least once a second.
void ReportProgress(ProgressState& progress, int32_t record) {
  if (progress.callback == nullptr || !*progress.callback) return;
  const int64_t now = base::TickMs();
  if (record < progress.nextThreshold && now - progress.lastReportMs <= 1000) return;
  while (progress.nextThreshold <= record) progress.nextThreshold += progress.thresholdStep;
  progress.lastReportMs = now;
  const double percent =
      static_cast<double>(record) * 100.0 / static_cast<double>(progress.listSize);
  (*progress.callback)(static_cast<int32_t>(percent),
                       "Интерполяция - " + base::FormatFixed(percent, 2) + "%");
}

// SetFactor and SetStartSpeed. The first segment starts at the lead axis' start speed, or at
// its feed when that is lower: a motor must never be started above its start speed.
void WriteStreamStart(EncoderState& state, const ProgramLine& start,
                      const config::Settings& settings, StreamBuffer& out) {
  PutCommand8(out, Opcode::SetFactor, static_cast<uint8_t>(state.factor));
  const float startSpeed = settings.channels[start.leadAxis & 7u].startSpeed;
  const float speed = std::min(start.feed, startSpeed);
  PutCommand32(out, Opcode::SetStartSpeed, RoundEven(speed * static_cast<float>(state.factor)));
}

// The segment in whole steps from where the board stands to E's rounded targets. When the
// line-drawing axis would have to make more steps than there are ticks (only possible with
// K = 1, when rounding gives an other axis one step more than the lead), that axis leads
// instead, so that no step is lost.
SegmentPlan PlanSegment(const EncoderState& state, const ProgramLine& s, const ProgramLine& e) {
  SegmentPlan plan;
  for (std::size_t i = 0; i < 8; ++i) {
    plan.steps[i] = std::llabs(RoundAway(e.target[i]) - state.position[i]);
    plan.sign[i] = s.direction[i] > 0 ? 1 : -1;
  }
  plan.leadAxis = s.leadAxis & 7u;
  plan.leadSteps = plan.steps[plan.leadAxis];
  for (uint8_t i = 0; i < 8; ++i)
    if (i != plan.leadAxis && s.delta[i] > 0) plan.axisMask |= static_cast<uint8_t>(1u << i);
  if (plan.leadSteps == 0) return plan;

  const int64_t ticks = plan.leadSteps * static_cast<int64_t>(state.factor);
  uint8_t busiest = plan.leadAxis;
  for (uint8_t i = 0; i < 8; ++i)
    if ((plan.axisMask >> i) & 1u && plan.steps[i] > ticks && plan.steps[i] > plan.steps[busiest])
      busiest = i;
  if (busiest != plan.leadAxis) {
    plan.axisMask =
        static_cast<uint8_t>((plan.axisMask | (1u << plan.leadAxis)) & ~(1u << busiest));
    plan.leadAxis = busiest;
    plan.leadSteps = plan.steps[busiest];
  }
  return plan;
}

// LineMarker, then feed, acceleration, lead axis and directions where they changed.
void WriteSegmentHeader(EncoderState& state, const ProgramLine& s, const SegmentPlan& plan,
                        StreamBuffer& out) {
  const auto k = static_cast<float>(state.factor);
  PutCommand32(out, Opcode::LineMarker, s.lineIndex);
  if (s.feed != state.lastFeed) {
    const Opcode op = s.feed > state.lastFeed ? Opcode::FeedUp : Opcode::FeedDown;
    PutCommand32(out, op, std::max(1, RoundEven(s.feed * k)));
    state.lastFeed = s.feed;
  }
  if (s.accel != state.lastAccel) {
    PutCommand32(out, Opcode::SetAccel, RoundEven(s.accel * k));
    state.lastAccel = s.accel;
  }
  if (plan.leadAxis != state.lastLeadAxis) {
    PutCommand8(out, Opcode::SetLeadAxis, plan.leadAxis);
    state.lastLeadAxis = plan.leadAxis;
  }
  uint8_t directions = 0;
  for (std::size_t i = 0; i < 8; ++i)
    if ((s.direction[i] > 0) != (((state.invertMask >> i) & 1u) != 0))
      directions |= static_cast<uint8_t>(1u << i);
  if (directions != state.lastDirections) {
    PutCommand8(out, Opcode::SetDirections, directions);
    state.lastDirections = directions;
  }
}

// The braking point. Both fields are left as encoded (whole numbers, the speed not below the
// start speed, the start not below one step), and the width is chosen from the operands
// actually written, so that a raised braking speed can never overflow a Brake8.
void WriteBraking(ProgramLine& s, const EncoderState& state, const config::Settings& settings,
                  StreamBuffer& out) {
  const auto k = static_cast<float>(state.factor);
  s.brakeStart = std::floor(s.brakeStart);
  s.brakeSpeed = std::floor(s.brakeSpeed);
  const float startSpeed = settings.channels[s.leadAxis & 7u].startSpeed;
  if (s.brakeSpeed < startSpeed) s.brakeSpeed = startSpeed;
  const auto a = static_cast<uint32_t>(RoundEven(s.brakeSpeed * k));
  const auto b = static_cast<uint32_t>(std::max(1, RoundEven(s.brakeStart * k - 1.0f)));
  if (s.brakeStart < 1.0f) s.brakeStart = 1.0f;
  const int width = std::max(OperandWidth(a), OperandWidth(b));
  out.Put8(static_cast<uint8_t>(SizedOpcode(Opcode::Brake8, width)));
  PutOperand(out, a, width);
  PutOperand(out, b, width);
}

// The error terms of the line-drawing distribution, carried from one piece of a segment to
// the next. Only the first `count` entries are used (and set).
struct TickState {
  int count = 0;  // other axes
  std::array<int64_t, 7> error;
  std::array<int64_t, 7> rise;  // 2·dy
  int64_t fall = 0;             // 2·N
};

// One tick of one axis: 1 when it steps. Both successors are formed before the choice, so
// the error term's chain from tick to tick is one addition and one select long.
inline uint32_t Tick(int64_t& error, int64_t rise, int64_t fall) {
  const int64_t up = error + rise;
  const bool step = error > 0;
  error = step ? up - fall : up;
  return step ? 1u : 0u;
}

// One other axis, the common case of reliefs and contours: eight ticks make one byte.
void EmitSingleAxisTicks(TickState& ticksState, uint64_t ticks, StreamBuffer& out) {
  int64_t error = ticksState.error[0];
  const int64_t rise = ticksState.rise[0];
  const int64_t fall = ticksState.fall;
  uint64_t t = 0;
  for (; t + 8 <= ticks; t += 8) {
    uint32_t byte = Tick(error, rise, fall);
    for (unsigned k = 1; k < 8; ++k) byte |= Tick(error, rise, fall) << k;
    out.Put8(static_cast<uint8_t>(byte));
  }
  if (t < ticks) {
    uint32_t byte = 0;
    for (unsigned k = 0; t < ticks; ++t, ++k) byte |= Tick(error, rise, fall) << k;
    out.Put8(static_cast<uint8_t>(byte));  // the padding bits stay 0
  }
  ticksState.error[0] = error;
}

// The bit data of `ticks` ticks for `Axes` other axes: one bit per axis and tick, least
// significant first, gathered 56 bits at a time.
template <int Axes>
void EmitTicks(TickState& ticksState, uint64_t ticks, StreamBuffer& out) {
  std::array<int64_t, Axes> error;
  std::array<int64_t, Axes> rise;
  for (int j = 0; j < Axes; ++j) {
    error[j] = ticksState.error[j];
    rise[j] = ticksState.rise[j];
  }
  const int64_t fall = ticksState.fall;
  uint64_t bits = 0;
  unsigned bitCount = 0;
  for (uint64_t t = 0; t < ticks; ++t) {
    for (int j = 0; j < Axes; ++j) bits |= uint64_t{Tick(error[j], rise[j], fall)} << bitCount++;
    if (bitCount >= 56) {
      std::memcpy(out.Reserve8(), &bits, 8);  // little-endian host: the low 7 bytes are the data
      out.Commit(7);
      bits >>= 56;
      bitCount -= 56;
    }
  }
  for (; bitCount > 0; bitCount = bitCount > 8 ? bitCount - 8 : 0) {
    out.Put8(static_cast<uint8_t>(bits));
    bits >>= 8;
  }
  for (int j = 0; j < Axes; ++j) ticksState.error[j] = error[j];
}

void EmitTicks(TickState& state, uint64_t ticks, StreamBuffer& out) {
  switch (state.count) {
    case 1:
      return EmitSingleAxisTicks(state, ticks, out);
    case 2:
      return EmitTicks<2>(state, ticks, out);
    case 3:
      return EmitTicks<3>(state, ticks, out);
    case 4:
      return EmitTicks<4>(state, ticks, out);
    case 5:
      return EmitTicks<5>(state, ticks, out);
    case 6:
      return EmitTicks<6>(state, ticks, out);
    default:
      return EmitTicks<7>(state, ticks, out);
  }
}

// The Move or Interp commands of a segment of `ticks` ticks. A segment longer than a 32-bit
// tick count is written as several commands of whole lead steps, the distribution running on
// across them.
void WriteMotion(const SegmentPlan& plan, uint64_t ticks, uint32_t factor, StreamBuffer& out) {
  TickState tickState;
  for (uint8_t i = 0; i < 8; ++i) {
    if (!((plan.axisMask >> i) & 1u)) continue;
    const int64_t dy = std::min<int64_t>(plan.steps[i], static_cast<int64_t>(ticks));
    tickState.rise[static_cast<std::size_t>(tickState.count)] = 2 * dy;
    tickState.error[static_cast<std::size_t>(tickState.count)] =
        2 * dy - static_cast<int64_t>(ticks);
    ++tickState.count;
  }
  tickState.fall = 2 * static_cast<int64_t>(ticks);
  const uint64_t unit = std::max<uint32_t>(factor, 1);
  const uint64_t largestPiece = uint64_t{std::numeric_limits<uint32_t>::max()} / unit * unit;
  const Opcode narrowest = tickState.count == 0 ? Opcode::Move8 : Opcode::Interp8;
  uint64_t left = ticks;
  do {
    const auto piece = static_cast<uint32_t>(std::min(left, largestPiece));
    const int width = OperandWidth(piece);
    out.Put8(static_cast<uint8_t>(SizedOpcode(narrowest, width)));
    PutOperand(out, piece, width);
    if (tickState.count > 0) EmitTicks(tickState, piece, out);
    left -= piece;
  } while (left > 0);
}

// One segment from S to E: nothing (false) when its lead axis makes no whole step.
bool EncodeSegment(EncoderState& state, ProgramLine& s, const ProgramLine& e,
                   const config::Settings& settings, StreamBuffer& out) {
  SegmentPlan plan = PlanSegment(state, s, e);
  if (plan.leadSteps == 0) return false;
  WriteSegmentHeader(state, s, plan, out);
  if (s.brakeFlag == 1) WriteBraking(s, state, settings, out);
  if (plan.axisMask != 0 && plan.axisMask != state.lastAxisMask) {
    PutCommand8(out, Opcode::SetAxisMask, plan.axisMask);
    state.lastAxisMask = plan.axisMask;
  }
  const uint64_t ticks = static_cast<uint64_t>(plan.leadSteps) * state.factor;
  WriteMotion(plan, ticks, state.factor, out);
  // The board's position, not the rounded target: an axis that could not make all its steps
  // (none can, after the lead choice above) is caught up by the next segment.
  state.position[plan.leadAxis] += plan.sign[plan.leadAxis] * plan.leadSteps;
  for (uint8_t i = 0; i < 8; ++i)
    if ((plan.axisMask >> i) & 1u)
      state.position[i] +=
          plan.sign[i] * std::min<int64_t>(plan.steps[i], static_cast<int64_t>(ticks));
  return true;
}

// The first motion point at or after `from`, or lines.size().
std::size_t NextMotionPoint(const LineList& lines, std::size_t from) {
  while (from < lines.size() && !IsMotionPoint(lines[from])) ++from;
  return from;
}

std::size_t NextSegmentEnd(const LineList& lines, std::size_t after, int32_t startLine) {
  std::size_t i = after + 1;
  while (i < lines.size() && !IsSegmentEnd(lines[i], startLine)) ++i;
  return i;
}

// Where the index goes on: the offset and planned time the new marks start from.
struct IndexWriter {
  StreamIndex* index = nullptr;
  bool program = true;
  int64_t baseOffset = 0;  // stream offset of the first byte this run writes
  double time = 0;         // planned seconds up to the end of the last mark

  void Add(const EncoderState& state, const ProgramLine& s, std::size_t sRecord,
           std::size_t eRecord, int64_t offset) {
    if (index == nullptr) return;
    time += static_cast<double>(s.segmentTime);
    SegmentMark mark;
    mark.offset = baseOffset + offset;
    mark.endTime = time;
    mark.record = static_cast<uint32_t>(sRecord);
    mark.endRecord = static_cast<uint32_t>(eRecord);
    mark.exitSpeed = s.exitSpeed;
    mark.lastFeed = state.lastFeed;
    mark.lastAccel = state.lastAccel;
    mark.lastLeadAxis = state.lastLeadAxis;
    mark.lastDirections = state.lastDirections;
    mark.lastAxisMask = state.lastAxisMask;
    mark.program = program;
    index->marks.push_back(mark);
  }
  void Finish(int64_t written) {
    if (index == nullptr) return;
    index->endOffset = baseOffset + written;
    index->endTime = time;
  }
};

EncoderState FreshState(const config::Settings& settings) {
  EncoderState state;
  state.factor = static_cast<uint32_t>(settings.machine.controllerSpeedFactor) & 0xFFu;
  for (std::size_t i = 0; i < 8; ++i)
    if (settings.channels[i].invertDirection == 1)
      state.invertMask |= static_cast<uint8_t>(1u << i);
  return state;
}

// The segments from record `current` on, then the program's closing LineMarker.
void EncodeSegments(LineList& lines, std::size_t current, int32_t startLine, EncoderState& state,
                    const config::Settings& settings, StreamBuffer& out, IndexWriter& marks,
                    ProgressState& report) {
  while (current < lines.size()) {
    ReportProgress(report, static_cast<int32_t>(current));  // the record: an arc line has many
    const std::size_t s = NextMotionPoint(lines, current);
    if (s >= lines.size()) break;
    const std::size_t e = NextSegmentEnd(lines, s, startLine);
    if (e >= lines.size()) break;
    const int64_t offset = out.Written();
    if (EncodeSegment(state, lines[s], lines[e], settings, out))
      marks.Add(state, lines[s], s, e, offset);
    current = e;
  }
  PutCommand32(out, Opcode::LineMarker, lines.empty() ? 0 : lines.back().lineIndex);
  out.Flush();
  marks.Finish(out.Written());
}

}  // namespace

std::size_t MarkAt(const StreamIndex& index, int64_t offset) {
  const auto after =
      std::upper_bound(index.marks.begin(), index.marks.end(), offset,
                       [](int64_t value, const SegmentMark& mark) { return value < mark.offset; });
  if (after == index.marks.begin()) return index.marks.size();
  return static_cast<std::size_t>(after - index.marks.begin()) - 1;
}

int64_t MarkEnd(const StreamIndex& index, std::size_t k) {
  return k + 1 < index.marks.size() ? index.marks[k + 1].offset : index.endOffset;
}

double PlannedTimeAt(const StreamIndex& index, int64_t offset) {
  const std::size_t k = MarkAt(index, offset);
  if (k >= index.marks.size()) return 0;
  const SegmentMark& mark = index.marks[k];
  const double start = k == 0 ? 0 : index.marks[k - 1].endTime;
  const int64_t bytes = MarkEnd(index, k) - mark.offset;
  if (bytes <= 0) return mark.endTime;
  const double part =
      std::min(1.0, static_cast<double>(offset - mark.offset) / static_cast<double>(bytes));
  return start + (mark.endTime - start) * part;
}

void EncodeProgram(LineList& lines, ByteQueue& queue, int32_t startLine,
                   const config::Settings& settings, base::MessageLog* log,
                   const base::ProgressCallback& progress) {
  EncodeProgram(lines, queue, startLine, settings, log, progress, nullptr, true);
}

void EncodeProgram(LineList& lines, ByteQueue& queue, int32_t startLine,
                   const config::Settings& settings, base::MessageLog* log,
                   const base::ProgressCallback& progress, StreamIndex* index, bool program) {
  EncoderState state = FreshState(settings);
  const std::size_t startIndex = FindStartRecord(lines, startLine);
  const ProgramLine empty;
  const ProgramLine& start = lines.empty() ? empty : lines[startIndex];
  for (std::size_t i = 0; i < 8; ++i) state.position[i] = RoundAway(start.target[i]);
  StreamBuffer out(queue);
  IndexWriter marks{index, program};
  if (index != nullptr) {
    marks.baseOffset = index->endOffset;
    marks.time = index->endTime;
  }
  WriteStreamStart(state, start, settings, out);

  ProgressState report;
  report.callback = &progress;
  report.listSize = std::max<int64_t>(1, static_cast<int64_t>(lines.size()));
  report.thresholdStep = std::max<int64_t>(1, report.listSize / 50);
  report.nextThreshold = report.thresholdStep;
  report.lastReportMs = base::TickMs();

  EncodeSegments(lines, startIndex, startLine, state, settings, out, marks, report);
  if (progress && log != nullptr)
    base::AddLogMessage(*log, "К передаче - " + std::to_string(queue.Count()) + "байт");
}

bool EncodeTail(LineList& lines, const StreamIndex& index, std::size_t keep,
                const config::Settings& settings, ByteQueue& queue, StreamIndex& tail) {
  tail.Clear();
  if (keep == 0 || keep > index.marks.size()) return false;
  const SegmentMark& last = index.marks[keep - 1];
  if (last.endRecord >= lines.size()) return false;
  EncoderState state = FreshState(settings);
  // The board stands where the last kept segment ended; the stream's last words carry on.
  for (std::size_t i = 0; i < 8; ++i)
    state.position[i] = RoundAway(lines[last.endRecord].target[i]);
  state.lastFeed = last.lastFeed;
  state.lastAccel = last.lastAccel;
  state.lastLeadAxis = last.lastLeadAxis;
  state.lastDirections = last.lastDirections;
  state.lastAxisMask = last.lastAxisMask;
  StreamBuffer out(queue);
  IndexWriter marks{&tail, last.program, MarkEnd(index, keep - 1), last.endTime};
  ProgressState report;
  EncodeSegments(lines, last.endRecord, -1, state, settings, out, marks, report);
  return true;
}

}  // namespace zelvo::gcode
