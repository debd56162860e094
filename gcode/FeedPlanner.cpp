#include "gcode/FeedPlanner.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Numbers.h"
#include "gcode/AxisCheck.h"
#include "gcode/Parser.h"

namespace zelvo::gcode {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr float kLowestEntry = 4.0f;  // steps/s; no junction is planned slower
constexpr uint8_t kFirstPlannedState = 5;

// Working state of one planner run.
struct PlannerRun {
  LineList& lines;
  const config::Settings& settings;
  const config::MotorProfiles& motors;
  base::MessageLog& log;
  AxisMemory axes{};
  std::array<int8_t, 8> previousDirection{}, currentDirection{};
  std::array<float, 8> previousDelta{}, currentDelta{};
  int lead = 0, previousLead = 0;
  float entry = 0;      // entry speed being negotiated, steps/s
  float nextEntry = 0;  // exit speed of the last planned segment
  float step = 0;       // amount a refused entry is lowered by
  float driveUse = 0;   // per cent, of the current segment
  bool first = true;    // the axis memory must be rebuilt before the next segment
  // Per record, the entry it asked for when it last sent the pass walking back (+inf: never);
  // filled at the first walk back.
  std::vector<float> walkedBackAt{};
  // A tail plan: the first record it may change, whose entry is the fixed speed the board will
  // already have there (kNone: the whole list is planned).
  std::size_t floor = kNone;
  float fixedEntry = 0;
  bool nothingMoves = false;  // the list holds no point to plan from
};

const config::AxisChannel& Channel(const PlannerRun& run, int axis) {
  return run.settings.channels[axis & 7];
}

std::string LineSuffix(const ProgramLine& line) {
  return std::to_string(line.lineIndex);
}

// Speeds of the segment from u towards its feed over s steps.
Kinematics Toward(float u, float feed, float s, float a) {
  if (u == feed) return {s / feed, feed};
  if (u < feed) return AccelerateOver(u, feed, s, a);
  return DecelerateOver(u, feed, s, a);
}

// A whole-number axis speed the axis memory keeps, within the channel's limit.
float MemorySpeed(float delta, float time, float limit) {
  if (!(time > 0) || !std::isfinite(time)) return 0;
  return std::min(std::nearbyint(delta / time), limit);
}

// Rebuilds the axis memory from the nearest planned point at or before `index`; false when
// the list holds no point to start from (a program that never moves).
bool Resume(PlannerRun& run, std::size_t index) {
  std::size_t from = kNone;
  if (run.lines[index].state == kLineStart) {
    from = index;
  } else {
    for (std::size_t j = index; j-- > 0;)
      if (run.lines[j].state >= kLineMotion) {
        from = j;
        break;
      }
  }
  if (from == kNone) return false;
  const ProgramLine& p = run.lines[from];
  // Only a run that begins at the start point begins at rest; resuming behind the start
  // point, the machine arrives with the start segment's exit speed like behind any point.
  // At a tail's first record it arrives with the speed already sent for that junction.
  const bool start = from == index;
  const float exit = index == run.floor ? run.fixedEntry : p.exitSpeed;
  const float time = start ? 0 : p.delta[p.leadAxis & 7] / exit;
  for (int i = 0; i < 8; ++i) {
    AxisMotionState& axis = run.axes[i];
    axis.lastSpeed = start ? 0 : MemorySpeed(p.delta[i], time, axis.speedLimit);
    axis.residual = 0;
    axis.lastDirection = static_cast<int8_t>(p.direction[i]);
  }
  run.nextEntry = start ? p.entrySpeed : exit;
  run.currentDirection = p.direction;
  run.currentDelta = p.delta;
  run.lead = p.leadAxis & 7;
  run.first = false;
  return true;
}

void Shift(PlannerRun& run, const ProgramLine& c) {
  run.previousDirection = run.currentDirection;
  run.previousDelta = run.currentDelta;
  run.currentDirection = c.direction;
  run.currentDelta = c.delta;
  run.previousLead = run.lead;
  run.lead = c.leadAxis & 7;
  run.entry = run.nextEntry;
  run.driveUse =
      c.motion == 0 ? run.settings.machine.traverseDriveUse : run.settings.machine.workDriveUse;
}

// The current segment's profile at the entry under negotiation.
struct Trial {
  Kinematics profile;
  float startTime = 0;  // the segment's length at its entry speed, s
  float endTime = 0;    // the segment's length at its exit speed, s
};

Trial Evaluate(const PlannerRun& run, const ProgramLine& c) {
  const float length = c.delta[run.lead];
  Trial trial;
  trial.profile = SegmentProfile(c, run.lead, run.entry);
  trial.startTime = length / run.entry;
  trial.endTime = length / trial.profile.speed;
  return trial;
}

AxisCheck MakeCheck(const PlannerRun& run, const ProgramLine& c, int axis, const Trial& trial) {
  const config::AxisChannel& channel = Channel(run, axis);
  AxisCheck check;
  check.axis = axis;
  check.direction = c.direction[axis];
  check.steps = c.delta[axis];
  check.axisEntrySpeed = check.steps / trial.startTime;
  check.axisExitSpeed = check.steps / trial.endTime;
  check.leadEntrySpeed = run.entry;
  check.segmentTime = trial.profile.time;
  check.accel = std::max(channel.traverseAccel, channel.workAccel);
  check.driveUse = run.driveUse;
  return check;
}

// Lowers the entry by one step. A reversal speed of 0 leaves a step of 0 behind, and once the
// floor has raised the entry again that step would never lower it: the same axis would be
// asked the same question forever. Such a step is taken afresh from the entry.
void LowerByStep(PlannerRun& run) {
  if (!(run.entry - run.step < run.entry))
    run.step = run.entry / run.settings.machine.feedStepDivisor;
  run.entry -= run.step;
}

// A refused axis lowers the entry: by a step, to the reversal speed of its motor, or to what
// it said it could reach.
void LowerEntry(PlannerRun& run, const AxisCheck& check, int& lowerer, float length) {
  const float old = run.entry;
  const int axis = check.axis;
  if (lowerer == axis) {
    LowerByStep(run);
  } else if (check.verdict == kAxisReversal) {
    const float reversal = run.motors[axis].profileValue3;
    if (reversal < run.entry) {
      run.entry = reversal;
      run.step = run.entry / run.settings.machine.feedStepDivisor;
    } else {
      LowerByStep(run);
    }
  } else if (check.suggestion > 0 && check.steps > 1) {
    run.entry = axis == run.lead ? check.suggestion : length * check.suggestion / check.steps;
    if (run.entry > old) {
      run.entry = old;
      LowerByStep(run);
    }
  } else {
    LowerByStep(run);
  }
  lowerer = axis;
}

// Keeps a lowered entry from sinking under the previous lead axis' lowest speed, and in the
// end under kLowestEntry; counts the times the last floor was hit.
void ApplyFloor(PlannerRun& run, const AxisCheck& check, int& tries, int& floorHits) {
  const float minSpeed = Channel(run, run.previousLead).minSpeed;
  if (!(run.entry < minSpeed)) return;
  ++tries;
  if (tries == 1) {
    if (check.suggestion < 0) {
      run.entry = minSpeed;
      ++tries;
    } else {
      run.entry = check.suggestion;
    }
  } else if (tries == 2) {
    run.entry = minSpeed;
  } else if (tries == 3) {
    run.entry = minSpeed / 2;
  } else if (run.entry < kLowestEntry) {
    run.entry = kLowestEntry;
    ++floorHits;
  }
}

// The axes ended the previous segment at the old junction speed; scale them to the new one.
// The jumps they carry scale here, at every lowering; their speeds depend only on the entry
// they are scaled to, so PendingSpeeds below works them out when they are needed: for the axis
// being asked at once, for the others when their turn comes or the negotiation ends.
void RescaleMemory(PlannerRun& run, float old) {
  const float ratio = run.entry / old;
  if (!std::isfinite(ratio)) return;
  for (AxisMotionState& axis : run.axes) axis.residual *= ratio;
}

// The speeds of the axis memory while a junction is negotiated: after a rescale, an axis'
// speed is what the previous segment's steps give at the new entry, worked out when the axis
// is asked or when the negotiation ends, with the entry of the last rescale either way.
class PendingSpeeds {
 public:
  explicit PendingSpeeds(PlannerRun& run) : run_(run) {}
  void Rescaled() {
    time_ = run_.previousDelta[run_.previousLead] / run_.entry;
    pending_ = 0xFF;
  }
  void Settle(int axis) {
    if (!(pending_ & (1u << axis))) return;
    AxisMotionState& memory = run_.axes[axis];
    memory.lastSpeed = MemorySpeed(run_.previousDelta[axis], time_, memory.speedLimit);
    pending_ &= static_cast<uint8_t>(~(1u << axis));
  }
  void SettleAll() {
    for (int axis = 0; pending_ != 0 && axis < 8; ++axis) Settle(axis);
  }

 private:
  PlannerRun& run_;
  float time_ = 0;
  uint8_t pending_ = 0;  // bit per axis whose speed waits for the last rescale
};

// An axis that stands still on both sides of the junction and carries no jump: its check
// would accept the junction and change nothing, so it is not asked.
bool StandsStill(const PlannerRun& run, const ProgramLine& c, int axis) {
  const AxisMotionState& memory = run.axes[axis];
  return (c.delta[axis] < 1) & (memory.lastSpeed < 1) & (memory.residual == 0);
}

// Negotiates the entry of segment c with every axis; returns whether any axis lowered it.
bool NegotiateEntry(PlannerRun& run, const ProgramLine& c, Trial& trial) {
  const float length = c.delta[run.lead];
  run.step = run.entry / run.settings.machine.feedStepDivisor;
  int lowerer = -1;
  PendingSpeeds speeds(run);
  for (int axis = 0; axis < 8; ++axis) {
    speeds.Settle(axis);
    if (StandsStill(run, c, axis)) continue;
    int tries = 0, floorHits = 0;
    for (;;) {
      AxisCheck check = MakeCheck(run, c, axis, trial);
      CheckAxisTransition(check, run.axes, run.settings.channels, run.motors);
      if (check.verdict == kAxisAccepted) break;
      const float old = run.entry;
      LowerEntry(run, check, lowerer, length);
      ApplyFloor(run, check, tries, floorHits);
      RescaleMemory(run, old);
      speeds.Rescaled();
      speeds.Settle(axis);
      trial = Evaluate(run, c);
      if (floorHits > 1) break;  // nothing slower is planned; take the axis as it is
    }
  }
  speeds.SettleAll();
  return lowerer >= 0;
}

struct BrakeDistances {
  float accelerating = 0;   // s1: from the entry to the cruise speed, steps
  float braking = 0;        // s2: from the cruise speed to the exit, steps
  bool slowsFirst = false;  // the segment enters above its cruise speed
};

BrakeDistances Distances(float start, float cruise, float end, float a) {
  BrakeDistances d;
  if (start <= cruise) {
    const float t1 = (cruise - start) / a;
    d.accelerating = start * t1 + a * t1 * t1 / 2;
  } else {
    const float t1 = (start - cruise) / a;
    d.accelerating = start * t1 - a * t1 * t1 / 2;
    d.slowsFirst = true;
  }
  if (cruise > end) {
    const float t2 = (cruise - end) / a;
    d.braking = cruise * t2 - a * t2 * t2 / 2;
  }
  return d;
}

// Where segment p must start braking to leave it at `end`; false when it cannot (it enters
// above its cruise speed and has no room to slow down to the exit as well).
bool FindBrakePoint(PlannerRun& run, const ProgramLine& p, float end, float& b) {
  const float length = p.delta[p.leadAxis & 7];
  const float start = p.entrySpeed;
  const float cruise = std::max(p.feed, end);
  const float a = p.accel;
  const BrakeDistances d = Distances(start, cruise, end, a);
  // The walk back stopped here because braking from the entry to `end` fits the segment;
  // summed in two parts in floats, that distance can come out a hair longer than the segment.
  const float slack = length * 1e-4f;
  if (d.accelerating + d.braking <= length + slack) {
    b = std::max(length - d.braking, 0.0f);
  } else if (d.slowsFirst) {
    base::AddLogMessage(run.log,
                        "Ошибка в алгоритме. При оптимизации пересечением первый отрезок "
                        "с замедлением. Строка " +
                            LineSuffix(p));
    return false;
  } else if (start > end) {
    // The acceleration and the braking curves meet inside the segment.
    const float t = (start - end) / a;
    const float dist = end * t + a * t * t / 2;
    b = (length - dist) / 2;
  } else {
    const float t = (end - start) / a;
    const float dist = start * t + a * t * t / 2;
    b = dist + (length - dist) / 2;
  }
  if (b < 1) b = 0;
  if (b > length) {
    base::AddLogMessage(run.log,
                        "Feed - Точка торможения лежит за пределами отрезка." + LineSuffix(p));
    b = length / 2;
  }
  return true;
}

// Moves the braking point earlier until the segment really leaves at `end` or no earlier.
Kinematics CorrectBrakePoint(PlannerRun& run, ProgramLine& p, float end, float b) {
  const int lead = p.leadAxis & 7;
  Kinematics k = SegmentProfile(p, lead, p.entrySpeed);
  float shift = 0.01f;
  int moves = 0, doublings = 0;
  while (k.speed > end) {
    b -= shift;
    if (++moves % 200 == 0) {
      shift *= 2;
      ++doublings;
      if (doublings == 10) base::AddLogMessage(run.log, "Feed - Грубая ошибка Dt." + LineSuffix(p));
      if (doublings == 100)
        base::AddLogMessage(run.log, "Feed - Очень грубая ошибка Dt." + LineSuffix(p));
    }
    if (b < 0) {
      p.brakeStart = 1.0f;
      k = SegmentProfile(p, lead, p.entrySpeed);
      base::AddLogMessage(run.log, "Feed - Предел коррекции (Dt=0)." + LineSuffix(p));
      break;
    }
    p.brakeStart = b;
    k = SegmentProfile(p, lead, p.entrySpeed);
  }
  return k;
}

// Gives the segment that can brake within itself its braking point.
bool PlaceBrakePoint(PlannerRun& run, ProgramLine& p, float end) {
  p.exitSpeed = end;
  float b = 0;
  if (!FindBrakePoint(run, p, end, b)) return false;
  Kinematics k;
  if (b == 0) {
    p.brakeFlag = 0;
    p.feed = end;
    p.brakeSpeed = end - 0.01f;
    p.brakeStart = 0;
    k = SegmentProfile(p, p.leadAxis & 7, p.entrySpeed);
    if (k.speed > end)
      base::AddLogMessage(run.log, "Feed - Предел торможения (Dt=0 Fkor>Fk) ." + LineSuffix(p));
  } else {
    p.brakeFlag = 1;
    p.brakeSpeed = end - 0.01f;
    p.brakeStart = b;
    k = CorrectBrakePoint(run, p, end, b);
  }
  p.segmentTime = k.time;
  return true;
}

// Makes the segments before `index` reach `required` at its start: as many as needed become
// pure braking segments, the first that can absorb the rest gets a braking point. In a tail
// plan the first record's entry is fixed: needing to lower it refuses the tail.
TailPlan BackwardPass(PlannerRun& run, std::size_t index, float required) {
  run.lines[index].entrySpeed = required;
  float needed = required;
  std::size_t j = index;
  while (j > 0) {
    --j;
    ProgramLine& p = run.lines[j];
    // Only the start point and points this run has planned can take braking.
    if (p.state != kLineStart && p.state < kFirstPlannedState) continue;
    if (p.state == kLineStart || p.entrySpeed <= needed) break;
    const Kinematics k = AccelerateOver(needed, p.entrySpeed, p.delta[p.leadAxis & 7], p.accel);
    if (k.speed >= p.entrySpeed) break;
    if (j == run.floor) return TailPlan::EntryRefused;
    p.feed = required;
    p.brakeFlag = 0;
    p.brakeSpeed = required;
    p.brakeStart = 0;
    p.exitSpeed = needed;
    p.entrySpeed = k.speed;
    p.segmentTime = k.time;
    needed = k.speed;
    if (j == 0) return TailPlan::Planned;  // a list without a start point: nothing left to brake in
  }
  if (!PlaceBrakePoint(run, run.lines[j], needed)) return TailPlan::Failed;
  run.first = true;
  return TailPlan::Planned;
}

// Refuses segments the kinematics cannot handle: a coordinate beyond the float range, an
// acceleration or a feed of 0 or less, an infinite feed.
bool CheckSegment(const PlannerRun& run, const ProgramLine& segment, const ProgramLine& reported) {
  const int lead = segment.leadAxis & 7;
  for (float d : segment.delta)
    if (!std::isfinite(d)) {
      // A coordinate too large for the machine's numbers: no speed can be planned for it.
      base::AddLogMessage(run.log,
                          "Feed - Координата вне диапазона, строка " + LineSuffix(reported));
      return false;
    }
  if (!(segment.delta[lead] > 0)) return true;
  if (!(segment.accel > 0)) {
    int culprit = lead;
    const config::AxisChannel& leadChannel = Channel(run, lead);
    if ((segment.motion == 0 ? leadChannel.traverseAccel : leadChannel.workAccel) > 0)
      for (int i = 0; i < 8; ++i)
        if (segment.delta[i] > 0 && !(Channel(run, i).accelLimit > 0)) {
          culprit = i;
          break;
        }
    base::AddLogMessage(run.log, "Feed - Ускорение оси " + Channel(run, culprit).axisLetter +
                                     " не больше нуля, строка " + LineSuffix(reported));
    return false;
  }
  if (!(segment.feed > 0)) {
    base::AddLogMessage(run.log, "Feed - Подача не больше нуля, строка " + LineSuffix(reported));
    return false;
  }
  if (!std::isfinite(segment.feed)) {
    // A feed time factor of 0 turns every feed into infinity; the plan would be all NaN.
    base::AddLogMessage(run.log, "Feed - Подача вне диапазона, строка " + LineSuffix(reported));
    return false;
  }
  return true;
}

// Settings that ApplySettings refused would plan moves that the board cannot make or that
// leave an axis out: nothing is planned with them.
bool CheckSettingsAccepted(const PlannerRun& run) {
  for (const std::string& refusal : run.settings.refusals) base::AddLogMessage(run.log, refusal);
  return run.settings.refusals.empty();
}

// A refused entry is lowered by entry / feedStepDivisor. Below 0 that step raises the entry,
// and beyond 2^23 it is smaller than a float entry can lose: either way the same junction
// would be asked again forever.
bool CheckStepDivisor(const PlannerRun& run) {
  constexpr float kLargestStepDivisor = 8388608.0f;
  const float divisor = run.settings.machine.feedStepDivisor;
  if (divisor >= 0 && divisor <= kLargestStepDivisor) return true;
  base::AddLogMessage(
      run.log, "Feed - Делитель шага подачи вне диапазона: " + base::FormatTrimmed(divisor, 6));
  return false;
}

// Beyond 2^24 steps a float target no longer holds every whole step, so the steps the encoder
// rounds to would drift from the program; such a coordinate is refused with its line (a target
// of 10^20 would otherwise become a stream of gigabytes). The start point is where the machine
// stands and is not the program's to refuse; a coordinate beyond the float range is refused
// with its segment.
bool CheckTarget(const PlannerRun& run, const ProgramLine& line) {
  constexpr float kLargestTarget = 16777216.0f;
  if (line.state == kLineStart) return true;
  for (int i = 0; i < 8; ++i) {
    if (!std::isfinite(line.target[i]) || std::fabs(line.target[i]) <= kLargestTarget) continue;
    base::AddLogMessage(run.log, "Feed - Координата оси " + Channel(run, i).axisLetter +
                                     " дальше 16777216 шагов от нуля, строка " + LineSuffix(line));
    return false;
  }
  return true;
}

// An axis word without a number reads as 0: the axis would be sent to 0 on a typing slip.
bool RefuseBareAxisWord(const PlannerRun& run, const ProgramLine& line) {
  base::AddLogMessage(run.log, "Feed - Слово оси без числа, строка " + LineSuffix(line));
  return false;
}

// One pass over the segments the run will plan, before anything is changed.
bool CheckSegments(const PlannerRun& run, int32_t stopLine) {
  std::size_t owner = kNone;
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    const ProgramLine& line = run.lines[i];
    if (stopLine >= 0 && line.lineIndex == stopLine) break;
    if (line.flags & kFlagBareAxisWord) return RefuseBareAxisWord(run, line);
    if (line.state < kLineMotion) continue;
    if (!CheckTarget(run, line)) return false;
    if (owner != kNone && !CheckSegment(run, run.lines[owner], line)) return false;
    owner = i;
  }
  return owner == kNone || CheckSegment(run, run.lines[owner], run.lines[owner]);
}

// The motion point before `index` in list order (the top of the list when there is none).
// The walk back changed its exit, so planning resumes there. The last point met before this
// one is not always it: after a resume it is the later record whose walk back sent the pass
// there, and going on from that record would leave this one with the exit speed and the
// time of the entry it had before.
std::size_t PointBefore(const LineList& lines, std::size_t index) {
  for (std::size_t j = index; j-- > 0;)
    if (lines[j].state >= kLineMotion) return j;
  return 0;
}

// Reports every fiftieth of the list and at least once a second.
struct PlanProgress {
  const base::ProgressCallback& callback;
  float size = 0;
  float every = 0;
  float threshold = 0;
  int64_t lastReport = 0;
  uint32_t counter = 0;

  void Tick(int32_t record) {
    if (!callback) return;
    bool due = static_cast<float>(record) >= threshold;
    if (!due && (++counter & 255) == 0) due = base::TickMs() - lastReport > 1000;
    if (!due) return;
    while (threshold <= static_cast<float>(record)) threshold += every;
    lastReport = base::TickMs();
    const double p = static_cast<double>(record) * 100 / size;
    callback(static_cast<int32_t>(p), "Расставление подач - " + base::FormatFixed(p, 2) + "%");
  }
};

// The forward pass from record `i` on, walking back where a junction has to be slower.
TailPlan PlanRecords(PlannerRun& run, std::size_t i, int32_t stopLine,
                     const base::ProgressCallback& progress) {
  LineList& lines = run.lines;
  const float size = static_cast<float>(lines.size());
  PlanProgress report{progress, size, std::max(size / 50, 1.0f), 0, base::TickMs()};
  while (i < lines.size()) {
    ProgramLine& c = lines[i];
    if (stopLine >= 0 && c.lineIndex == stopLine) break;
    report.Tick(static_cast<int32_t>(i));  // the record: an arc line has many
    if (c.state < kLineMotion) {
      ++i;
      continue;
    }
    if (run.first && !Resume(run, i)) {
      run.nothingMoves = true;  // nothing moves: nothing to plan
      return TailPlan::Planned;
    }
    Shift(run, c);
    const float length = c.delta[run.lead];
    if (!(length > 0)) {
      // The last point: the machine comes to rest at the start speed of the axis that leads
      // the segment ending here. The point itself carries no segment, so its own lead axis
      // says nothing (it is channel 0).
      c.feed = run.entry = Channel(run, run.previousLead).startSpeed;
      c.exitSpeed = run.entry;
      c.segmentTime = 0;
      return BackwardPass(run, i, run.entry);
    }
    Trial trial = Evaluate(run, c);
    const bool lowered = NegotiateEntry(run, c, trial);
    if (lowered && i == run.floor) return TailPlan::EntryRefused;  // the board is there already
    // An axis that refuses even the slowest entry would send the same walk back forever;
    // once the segments before are braked for it, the entry is taken as it is. Remembered per
    // record: two such junctions in a row would otherwise take turns walking back.
    const bool again = lowered && !run.walkedBackAt.empty() && run.entry >= run.walkedBackAt[i];
    if (c.state == kLineStart) {
      c.entrySpeed = Channel(run, run.lead).startSpeed;
    } else if (!lowered || again) {
      c.entrySpeed = run.entry;
      c.state = kLinePlanned;
    } else {
      if (run.walkedBackAt.empty())
        run.walkedBackAt.assign(lines.size(), std::numeric_limits<float>::infinity());
      run.walkedBackAt[i] = run.entry;
      if (const TailPlan back = BackwardPass(run, i, run.entry); back != TailPlan::Planned)
        return back;
      // Plan again from the point before: its exit speed has changed.
      i = PointBefore(lines, i);
      continue;
    }
    c.exitSpeed = trial.profile.speed;
    c.segmentTime = trial.profile.time;
    run.nextEntry = trial.profile.speed;
    ++i;
  }
  return TailPlan::Planned;
}

}  // namespace

Kinematics AccelerateOver(float u, float vmax, float s, float a) {
  Kinematics k;
  k.speed = a * std::sqrt((u / a) * (u / a) + 2 * s / a);
  k.time = (k.speed - u) / a;
  if (k.speed > vmax) {
    k.speed = vmax;
    k.time = (vmax - u) / a;
    const float d = u * k.time + a * k.time * k.time / 2;
    k.time += (s - d) / vmax;
  }
  return k;
}

Kinematics DecelerateOver(float u, float vmin, float s, float a) {
  Kinematics k;
  if (s < u * u / (2 * a)) {
    k.speed = a * std::sqrt((u / a) * (u / a) - 2 * s / a);
    k.time = (u - k.speed) / a;
  }
  if (k.speed < vmin) {
    k.speed = vmin;
    k.time = (u - vmin) / a;
    const float d = u * k.time - a * k.time * k.time / 2;
    k.time += (s - d) / vmin;
  }
  return k;
}

Kinematics SegmentProfile(const ProgramLine& segment, int32_t leadAxis, float u) {
  const float s = segment.delta[leadAxis & 7];
  const float a = segment.accel;
  const float feed = segment.feed;
  if (segment.brakeFlag == 0) return Toward(u, feed, s, a);
  float s1 = segment.brakeStart;
  float s2 = s - s1;
  if (s2 < 0) {
    s1 = s - 1;
    s2 = 1;
  }
  const Kinematics first = Toward(u, feed, s1, a);
  const float w = first.speed;
  const float b = segment.brakeSpeed;
  Kinematics second;
  // Entering above the feed, a speed within one step/s of the braking speed counts as there.
  const bool holds = u <= feed ? w == b : w + 1 > b;
  if (w > b)
    second = DecelerateOver(w, b, s2, a);
  else if (holds)
    second = {s2 / b, b};
  else
    second = AccelerateOver(w, b, s2, a);
  return {first.time + second.time, second.speed};
}

bool PlanFeeds(LineList& lines, const config::Settings& settings,
               const config::MotorProfiles& motors, int32_t stopLine, base::MessageLog& log,
               const base::ProgressCallback& progress) {
  PlannerRun run{lines, settings, motors, log};
  if (!CheckSettingsAccepted(run) || !CheckStepDivisor(run) || !CheckSegments(run, stopLine))
    return false;
  for (int i = 0; i < 8; ++i) run.axes[i].speedLimit = settings.channels[i].maxSpeed;
  if (PlanRecords(run, 0, stopLine, progress) != TailPlan::Planned) return false;
  if (run.nothingMoves) return true;
  base::Report(progress, 100, "Сделано.");
  return true;
}

void ResetTail(LineList& lines, std::size_t from, const config::Settings& settings) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    ProgramLine& line = lines[i];
    line.brakeFlag = 0;
    line.brakeSpeed = 0;
    line.brakeStart = 0;
    if (line.state < kLineMotion) continue;
    if (line.state == kLinePlanned) line.state = kLineMotion;
    if (line.delta[line.leadAxis & 7] > 0) SetSegmentFeed(line, settings);
  }
}

TailPlan PlanTail(LineList& lines, std::size_t from, float entry, const config::Settings& settings,
                  const config::MotorProfiles& motors, base::MessageLog& log) {
  if (from == 0 || from >= lines.size() || lines[from].state < kLineMotion) return TailPlan::Failed;
  ResetTail(lines, from, settings);
  PlannerRun run{lines, settings, motors, log};
  if (!CheckSettingsAccepted(run) || !CheckStepDivisor(run) || !CheckSegments(run, -1))
    return TailPlan::Failed;
  for (int i = 0; i < 8; ++i) run.axes[i].speedLimit = settings.channels[i].maxSpeed;
  run.floor = from;
  run.fixedEntry = entry;
  return PlanRecords(run, from, -1, nullptr);
}

}  // namespace zelvo::gcode
