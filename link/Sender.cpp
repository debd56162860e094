// NC_Do: the only writer of the port. Handshake, StreamData frames paced by the board's
// buffer, the one Command / request frame of the slot, and their retries.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/Clock.h"
#include "link/ControllerLink.h"

namespace zelvo::link {
namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr int kWriteLimitMs = 2000;
constexpr int kHandshakeCountdownMs = 150;
constexpr int kCommandCountdownMs = 100;
constexpr int kStreamTries = 20;
constexpr int kStreamAckPolls = 20;
constexpr int kStreamAckPollMs = 50;
constexpr int kCommandTries = 4;

enum class AckWait { Acknowledged, Rejected, Expired, Stopped };

bool Stopped(const ControllerLink& link) {
  return link.stopRequest.load() != kRun;
}

void Drain(std::counting_semaphore<>& sem) {
  while (sem.try_acquire()) {
  }
}

// Clears the answer flags and empties the semaphores before a write, so an answer that
// arrives while the write is still completing counts for this frame.
void PrepareForAnswer(ControllerLink& link) {
  link.ackFlag = 0;
  link.rejectFlag = 0;
  Drain(link.semTimeout);
  Drain(link.semStartTimeout);
}

// Sleeps up to `ms` in short steps; false when a stop was asked meanwhile.
bool Nap(ControllerLink& link, int ms) {
  const int64_t end = base::TickMs() + ms;
  while (!Stopped(link)) {
    const int64_t left = end - base::TickMs();
    if (left <= 0) return true;
    base::SleepMs(std::min<int64_t>(left, 10));
  }
  return false;
}

// Starts a countdown of `ms` and waits for its outcome. The wait carries its own deadline
// and the countdown's number, so neither the end of an earlier countdown nor a stray
// signal can end it early; only an answer for this frame or this countdown's end does.
AckWait WaitForAnswer(ControllerLink& link, int ms) {
  const uint32_t number = link.countdownNumber.fetch_add(1) + 1;
  link.timeoutMs = ms;
  link.timeoutExpired = 0;
  link.semStartTimeout.release();
  const auto deadline = SteadyClock::now() + Ms(ms);
  for (;;) {
    if (link.ackFlag.load() == 1) return AckWait::Acknowledged;
    if (Stopped(link)) return AckWait::Stopped;
    if (link.rejectFlag.exchange(0) == 1) return AckWait::Rejected;
    if (link.expiredCountdown.load() == number) return AckWait::Expired;
    if (!link.semTimeout.try_acquire_until(deadline)) {
      link.timeoutExpired = 1;
      return link.ackFlag.load() == 1 ? AckWait::Acknowledged : AckWait::Expired;
    }
  }
}

// The text code of a failed write: 258 when the limit ran out, else 0.
std::string WriteCode(int result) {
  return result == platform::kWriteTimedOut ? "258" : "0";
}

// A given-up frame leaves a gap: nothing after it may reach the board, not even after a
// handshake of this same sender succeeds again.
void AbandonTransfer(ControllerLink& link) {
  link.streaming = 0;
  link.streamCut = 1;
  std::lock_guard queue(link.queueMutex);
  link.streamQueue.Clear();
}

// After any lost frame (a stream frame given up, a command that got no answer, a failed
// write) the job in progress cannot go on: its rest must not follow the next handshake.
void LoseConnection(ControllerLink& link, const std::string& text) {
  if (link.streaming.load() == 1) AbandonTransfer(link);  // before the text, which readers wait for
  AppendLinkLog(link, text);
  link.connected = 0;
}

// false when the thread has to end (a write failed or a stop was asked).
bool Handshake(ControllerLink& link) {
  const std::vector<uint8_t> hello = BuildFrame(FrameType::Handshake, 4);
  std::copy(hello.begin(), hello.end(), link.streamFrame.begin());
  link.streamFrameLength = kHeaderSize;
  while (link.connected.load() == 0) {
    PrepareForAnswer(link);
    const int r =
        link.portHandle.Write(link.streamFrame.data(), link.streamFrameLength, kWriteLimitMs);
    if (Stopped(link)) return false;
    if (r != 0) {
      LoseConnection(link, "|NC_Do -> Ошибка передачи COM порта");
      return false;
    }
    const AckWait answer = WaitForAnswer(link, kHandshakeCountdownMs);
    if (answer == AckWait::Acknowledged) {
      // A new connection learns afresh how the board acknowledges stream data.
      link.streamAckedByStatus = 0;
      link.unreportedBytes = 0;
      link.statusAsked = 0;
      link.wasConnected = 1;
      link.connected = 1;
      return true;
    }
    if (answer == AckWait::Stopped) return false;
  }
  return true;
}

// Builds the next StreamData frame of `n` bytes from the front of the queue.
void BuildStreamFrame(ControllerLink& link, int32_t n) {
  link.streamSequence = static_cast<uint8_t>(link.streamSequence + 1);
  link.streamFrame[frame::sequence] = link.streamSequence;
  link.streamFrame[frame::type] = static_cast<uint8_t>(FrameType::StreamData);
  int32_t got = 0;
  {
    std::lock_guard queue(link.queueMutex);
    got = link.streamQueue.GetBytes(link.streamFrame.data() + kHeaderSize, n);
    link.streamTaken += got;
  }
  link.streamFrameLength = got + kHeaderSize;
  SealFrame(link.streamFrame.data(), static_cast<std::size_t>(link.streamFrameLength));
}

// Polls for the acknowledgement about 1 s (20 polls 50 ms apart); the semaphore lets an
// answer end the poll at once instead of at the next 50 ms mark.
// Whether an answer for the StreamData frame in flight arrived. A command the board answered
// late was sent again, and every copy is answered with an Ack; such an Ack taken for a
// stream frame the board lost would leave a gap. So once the board has answered a stream
// frame with a Status frame, only a Status frame acknowledges one.
bool StreamFrameAcknowledged(ControllerLink& link) {
  if (link.statusAck.load() == 1) {
    link.streamAckedByStatus = 1;
    return true;
  }
  return link.ackFlag.load() == 1 && link.streamAckedByStatus.load() == 0;
}

bool PollForAck(ControllerLink& link) {
  for (int i = 0; i < kStreamAckPolls; ++i) {
    const auto slotEnd = SteadyClock::now() + Ms(kStreamAckPollMs);
    while (!StreamFrameAcknowledged(link) && !Stopped(link) &&
           link.semTimeout.try_acquire_until(slotEnd)) {
    }
    if (StreamFrameAcknowledged(link)) return true;
    if (Stopped(link)) return false;
  }
  return StreamFrameAcknowledged(link);
}

// An answer carries no frame number. After a frame that went out more than once, the board
// may still answer a copy it took late, and that answer must not stand in for the next
// frame's, which the board may have lost: wait until the line has been quiet for one whole
// acknowledgement window. Bounded, so a chattering board cannot hold the sender.
constexpr int kLateAnswerRounds = 5;

bool DrainLateAnswers(ControllerLink& link) {
  for (int round = 0; round < kLateAnswerRounds; ++round) {
    link.ackFlag = 0;
    link.statusAck = 0;
    if (!Nap(link, kStreamAckPolls * kStreamAckPollMs)) return false;
    if (link.ackFlag.load() == 0 && link.statusAck.load() == 0) break;
  }
  link.ackFlag = 0;
  link.statusAck = 0;
  return true;
}

// A board that has answered stream data with Status frames and now answers a frame try after
// try with a bare Ack only cannot be told from a stale Ack standing in for a lost frame: it
// is not trusted. Late answers to repeated commands never fill this many windows in a row.
constexpr int kBareAckTries = 3;
constexpr const char* kBareAckText =
    "|NC_Do -> Ошибка передачи: поток подтверждён Ack вместо Status";

// A try the board answered, but only with a bare Ack while a Status is needed.
bool AnsweredWithBareAck(const ControllerLink& link) {
  return link.streamAckedByStatus.load() == 1 && link.ackFlag.load() == 1 &&
         link.statusAck.load() == 0;
}

enum class FrameEnd { Sent, Given, ThreadEnds };

// The tries of one frame; the caller has marked the sender as repeating from the second on.
FrameEnd TryStreamFrame(ControllerLink& link) {
  int bareAnswers = 0;
  for (int attempt = 0; attempt < kStreamTries; ++attempt) {
    if (attempt == 1) link.streamRepeating = 1;
    link.ackFlag = 0;
    link.statusAck = 0;
    const int r =
        link.portHandle.Write(link.streamFrame.data(), link.streamFrameLength, kWriteLimitMs);
    if (Stopped(link)) return FrameEnd::ThreadEnds;
    if (r != 0) {
      LoseConnection(link, "|NC_Do -> Ошибка передачи COM порта[" + WriteCode(r) + "]");
      return FrameEnd::ThreadEnds;
    }
    if (PollForAck(link)) {
      link.streamAcked += link.streamFrameLength - kHeaderSize;
      if (link.statusAck.load() == 0) link.unreportedBytes += link.streamFrameLength - kHeaderSize;
      return attempt == 0 || DrainLateAnswers(link) ? FrameEnd::Sent : FrameEnd::ThreadEnds;
    }
    if (Stopped(link)) return FrameEnd::ThreadEnds;
    if (link.streaming.load() == 0)
      return FrameEnd::Sent;  // stopped or ended meanwhile: not sent again
    bareAnswers = AnsweredWithBareAck(link) ? bareAnswers + 1 : 0;
    if (bareAnswers == kBareAckTries) {
      LoseConnection(link, kBareAckText);
      return FrameEnd::Given;
    }
    if (!Nap(link, link.fillFifths.load() < 3 ? 100 : 1000)) return FrameEnd::ThreadEnds;
  }
  LoseConnection(link, "|NC_Do -> Ошибка передачи нет ACK");
  return FrameEnd::Given;
}

// false when the thread has to end.
bool SendStreamFrame(ControllerLink& link, int32_t bytes) {
  BuildStreamFrame(link, bytes);
  const FrameEnd end = TryStreamFrame(link);
  link.streamRepeating = 0;
  return end != FrameEnd::ThreadEnds;
}

// A copy of a command sent after a countdown ran out may still be answered, with the bare Ack
// a command gets, also when the command was given up. Taken for the next frame's answer (the
// handshake that follows, a stream frame of a connection that has not yet learnt how the
// board acknowledges, a start the board lost), it would pass a lost frame as sent: nothing
// goes out until those answers came. The caller has its slot back meanwhile.
bool WaitOutCommandCopies(ControllerLink& link) {
  link.streamRepeating = 1;
  const bool going = DrainLateAnswers(link);
  link.streamRepeating = 0;
  return going;
}

// Answers carry no frame number and every copy of a command is the same command, so an
// answer that comes after the last countdown ran out still says the board took it: a board
// still busy with the frames before it reads the command late, and giving the link up then
// would cut the job for nothing. One acknowledgement window more is waited before the command
// counts as lost. No answer of an earlier frame can stand in: each frame sent more than once
// has had its late answers waited out before the next one went.
constexpr int kLateCommandAnswerMs = kStreamAckPolls * kStreamAckPollMs;

bool LateAnswerCame(ControllerLink& link) {
  const int64_t end = base::TickMs() + kLateCommandAnswerMs;
  while (link.ackFlag.load() == 0 && base::TickMs() < end)
    if (!Nap(link, 5)) return false;
  return link.ackFlag.load() == 1;
}

// false when the thread has to end.
bool SendCommandFrame(ControllerLink& link) {
  const int32_t length = link.commandFrameLength.load();
  WriteU32(link.commandFrame.data(),
           FrameChecksum(link.commandFrame.data(), static_cast<std::size_t>(length)));
  bool acknowledged = false;
  int tries = kCommandTries;
  for (; tries > 0 && !acknowledged;) {
    PrepareForAnswer(link);
    const int r = link.portHandle.Write(link.commandFrame.data(), length, kWriteLimitMs);
    if (Stopped(link)) break;
    if (r != 0) {
      // The link is down before the caller sees its command failed, so it never reads both.
      LoseConnection(link, "|NC_Do -> Ошибка передачи COM порта [" + WriteCode(r) + "]");
      link.commandState = kSlotFailed;
      return false;
    }
    if (link.commandWantsAck.load() == 0) {
      acknowledged = true;
      break;
    }
    const AckWait answer = WaitForAnswer(link, kCommandCountdownMs);
    if (answer == AckWait::Acknowledged)
      acknowledged = true;
    else if (answer == AckWait::Expired)
      --tries;  // a rejection resends without counting
    else if (answer == AckWait::Stopped)
      break;
  }
  if (!acknowledged && tries == 0 && LateAnswerCame(link)) acknowledged = true;
  if (acknowledged) {
    link.commandState = kSlotSent;
    return tries == kCommandTries || WaitOutCommandCopies(link);
  }
  LoseConnection(link, "|NC_Do -> Ошибка передачи нет ACK");
  link.commandState = kSlotFailed;
  return !Stopped(link) && WaitOutCommandCopies(link);
}

// The board's fill in fifths as the sender paces by it: the last report, or, after bare Acks,
// the last reported fill with the bytes taken since counted in.
int32_t PacingFifths(const ControllerLink& link) {
  const int64_t unreported = link.unreportedBytes.load();
  if (unreported == 0) return link.fillFifths.load();
  int64_t size = 0;
  {
    std::lock_guard lock(link.frameMutex);
    size = ReadI32(link.info.data() + info::bufferSize);
  }
  if (size <= 0) return link.fillFifths.load();
  return static_cast<int32_t>(
      std::min<int64_t>((link.reportedFill.load() + unreported) * 5 / size, 5));
}

bool StreamDue(const ControllerLink& link, int32_t queued) {
  return queued > 0 && PacingFifths(link) < 3 && link.streaming.load() == 1;
}

// Puts a StatusRequest without acknowledgement into the free slot; statusAsked until a Status
// frame came. Nothing when the slot is busy (a frame waiting there goes first).
void AskForStatus(ControllerLink& link) {
  std::lock_guard slot(link.commandMutex);
  if (link.commandState.load() == kSlotQueued) return;
  link.commandFrame[frame::type] = static_cast<uint8_t>(FrameType::StatusRequest);
  WriteU16(link.commandFrame.data() + frame::length, kHeaderSize);
  link.commandWantsAck = 0;
  link.commandFrameLength = kHeaderSize;
  link.statusAsked = 1;
  link.commandState = kSlotQueued;
  link.semBuf.release();
}

// Held back by the guess alone: the board is asked for its fill, once until it answers, when
// the slot is free (a frame waiting there goes first and may be such a request anyway).
void AskForFillWhenGuessing(ControllerLink& link, int32_t queued) {
  if (queued == 0 || link.streaming.load() != 1 || link.unreportedBytes.load() == 0) return;
  if (link.statusAsked.load() == 1 || PacingFifths(link) < 3) return;
  AskForStatus(link);
}

// Held back, the sender waits for the board to move on, which only a Status frame tells. A
// board that reports only when asked is asked after 100 ms without a report.
void AskForPositionWhenHeld(ControllerLink& link) {
  constexpr int64_t kQuietMs = 100;
  const uint32_t seen = link.statusFrames.load();
  const int64_t now = base::TickMs();
  if (seen != link.heldStatusSeen) {
    link.heldStatusSeen = seen;
    link.heldStatusMs = now;
    return;
  }
  if (now - link.heldStatusMs < kQuietMs || link.statusAsked.load() == 1) return;
  link.heldStatusMs = now;
  AskForStatus(link);
}

// The queue belongs to its filler until streaming is 1, so it is only looked at then.
int32_t QueuedBytes(ControllerLink& link) {
  if (link.streaming.load() != 1) return 0;
  std::lock_guard queue(link.queueMutex);
  return link.streamQueue.Count();
}

// The look-ahead of a paced stream. The board executes segment k, the one holding the last
// byte it consumed: somewhere between its start and its end, since a Move is consumed whole
// when it begins and an Interp's bit data as it runs. Segments that begin lookAheadMs or more
// after k's start stay in the queue, except those the board needs to run on for minAheadMs
// past k's end, and always the two whole ones after k; a long segment goes whole. Returns the
// stream offset the frames may reach (INT64_MAX: no limit), and the planned seconds from k's
// end to the bytes taken so far.
struct LookAhead {
  int64_t limit = INT64_MAX;
  double ahead = 0;  // s
};

// The offset of the first segment that begins at planned time `t` or later (the one after
// the first to end there), or INT64_MAX when none does.
int64_t FirstBeginningAt(const gcode::StreamIndex& index, double t) {
  const std::vector<gcode::SegmentMark>& marks = index.marks;
  const auto ending =
      std::lower_bound(marks.begin(), marks.end(), t,
                       [](const gcode::SegmentMark& m, double time) { return m.endTime < time; });
  const auto first = static_cast<std::size_t>(ending - marks.begin()) + 1;
  return first < marks.size() ? marks[first].offset : INT64_MAX;
}

LookAhead LookAheadOf(const ControllerLink& link, const gcode::StreamIndex& index) {
  const std::vector<gcode::SegmentMark>& marks = index.marks;
  const int64_t board = BoardStreamOffset(link);
  std::size_t k = board > 0 ? gcode::MarkAt(index, board - 1) : marks.size();
  double begins = 0, ends = 0;
  if (k < marks.size()) {
    begins = k == 0 ? 0 : marks[k - 1].endTime;
    ends = marks[k].endTime;
  } else {
    k = 0;  // before the first segment: it counts as the executing one
    ends = marks[0].endTime;
  }
  LookAhead look;
  look.ahead = gcode::PlannedTimeAt(index, link.streamTaken.load()) - ends;
  const int64_t byTime =
      std::max(FirstBeginningAt(index, begins + link.lookAheadMs.load() / 1000.0),
               FirstBeginningAt(index, ends + link.minAheadMs.load() / 1000.0));
  if (byTime == INT64_MAX || k + 2 >= marks.size()) return look;
  look.limit = std::max(byTime, gcode::MarkEnd(index, k + 2));
  return look;
}

// How many bytes the next StreamData frame carries (0: none now); `held` says when the
// look-ahead alone keeps them back. Within the look-ahead a frame waits to fill a quarter of
// its room, unless the board is less than minAheadMs ahead or the stream's end is in reach.
int32_t FrameBytes(ControllerLink& link, int32_t queued, bool& held) {
  held = false;
  const int32_t n = std::min<int32_t>(queued, kMaxPayload);
  std::lock_guard queue(link.queueMutex);
  const gcode::StreamIndex& index = link.streamIndex;
  if (index.marks.empty()) return n;
  const LookAhead look = LookAheadOf(link, index);
  const int64_t room = look.limit - link.streamTaken.load();
  const bool shortOfMotion = look.ahead < link.minAheadMs.load() / 1000.0;  // past k's end
  if (room <= 0 || (room < kMaxPayload / 4 && room < queued && !shortOfMotion)) {
    held = true;
    return 0;
  }
  return static_cast<int32_t>(std::min<int64_t>(n, room));
}

// Sleeps on SEM_BUF for lack of work. The buffer may have drained between the pass's look
// and senderWaiting = 1, when the receiver would not wake us: look once more, and bound the
// sleep anyway. With bytes waiting for the board to move on (its buffer full, or the
// look-ahead reached), every Status frame wakes it, and a board that reports only when asked
// is asked.
void WaitForWork(ControllerLink& link, bool held) {
  const int32_t queued = QueuedBytes(link);
  AskForFillWhenGuessing(link, queued);
  const bool waitsForBoard = held || queued > 0;
  if (waitsForBoard) AskForPositionWhenHeld(link);
  link.senderWaiting = waitsForBoard ? 3 : 1;
  bool idle = !StreamDue(link, QueuedBytes(link));
  if (!idle && held) {
    bool stillHeld = false;
    idle = FrameBytes(link, QueuedBytes(link), stillHeld) == 0;
  }
  // Waiting for the board, the sleep ends in time for the next request for a report.
  if (idle) link.semBuf.try_acquire_for(Ms(held ? 20 : waitsForBoard ? 100 : 1000));
  link.senderWaiting = 0;
}

// One pass of the main loop; false when the thread has to end.
bool SenderPass(ControllerLink& link) {
  while (!link.portHandle.IsOpen() || PortName(link).empty()) {
    link.connected = 0;
    if (!Nap(link, 500)) return false;
  }
  if (Stopped(link)) return false;
  if (link.connected.load() == 0 && !Handshake(link)) return false;
  if (Stopped(link)) return false;
  const int32_t queued = QueuedBytes(link);
  if (queued == 0 && link.streaming.load() == 1) link.streaming = 0;
  bool held = false;
  const int32_t bytes = StreamDue(link, queued) ? FrameBytes(link, queued, held) : 0;
  const bool streamDue = bytes > 0;
  if (streamDue && !SendStreamFrame(link, bytes)) return false;
  if (link.connected.load() == 1 && link.commandState.load() == kSlotQueued &&
      !SendCommandFrame(link))
    return false;
  if (!streamDue) WaitForWork(link, held);
  return !Stopped(link);
}

}  // namespace

int64_t BoardStreamOffset(const ControllerLink& link) {
  const int64_t buffered = int64_t{link.reportedFill.load()} + link.unreportedBytes.load();
  return std::max<int64_t>(0, link.streamAcked.load() - buffered);
}

void BeginStream(ControllerLink& link, gcode::StreamIndex index) {
  link.streamIndex = std::move(index);
  link.streamTaken = 0;
  link.streamAcked = 0;
}

void NC_Do(ControllerLink& link) {
  while (SenderPass(link)) {
  }
  link.senderRunning = false;
}

}  // namespace zelvo::link
