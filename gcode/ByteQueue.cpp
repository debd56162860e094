#include "gcode/ByteQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zelvo::gcode {

void ByteQueue::Initialise() {
  chunks_.clear();
  readIndex_ = writeIndex_ = count_ = 0;
  initialised_ = false;
  writeChunk_ = nullptr;
  Chunk first(new (std::nothrow) uint8_t[kChunkSize]);
  if (!first) return;
  writeChunk_ = first.get();
  chunks_.push_back(std::move(first));
  initialised_ = true;
}

bool ByteQueue::Grow() {
  Chunk next(new (std::nothrow) uint8_t[kChunkSize]);
  if (!next) {
    // Out of memory: the content is lost rather than half kept.
    Initialise();
    return false;
  }
  writeChunk_ = next.get();
  chunks_.push_back(std::move(next));
  writeIndex_ = 0;
  return true;
}

void ByteQueue::PutSlow(uint8_t value) {
  if (!initialised_) Initialise();
  if (!initialised_) return;
  if (writeIndex_ == kChunkSize && !Grow()) return;
  writeChunk_[writeIndex_++] = value;
  ++count_;
}

void ByteQueue::PutBytes(const uint8_t* bytes, int32_t n) {
  if (!initialised_) Initialise();
  while (n > 0 && initialised_) {
    if (writeIndex_ == kChunkSize && !Grow()) return;
    const int32_t step = std::min(n, kChunkSize - writeIndex_);
    std::memcpy(writeChunk_ + writeIndex_, bytes, static_cast<std::size_t>(step));
    writeIndex_ += step;
    count_ += step;
    bytes += step;
    n -= step;
  }
}

int8_t ByteQueue::Get8() {
  uint8_t byte = 0;
  GetBytes(&byte, 1);
  return static_cast<int8_t>(byte);
}

uint16_t ByteQueue::Get16() {
  const uint16_t low = static_cast<uint8_t>(Get8());
  const uint16_t high = static_cast<uint8_t>(Get8());
  return static_cast<uint16_t>(low | (high << 8));
}

uint32_t ByteQueue::Get32() {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8)
    value |= uint32_t{static_cast<uint8_t>(Get8())} << shift;
  return value;
}

int32_t ByteQueue::GetBytes(uint8_t* out, int32_t n) {
  int32_t taken = 0;
  while (taken < n && count_ > 0) {
    const int32_t inChunk = (chunks_.size() == 1 ? writeIndex_ : kChunkSize) - readIndex_;
    const int32_t step = std::min({n - taken, count_, inChunk});
    std::memcpy(out + taken, chunks_.front().get() + readIndex_, static_cast<std::size_t>(step));
    readIndex_ += step;
    count_ -= step;
    taken += step;
    if (readIndex_ == kChunkSize && chunks_.size() > 1) {
      // Released as soon as its last byte is out, so a draining stream never holds more
      // than the chunks still unread.
      chunks_.pop_front();
      readIndex_ = 0;
    }
  }
  if (count_ == 0 && initialised_) {
    // Empty again: keep the newest chunk and reuse it from its start.
    while (chunks_.size() > 1) chunks_.pop_front();
    readIndex_ = writeIndex_ = 0;
  }
  return taken;
}

void ByteQueue::KeepFront(int32_t n) {
  int32_t drop = count_ - std::max(n, 0);
  while (drop > 0) {
    if (writeIndex_ >= drop) {
      writeIndex_ -= drop;
      count_ -= drop;
      break;
    }
    // The newest chunk goes whole; there is an older one, since it holds unread bytes too.
    drop -= writeIndex_;
    count_ -= writeIndex_;
    chunks_.pop_back();
    writeChunk_ = chunks_.back().get();
    writeIndex_ = kChunkSize;
  }
  if (count_ == 0 && initialised_) {
    while (chunks_.size() > 1) chunks_.pop_front();
    writeChunk_ = chunks_.back().get();
    readIndex_ = writeIndex_ = 0;
  }
}

void ByteQueue::Clear() {
  Initialise();
}

}  // namespace zelvo::gcode
