#include "ops/FeedOverride.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/Clock.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"

namespace zelvo::ops {
namespace {

using gcode::SegmentMark;
using gcode::StreamIndex;

// The first mark at or after stream offset `from` that may begin a new tail: a segment of the
// program whose predecessor is one too (the stream continues from that predecessor's end).
std::size_t FirstSplicePoint(const StreamIndex& index, int64_t from) {
  const std::vector<SegmentMark>& marks = index.marks;
  auto k = static_cast<std::size_t>(
      std::lower_bound(marks.begin(), marks.end(), from,
                       [](const SegmentMark& m, int64_t offset) { return m.offset < offset; }) -
      marks.begin());
  while (k < marks.size() && (k == 0 || !marks[k - 1].program || !marks[k].program)) ++k;
  return k;
}

// Plans the tail from mark `k` on, or from the first later mark whose junction speed the axes
// can keep; k becomes that mark (marks.size(): none can).
gcode::TailPlan PlanFromSplicePoint(Host& host, const StreamIndex& index, std::size_t& k) {
  for (; k < index.marks.size(); ++k) {
    const gcode::TailPlan plan =
        gcode::PlanTail(host.programLines, index.marks[k].record, index.marks[k - 1].exitSpeed,
                        host.settings, host.motors, host.log);
    if (plan != gcode::TailPlan::EntryRefused) return plan;
  }
  return gcode::TailPlan::EntryRefused;
}

// Swaps the queue's bytes from mark k on for the new tail, unless the sender has already
// taken bytes beyond that boundary or the stream was ended meanwhile. The queue then holds
// the old bytes up to the boundary and the new ones after it: nothing is sent twice or skipped.
bool Splice(Host& host, std::size_t k, gcode::ByteQueue& bytes, StreamIndex& tail) {
  link::ControllerLink& link = host.link;
  std::lock_guard queue(link.queueMutex);
  StreamIndex& index = link.streamIndex;
  const int64_t taken = link.streamTaken.load();
  const int64_t boundary = index.marks[k].offset;
  // A stop or a lost link empties the queue: what it held is no longer the rest of this stream.
  const bool intact =
      link.streaming.load() == 1 && link.streamQueue.Count() == index.endOffset - taken;
  if (!intact || taken > boundary) return false;
  link.streamQueue.KeepFront(static_cast<int32_t>(boundary - taken));
  std::vector<uint8_t> piece(static_cast<std::size_t>(std::min(bytes.Count(), 1 << 16)));
  while (bytes.Count() > 0) {
    const int32_t n = bytes.GetBytes(piece.data(), static_cast<int32_t>(piece.size()));
    link.streamQueue.PutBytes(piece.data(), n);
  }
  index.marks.resize(k);
  index.marks.insert(index.marks.end(), tail.marks.begin(), tail.marks.end());
  index.endOffset = tail.endOffset;
  index.endTime = tail.endTime;
  return true;
}

// The run timer counts down the new remaining time from now.
void RestartTimer(Host& host) {
  host.shell.timerStart.store(base::NowSeconds());
  host.shell.timerSeconds.store(static_cast<int32_t>(std::nearbyint(RemainingJobSeconds(host))));
}

}  // namespace

float RemainingJobSeconds(Host& host) {
  std::lock_guard queue(host.link.queueMutex);
  const StreamIndex& index = host.link.streamIndex;
  if (index.marks.empty()) return 0;
  const double board = gcode::PlannedTimeAt(index, link::BoardStreamOffset(host.link));
  return static_cast<float>(std::max(0.0, index.endTime - board));
}

OverrideResult ChangeFeedOverride(Host& host, float percent) {
  host.settings.machine.processingSpeed = std::clamp(percent, 1.0f, 120.0f);
  OverrideResult result;
  // Only this thread changes the index, so it is read here without the queue's lock.
  const StreamIndex& index = host.link.streamIndex;
  if (host.shell.jobActive.load() == 0 || host.link.streaming.load() == 0 || index.marks.empty())
    return result;
  // A splice point the sender passes while the tail is computed is tried again further on,
  // as far beyond as the sender got meanwhile, twice over.
  int64_t margin = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int64_t taken = host.link.streamTaken.load();
    std::size_t k = FirstSplicePoint(index, taken + margin);
    if (k >= index.marks.size()) break;
    const gcode::TailPlan plan = PlanFromSplicePoint(host, index, k);
    if (plan == gcode::TailPlan::Failed) {
      base::AddLogMessage(host.log, "Скорость обработки не изменена: подачи не рассчитаны.");
      result.change = OverrideChange::Failed;
      return result;
    }
    if (k >= index.marks.size()) break;
    gcode::ByteQueue bytes;
    StreamIndex tail;
    gcode::EncodeTail(host.programLines, index, k, host.settings, bytes, tail);
    const int32_t line = host.programLines[index.marks[k].record].lineIndex;
    if (Splice(host, k, bytes, tail)) {
      RestartTimer(host);
      base::AddLogMessage(host.log,
                          fmt::format("Скорость обработки {}% со строки {}",
                                      std::lround(host.settings.machine.processingSpeed), line));
      result.change = OverrideChange::Applied;
      result.fromLine = line;
      return result;
    }
    if (host.link.streaming.load() == 0) return result;
    margin = 2 * (host.link.streamTaken.load() - taken) + 1;
  }
  result.change = OverrideChange::NothingLeft;
  return result;
}

}  // namespace zelvo::ops
