/*
 * Cuts the incoming byte stream into checked frames. ReceiveBytes appends to `pending` and stamps
 * the arrival time; TakeFrame then hands out at most one frame or one error a call, judging pauses
 * by that stamp. Both must be given times from the same millisecond clock.
 */
#include "sim/BoardReceiver.h"

#include "link/Frame.h"

namespace zelvo::sim {

void ReceiveBytes(BoardReceiver& receiver, std::span<const uint8_t> bytes, int64_t nowMs) {
  if (bytes.empty()) return;
  receiver.lastByteMs = nowMs;
  // With 2000 bytes held, 48 more still fit; 49 lose the held and the new bytes alike. The flag
  // keeps the loss known until the next TakeFrame.
  if (receiver.pending.size() + bytes.size() > kReadBufferSize) {
    receiver.pending.clear();
    receiver.overflowed = true;
    return;
  }
  receiver.pending.insert(receiver.pending.end(), bytes.begin(), bytes.end());
}

namespace {

Take Fail(BoardReceiver& receiver, int32_t code, int32_t& errorCode) {
  receiver.pending.clear();
  errorCode = code;
  return Take::Error;
}

// A frame that began but stopped arriving is given up after a gap in the bytes, not after a
// fixed time from its start: at the line rate a full frame takes almost 90 ms.
bool StoppedArriving(const BoardReceiver& receiver, int64_t nowMs) {
  return !receiver.pending.empty() && nowMs - receiver.lastByteMs >= kFrameGapMs;
}

}  // namespace

Take TakeFrame(BoardReceiver& receiver, int64_t nowMs, std::vector<uint8_t>& frame,
               int32_t& errorCode) {
  // Comes first because bytes stored since the loss may start in mid-frame; Fail drops them as
  // well.
  if (receiver.overflowed) {
    receiver.overflowed = false;
    return Fail(receiver, link::kReadOverflow, errorCode);
  }
  std::vector<uint8_t>& bytes = receiver.pending;
  if (bytes.size() < link::kHeaderSize)
    return StoppedArriving(receiver, nowMs) ? Fail(receiver, link::kFrameTimeout, errorCode)
                                            : Take::Nothing;
  const std::size_t length = link::ReadU16(bytes.data() + link::frame::length);
  // Checked before waiting for the rest, so an impossible length is reported at once instead of
  // after the gap.
  if (length < link::kHeaderSize || length > link::kMaxFrame)
    return Fail(receiver, link::kBadSize, errorCode);
  if (bytes.size() < length)
    return StoppedArriving(receiver, nowMs) ? Fail(receiver, link::kFrameTimeout, errorCode)
                                            : Take::Nothing;
  if (link::FrameChecksum(bytes.data(), length) !=
      link::ReadU32(bytes.data() + link::frame::checksum))
    return Fail(receiver, link::kBadChecksum, errorCode);
  frame.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  // Bytes behind the frame stay as the start of the next one, which a further call can take.
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  return Take::Frame;
}

void ResetReceiver(BoardReceiver& receiver) {
  receiver = {};
}

}  // namespace zelvo::sim
