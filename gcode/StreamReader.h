// Reads a motion command stream back one command at a time. The board simulator executes
// streams with it, the diagnostic dump prints them and the tests replay them, so it works on
// whatever bytes have arrived so far: a command cut off at the end of the bytes is reported as
// "need more" and can be read again once more bytes are there, and the bit data of an Interp
// (which may be far larger than any receive buffer) can be passed over piece by piece.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "gcode/StreamFormat.h"

namespace zelvo::gcode {

// What ReadCommand found at the front of the bytes.
enum class ReadStatus : uint8_t {
  Complete,       // one whole command (for an Interp: its header; the bit data follows it)
  NeedMore,       // the command is cut off by the end of the bytes; nothing of it was consumed
  UnknownOpcode,  // the byte at reader.offset is no opcode; the reader stays in front of it
};

struct StreamCommand {
  Opcode opcode = Opcode::SetFactor;
  uint64_t offset = 0;     // stream offset of the opcode byte
  uint32_t a = 0;          // first operand, zero-extended (cast int32 operands back)
  uint32_t b = 0;          // second operand of Brake8/16/32, else 0
  int32_t headerSize = 0;  // opcode and operands, bytes
  // Interp8/16/32 only (a holds N, the tick count):
  int32_t axisCount = 0;       // n, the axes set in the axis mask in force
  uint64_t bitDataSize = 0;    // ceil(N·n / 8) bytes
  uint64_t bitDataOffset = 0;  // stream offset of the first bit-data byte
};

// The reader's position and the stream state that later commands depend on.
struct StreamReader {
  uint64_t offset = 0;       // stream offset of the next byte to read
  uint64_t bitDataLeft = 0;  // bit-data bytes of the last Interp not yet passed over
  uint8_t factor = 0;        // K of the last SetFactor, ticks per lead-axis step
  uint8_t leadAxis = 0;      // last SetLeadAxis
  uint8_t directions = 0;    // last SetDirections (electrical direction bits)
  uint8_t axisMask = 0;      // last SetAxisMask; fixes n of the next Interp
  int32_t lineIndex = -1;    // last LineMarker
};

// True for the bytes that open a command.
bool IsOpcode(uint8_t byte);
// Operand bytes after the opcode (Interp: its tick count only); -1 for an unknown byte.
int OperandBytes(uint8_t byte);
// The command's name as the dump prints it ("Interp16"); "?" for an unknown byte.
const char* OpcodeName(uint8_t byte);

// Reads the next command from `bytes`, which hold the stream from reader.offset on. Bit data
// of the previous Interp still owed is passed over first (as much of it as `bytes` holds; if
// that is not all, the result is NeedMore with reader.offset moved past what was there).
// After a Complete Interp, reader.bitDataLeft holds its bit-data size: the caller consumes it
// with SkipBitData, or lets the next ReadCommand pass over it.
ReadStatus ReadCommand(StreamReader& reader, std::span<const uint8_t> bytes,
                       StreamCommand& command);

// Marks `n` bytes of the current Interp's bit data as consumed (at most bitDataLeft).
void SkipBitData(StreamReader& reader, uint64_t n);

// The n bits of tick `tick` (0-based) of a bit-data block with n = axisCount bits a tick:
// bit k is the k-th moving axis in ascending axis order. axisCount is 0..8.
inline uint32_t TickBits(const uint8_t* bitData, uint64_t tick, int axisCount) {
  if (axisCount == 0) return 0;  // such an Interp has no bit data to read
  const uint64_t first = tick * static_cast<uint64_t>(axisCount);
  const uint8_t* byte = bitData + (first >> 3);
  const unsigned shift = static_cast<unsigned>(first & 7);
  uint32_t window = *byte;
  // The second byte is touched only when the tick's bits reach into it, so the last tick of
  // a block never reads past the block.
  if (shift + static_cast<unsigned>(axisCount) > 8) window |= uint32_t{byte[1]} << 8;
  return (window >> shift) & ((1u << axisCount) - 1u);
}

// Bit k of tick `tick`: 1 when the k-th moving axis steps on that tick.
inline bool TickBit(const uint8_t* bitData, uint64_t tick, int axisCount, int k) {
  const uint64_t bit = tick * static_cast<uint64_t>(axisCount) + static_cast<uint64_t>(k);
  return (bitData[bit >> 3] >> (bit & 7)) & 1u;
}

// The axes of a mask in ascending order; returns how many there are.
int MaskAxes(uint8_t mask, std::array<uint8_t, 8>& axes);

// The steps one Move or Interp makes, signed by direction.
struct SegmentSteps {
  int32_t lineIndex = -1;  // the LineMarker in force
  uint8_t leadAxis = 0;
  uint32_t ticks = 0;              // N
  std::array<int64_t, 8> steps{};  // per axis, + for the axis' positive direction
};

// What a walk over a whole stream found.
struct StreamSummary {
  ReadStatus status = ReadStatus::Complete;  // Complete: every byte was read
  uint64_t errorOffset = 0;                  // where the walk stopped otherwise
  uint64_t bytes = 0;                        // stream size
  std::array<uint64_t, 256> commandCount{};  // commands by opcode byte
  std::array<int64_t, 8> position{};         // net steps per axis from the stream start
  uint8_t factor = 0;                        // last K
};

// Called for every command of a walk; `segment` is set for Move and Interp commands.
using StreamVisitor =
    std::function<void(const StreamCommand& command, const SegmentSteps* segment)>;

// Walks a complete stream and integrates the steps of every axis the way the board counts
// them: the lead axis makes N ÷ K steps per Move or Interp, every other axis one step per set
// bit; the direction comes from SetDirections, read through `invertMask` (bit i = axis i's
// invertDirection) so that the positions are in the program's sense. Returns false when the
// stream holds an unknown opcode or ends inside a command (summary.status and errorOffset).
bool WalkStream(std::span<const uint8_t> stream, StreamSummary& summary, uint8_t invertMask = 0,
                const StreamVisitor& visit = {});

}  // namespace zelvo::gcode
