#include "link/FrameAssembler.h"

#include <cstring>

#include "link/Frame.h"

namespace zelvo::link {
namespace {

constexpr int32_t kPatienceBytes = 100;  // implausible lengths with more buffered: start over

uint16_t FrontLength(const FrameAssembler& a) {
  return ReadU16(a.buffer.data() + frame::length);
}

void DropFront(FrameAssembler& a, int32_t count) {
  std::memmove(a.buffer.data(), a.buffer.data() + count, static_cast<std::size_t>(a.fill - count));
  a.fill -= count;
}

// A length field above the largest frame: the boundary was lost. Drops one byte and tells
// whether the front now reads as a plausible frame start.
bool Resynchronise(FrameAssembler& a) {
  DropFront(a, 1);
  if (a.fill >= kHeaderSize && FrontLength(a) <= kMaxFrame) return true;
  if (a.fill > kPatienceBytes) a.fill = 0;
  return false;
}

}  // namespace

void AppendBytes(FrameAssembler& a, std::span<const uint8_t> piece) {
  for (uint8_t byte : piece) {
    a.buffer[static_cast<std::size_t>(a.fill)] = byte;
    if (++a.fill >= FrameAssembler::kCapacity) a.fill = 0;
  }
}

bool TakeFrame(FrameAssembler& a, std::vector<uint8_t>& frame) {
  if (a.fill < kHeaderSize) return false;
  if (FrontLength(a) > kMaxFrame && !Resynchronise(a)) return false;
  const int32_t length = FrontLength(a);
  if (length < kHeaderSize) {
    a.fill = 0;  // shorter than its own header: nothing behind it can be trusted
    return false;
  }
  if (a.fill < length) return false;
  if (FrameChecksum(a.buffer.data(), static_cast<std::size_t>(length)) !=
      ReadU32(a.buffer.data())) {
    a.fill = 0;
    return false;
  }
  frame.assign(a.buffer.begin(), a.buffer.begin() + length);
  DropFront(a, length);
  return true;
}

}  // namespace zelvo::link
