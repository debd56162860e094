// The FIFO that carries an encoded program from the encoder to the sender. It grows in
// 100000-byte chunks and releases each chunk as soon as it has been read, so a long
// stream is never held in one block and memory stays bounded while it drains.
// One producer fills it completely before the consumer starts; it has no lock of its own.
// A job's stream is the one exception: when the feed override changes, the job control
// replaces the bytes not yet taken from a segment boundary on (KeepFront, then new bytes at
// the back) while the sender goes on taking from the front. Both hold the link's queue lock
// for it, so the sender sees either the old bytes up to the boundary or the new ones after it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace zelvo::gcode {

class ByteQueue {
 public:
  static constexpr int32_t kChunkSize = 100000;

  void Put8(uint8_t value) {
    // The encoder writes most of a stream through here: the common case stays inline.
    if (writeChunk_ != nullptr && writeIndex_ < kChunkSize) {
      writeChunk_[writeIndex_++] = value;
      ++count_;
    } else {
      PutSlow(value);
    }
  }
  void Put16(uint16_t value) {  // low byte first
    Put8(static_cast<uint8_t>(value));
    Put8(static_cast<uint8_t>(value >> 8));
  }
  void Put32(uint32_t value) {  // least significant byte first
    for (int shift = 0; shift < 32; shift += 8) Put8(static_cast<uint8_t>(value >> shift));
  }
  // Appends `n` bytes in order (the encoder's bit data goes in through here, not byte by byte).
  void PutBytes(const uint8_t* bytes, int32_t n);

  int8_t Get8();  // oldest byte, sign-extended; 0 when empty
  uint16_t Get16();
  uint32_t Get32();

  // Copies up to `n` bytes out; returns how many were taken (the sender's bulk read).
  int32_t GetBytes(uint8_t* out, int32_t n);

  // Keeps the `n` oldest unread bytes and forgets the rest (nothing when n >= Count()).
  void KeepFront(int32_t n);

  int32_t Count() const { return count_; }
  void Clear();
  std::size_t ChunkCount() const { return chunks_.size(); }

 private:
  using Chunk = std::unique_ptr<uint8_t[]>;
  void Initialise();
  bool Grow();
  void PutSlow(uint8_t value);

  int32_t readIndex_ = 0;
  int32_t writeIndex_ = 0;
  int32_t count_ = 0;
  bool initialised_ = false;
  std::deque<Chunk> chunks_;       // oldest first: front is read, back is written
  uint8_t* writeChunk_ = nullptr;  // chunks_.back() while initialised, else null
};

}  // namespace zelvo::gcode
