/*
 * Decodes a motion command stream and adds up the axis steps it asks for. A compile-time table
 * gives the operand layout of each opcode. ReadCommand sizes a command from it and copies the
 * state-setting operands into the reader, because the length of an Interp's bit data depends on
 * the axis mask sent earlier. WalkStream runs ReadCommand over a whole stream, turns each Move or
 * Interp into signed steps using the reader's state at that point, and consumes the bit data
 * before it calls the visitor.
 */
#include "gcode/StreamReader.h"

#include <algorithm>
#include <bit>

namespace zelvo::gcode {

namespace {

// Shape of one opcode: operand count and bytes per operand; count 0 marks an unknown byte.
struct OpcodeShape {
  uint8_t operands = 0;
  uint8_t width = 0;
  const char* name = "?";
};

// Bytes without a row here keep operands 0, which the functions below take as unknown. An opcode
// added to the enum needs a row too, or ReadCommand stops in front of it.
constexpr std::array<OpcodeShape, 256> MakeShapes() {
  std::array<OpcodeShape, 256> shapes{};
  auto set = [&](Opcode op, uint8_t operands, uint8_t width, const char* name) {
    shapes[static_cast<uint8_t>(op)] = {operands, width, name};
  };
  set(Opcode::SetStartSpeed, 1, 4, "SetStartSpeed");
  set(Opcode::FeedUp, 1, 4, "FeedUp");
  set(Opcode::FeedDown, 1, 4, "FeedDown");
  set(Opcode::Reserved0E, 1, 4, "Reserved0E");
  set(Opcode::SetAccel, 1, 4, "SetAccel");
  set(Opcode::Brake8, 2, 1, "Brake8");
  set(Opcode::Brake16, 2, 2, "Brake16");
  set(Opcode::Brake32, 2, 4, "Brake32");
  set(Opcode::SetLeadAxis, 1, 1, "SetLeadAxis");
  set(Opcode::SetDirections, 1, 1, "SetDirections");
  set(Opcode::SetAxisMask, 1, 1, "SetAxisMask");
  set(Opcode::LineMarker, 1, 4, "LineMarker");
  set(Opcode::SetFactor, 1, 1, "SetFactor");
  set(Opcode::Move8, 1, 1, "Move8");
  set(Opcode::Move16, 1, 2, "Move16");
  set(Opcode::Move32, 1, 4, "Move32");
  set(Opcode::Interp8, 1, 1, "Interp8");
  set(Opcode::Interp16, 1, 2, "Interp16");
  set(Opcode::Interp32, 1, 4, "Interp32");
  return shapes;
}

constexpr std::array<OpcodeShape, 256> kShapes = MakeShapes();

uint32_t ReadLittleEndian(const uint8_t* bytes, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= uint32_t{bytes[i]} << (8 * i);
  return value;
}

bool IsInterp(Opcode op) {
  return op == Opcode::Interp8 || op == Opcode::Interp16 || op == Opcode::Interp32;
}

bool IsMove(Opcode op) {
  return op == Opcode::Move8 || op == Opcode::Move16 || op == Opcode::Move32;
}

// Carries the state-setting commands into the reader, so later commands can be sized and
// integrated.
void ApplyCommand(StreamReader& reader, const StreamCommand& command) {
  const auto low = static_cast<uint8_t>(command.a);
  switch (command.opcode) {
    case Opcode::SetFactor:
      reader.factor = low;
      break;
    case Opcode::SetLeadAxis:
      reader.leadAxis = low;
      break;
    case Opcode::SetDirections:
      reader.directions = low;
      break;
    case Opcode::SetAxisMask:
      reader.axisMask = low;
      break;
    case Opcode::LineMarker:
      reader.lineIndex = static_cast<int32_t>(command.a);
      break;
    default:
      break;
  }
}

}  // namespace

bool IsOpcode(uint8_t byte) {
  return kShapes[byte].operands > 0;
}

int OperandBytes(uint8_t byte) {
  const OpcodeShape& shape = kShapes[byte];
  return shape.operands == 0 ? -1 : shape.operands * shape.width;
}

const char* OpcodeName(uint8_t byte) {
  return kShapes[byte].name;
}

ReadStatus ReadCommand(StreamReader& reader, std::span<const uint8_t> bytes,
                       StreamCommand& command) {
  // Several calls may be needed to get past a large block: each one consumes what has arrived and
  // moves reader.offset, so the caller must supply bytes from the new offset next time.
  if (reader.bitDataLeft > 0) {
    const uint64_t skip = std::min<uint64_t>(reader.bitDataLeft, bytes.size());
    SkipBitData(reader, skip);
    bytes = bytes.subspan(static_cast<std::size_t>(skip));
    if (reader.bitDataLeft > 0) return ReadStatus::NeedMore;
  }
  if (bytes.empty()) return ReadStatus::NeedMore;
  const OpcodeShape& shape = kShapes[bytes[0]];
  if (shape.operands == 0) return ReadStatus::UnknownOpcode;
  const std::size_t headerSize = 1u + std::size_t{shape.operands} * shape.width;
  // The reader has not been touched for this command yet, so a cut-off header can be read again
  // from its opcode. For Brake32 the header is 1 + 2 × 4 = 9 bytes.
  if (bytes.size() < headerSize) return ReadStatus::NeedMore;

  // Callers may reuse one object, as WalkStream does; the reset keeps b and the Interp fields of
  // the previous command from lingering.
  command = StreamCommand{};
  command.opcode = static_cast<Opcode>(bytes[0]);
  command.offset = reader.offset;
  command.headerSize = static_cast<int32_t>(headerSize);
  command.a = ReadLittleEndian(bytes.data() + 1, shape.width);
  if (shape.operands == 2)
    command.b = ReadLittleEndian(bytes.data() + 1 + shape.width, shape.width);
  ApplyCommand(reader, command);
  reader.offset += headerSize;
  if (IsInterp(command.opcode)) {
    command.axisCount = std::popcount(reader.axisMask);
    // Rounded up to whole bytes: 10 ticks of 3 axes are 30 bits, so (30 + 7) / 8 = 4 bytes. The
    // product is taken in 64 bits because a 32-bit tick count times up to 8 axes can overflow 32.
    // An empty mask gives 0 bytes.
    command.bitDataSize = (uint64_t{command.a} * static_cast<uint64_t>(command.axisCount) + 7) / 8;
    command.bitDataOffset = reader.offset;
    reader.bitDataLeft = command.bitDataSize;
  }
  return ReadStatus::Complete;
}

void SkipBitData(StreamReader& reader, uint64_t n) {
  // Without the clamp, bitDataLeft would wrap below zero and the offset would run into the next
  // command.
  n = std::min(n, reader.bitDataLeft);
  reader.bitDataLeft -= n;
  reader.offset += n;
}

int MaskAxes(uint8_t mask, std::array<uint8_t, 8>& axes) {
  int count = 0;
  for (uint8_t axis = 0; axis < 8; ++axis)
    if (mask & (1u << axis)) axes[static_cast<std::size_t>(count++)] = axis;
  return count;
}

namespace {

// +1 or -1 for the axis' programmed direction under the electrical direction bits.
int64_t DirectionSign(uint8_t directions, uint8_t invertMask, uint8_t axis) {
  // A set bit after the XOR means +1. With directions 01 and invertMask 11 the result is 10, so
  // axis 0 gets -1 and axis 1 gets +1.
  return ((directions ^ invertMask) >> axis) & 1u ? 1 : -1;
}

// Counts the set bits of each moving axis over the N ticks of one Interp's bit data.
void CountInterpSteps(const uint8_t* bitData, uint32_t ticks, uint8_t axisMask,
                      std::array<int64_t, 8>& counts) {
  std::array<uint8_t, 8> axes{};
  const int n = MaskAxes(axisMask, axes);
  if (n == 0) return;
  if (n == 1) {
    // One axis: every bit is a tick, so whole bytes can be counted at once.
    const uint32_t fullBytes = ticks / 8;
    int64_t sum = 0;
    for (uint32_t i = 0; i < fullBytes; ++i) sum += std::popcount(bitData[i]);
    // 19 ticks are 2 full bytes and 3 bits, masked with 7 so that padding is not counted. When
    // ticks is a multiple of 8 there is no further byte to read.
    if (ticks % 8)
      sum += std::popcount(static_cast<uint8_t>(bitData[fullBytes] & ((1u << (ticks % 8)) - 1)));
    counts[axes[0]] += sum;
    return;
  }
  // Indexed by position within the mask, not by axis number; the last loop maps back. For mask
  // 101, k = 1 is axis 2.
  std::array<int64_t, 8> perBit{};
  for (uint64_t t = 0; t < ticks; ++t) {
    const uint32_t bits = TickBits(bitData, t, n);
    for (int k = 0; k < n; ++k) perBit[static_cast<std::size_t>(k)] += (bits >> k) & 1u;
  }
  for (int k = 0; k < n; ++k)
    counts[axes[static_cast<std::size_t>(k)]] += perBit[static_cast<std::size_t>(k)];
}

// The signed steps of one Move or Interp, from the reader's state at that command.
SegmentSteps SegmentOf(const StreamReader& reader, const StreamCommand& command,
                       const uint8_t* bitData, uint8_t invertMask) {
  SegmentSteps segment;
  segment.lineIndex = reader.lineIndex;
  // Masked to 0..7, since it indexes the eight-element counts below.
  segment.leadAxis = reader.leadAxis & 7u;
  segment.ticks = command.a;
  // Until a SetFactor arrives the reader's factor is 0; taking it as 1 avoids a division by zero.
  const uint32_t factor = reader.factor == 0 ? 1u : reader.factor;
  std::array<int64_t, 8> counts{};
  // 1000 ticks at factor 8 give 125 steps; a remainder is dropped.
  counts[segment.leadAxis] = command.a / factor;
  if (IsInterp(command.opcode)) CountInterpSteps(bitData, command.a, reader.axisMask, counts);
  for (uint8_t axis = 0; axis < 8; ++axis)
    segment.steps[axis] = counts[axis] * DirectionSign(reader.directions, invertMask, axis);
  return segment;
}

}  // namespace

bool WalkStream(std::span<const uint8_t> stream, StreamSummary& summary, uint8_t invertMask,
                const StreamVisitor& visit) {
  summary = StreamSummary{};
  summary.bytes = stream.size();
  StreamReader reader;
  StreamCommand command;
  while (reader.offset < stream.size()) {
    const ReadStatus status =
        ReadCommand(reader, stream.subspan(static_cast<std::size_t>(reader.offset)), command);
    if (status != ReadStatus::Complete) {
      summary.status = status;
      summary.errorOffset = reader.offset;
      return false;
    }
    ++summary.commandCount[static_cast<uint8_t>(command.opcode)];
    if (!IsMove(command.opcode) && !IsInterp(command.opcode)) {
      if (visit) visit(command, nullptr);
      continue;
    }
    // ReadCommand vouches for the header only, so the block's length must be checked before
    // CountInterpSteps reads it. The error offset is the opcode's, as reader.offset is already
    // past the header.
    if (stream.size() - reader.offset < reader.bitDataLeft) {
      summary.status = ReadStatus::NeedMore;  // the bit data runs past the end
      summary.errorOffset = command.offset;
      return false;
    }
    const SegmentSteps segment =
        SegmentOf(reader, command, stream.data() + reader.offset, invertMask);
    for (std::size_t axis = 0; axis < 8; ++axis) summary.position[axis] += segment.steps[axis];
    // Must come before the loop test: a stream ending in an Interp would otherwise enter
    // ReadCommand once more, find nothing after the bit data and be reported as NeedMore.
    SkipBitData(reader, reader.bitDataLeft);
    if (visit) visit(command, &segment);
  }
  // Reached only when the whole stream was read; after a failed walk the summary's factor stays 0.
  summary.factor = reader.factor;
  return true;
}

}  // namespace zelvo::gcode
