/*
 * Checks the decoding of a binary command stream: ReadCommand takes one command at a time,
 * SkipBitData, TickBits, TickBit and MaskAxes deal with packed step bits, and WalkStream turns a
 * whole stream into segments and positions. StreamReader carries the state between calls: offset
 * is the absolute place in the stream, and bitDataLeft counts the Interp bytes still to be passed.
 * The span given to ReadCommand must begin at reader.offset. The last test joins both paths by
 * comparing what ReadInPieces collects from random fragments with what one WalkStream call
 * reports.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gcode/StreamReader.h"

namespace zelvo::gcode {
namespace {

using Bytes = std::vector<uint8_t>;

// Operands follow the opcode byte directly and are little-endian, so 0x10 0x27 0x00 0x00 reads as
// 10000. The Brake rows carry two operands of equal width: in Brake16, 0x2C 0x01 gives 300 and
// 0xE7 0x03 gives 999.
TEST(StreamReader, DecodesEveryCommandWithItsOperandWidths) {
  struct Row {
    Bytes bytes;
    Opcode opcode;
    uint32_t a;
    // Must read as 0 for a command that has only one operand.
    uint32_t b;
  };
  const Row rows[] = {
      {{0x18, 0x02}, Opcode::SetFactor, 2, 0},
      {{0x0B, 0x10, 0x27, 0x00, 0x00}, Opcode::SetStartSpeed, 10000, 0},
      {{0x17, 0xFF, 0xFF, 0xFF, 0xFF}, Opcode::LineMarker, 0xFFFFFFFFu, 0},
      {{0x0C, 0x01, 0x02, 0x03, 0x04}, Opcode::FeedUp, 0x04030201u, 0},
      {{0x0D, 0x05, 0x00, 0x00, 0x00}, Opcode::FeedDown, 5, 0},
      {{0x0E, 0x01, 0x00, 0x00, 0x00}, Opcode::Reserved0E, 1, 0},
      {{0x0F, 0x00, 0x01, 0x00, 0x00}, Opcode::SetAccel, 256, 0},
      {{0x10, 0xC8, 0x31}, Opcode::Brake8, 200, 49},
      {{0x11, 0x2C, 0x01, 0xE7, 0x03}, Opcode::Brake16, 300, 999},
      {{0x12, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00}, Opcode::Brake32, 0x10001u, 0x20000u},
      {{0x14, 0x03}, Opcode::SetLeadAxis, 3, 0},
      {{0x15, 0x81}, Opcode::SetDirections, 0x81, 0},
      {{0x16, 0x06}, Opcode::SetAxisMask, 6, 0},
      {{0x1E, 0xFF}, Opcode::Move8, 255, 0},
      {{0x1F, 0x00, 0x01}, Opcode::Move16, 256, 0},
      {{0x20, 0x00, 0x00, 0x01, 0x00}, Opcode::Move32, 65536, 0},
      {{0x22, 0x00}, Opcode::Interp8, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(OpcodeName(static_cast<uint8_t>(row.opcode)));
    StreamReader reader;
    // A start other than 0 tells the stream offset from an index into the span: the bytes sit at
    // index 0, yet the command has to report 40.
    reader.offset = 40;
    StreamCommand command;
    ASSERT_EQ(ReadCommand(reader, row.bytes, command), ReadStatus::Complete);
    EXPECT_EQ(command.opcode, row.opcode);
    EXPECT_EQ(command.offset, 40u);
    EXPECT_EQ(command.a, row.a);
    EXPECT_EQ(command.b, row.b);
    // The header is the opcode plus its operands: 2 bytes for Move8, 9 for Brake32.
    EXPECT_EQ(command.headerSize, static_cast<int32_t>(row.bytes.size()));
    EXPECT_EQ(reader.offset, 40u + row.bytes.size());
  }
}

TEST(StreamReader, ACommandCutOffAtAnyByteCanBeReadAgainLater) {
  const Bytes stream = {0x12, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00};
  StreamReader reader;
  StreamCommand command;
  // The prefixes run from the empty span to 8 of the 9 bytes, so the cut falls before the opcode,
  // inside each operand and between the two.
  for (std::size_t have = 0; have < stream.size(); ++have) {
    SCOPED_TRACE(have);
    EXPECT_EQ(ReadCommand(reader, std::span(stream).first(have), command), ReadStatus::NeedMore);
    // A cut header must not move the reader, or the bytes already seen would be missing when the
    // command is read again.
    EXPECT_EQ(reader.offset, 0u);
  }
  ASSERT_EQ(ReadCommand(reader, stream, command), ReadStatus::Complete);
  EXPECT_EQ(command.b, 0x20000u);
}

TEST(StreamReader, AnUnknownOpcodeIsReportedAtItsOffset) {
  StreamReader reader;
  StreamCommand command;
  const Bytes stream = {0x18, 0x01, 0x13, 0x00};
  ASSERT_EQ(ReadCommand(reader, stream, command), ReadStatus::Complete);
  // The first command took 2 bytes, so the span now starts at index 2 to agree with reader.offset.
  EXPECT_EQ(ReadCommand(reader, std::span(stream).subspan(2), command), ReadStatus::UnknownOpcode);
  EXPECT_EQ(reader.offset, 2u);

  StreamSummary summary;
  EXPECT_FALSE(WalkStream(stream, summary));
  EXPECT_EQ(summary.status, ReadStatus::UnknownOpcode);
  // The walk gives the place of the unknown byte itself, not that of the last good command, which
  // began at 0.
  EXPECT_EQ(summary.errorOffset, 2u);
  for (uint8_t byte : {0x00, 0x13, 0x19, 0x21, 0x25, 0xFF})
    EXPECT_FALSE(IsOpcode(byte)) << int{byte};
}

TEST(StreamReader, InterpBitDataIsSizedByTheAxisMaskAndCanBeTakenPiecewise) {
  // Mask of two axes, 10 ticks: 20 bits, 3 bytes; then a Move8.
  const Bytes stream = {0x16, 0x06, 0x22, 0x0A, 0xAA, 0xBB, 0x0C, 0x1E, 0x04};
  StreamReader reader;
  StreamCommand command;
  ASSERT_EQ(ReadCommand(reader, stream, command), ReadStatus::Complete);
  // Only the two header bytes are offered. The Interp is complete without its bit data, which the
  // reader then owes as bitDataLeft.
  ASSERT_EQ(ReadCommand(reader, std::span(stream).subspan(2, 2), command), ReadStatus::Complete);
  EXPECT_EQ(command.opcode, Opcode::Interp8);
  EXPECT_EQ(command.axisCount, 2);
  EXPECT_EQ(command.bitDataSize, 3u);
  EXPECT_EQ(command.bitDataOffset, 4u);
  EXPECT_EQ(reader.bitDataLeft, 3u);

  SkipBitData(reader, 1);  // the board has executed the first byte's ticks
  EXPECT_EQ(reader.offset, 5u);
  // One more bit-data byte arrived: it is passed over, and the reader waits for the rest.
  EXPECT_EQ(ReadCommand(reader, std::span(stream).subspan(5, 1), command), ReadStatus::NeedMore);
  // Here NeedMore does move the reader: bit data is consumed as it arrives, while a partial header
  // is left in place. One byte was skipped and one passed over, so 1 of 3 remains.
  EXPECT_EQ(reader.offset, 6u);
  EXPECT_EQ(reader.bitDataLeft, 1u);
  // The span starts with the last bit-data byte, 0x0C at offset 6. The reader passes it first and
  // then finds the Move8 at 7, ending at 9.
  ASSERT_EQ(ReadCommand(reader, std::span(stream).subspan(6), command), ReadStatus::Complete);
  EXPECT_EQ(command.opcode, Opcode::Move8);
  EXPECT_EQ(command.offset, 7u);
  EXPECT_EQ(reader.offset, 9u);
}

TEST(StreamReader, TickBitsUnpackLeastSignificantBitFirst) {
  // Three axes a tick: tick 0 = 0b101, tick 1 = 0b011, tick 2 = 0b110 (crosses into byte 1),
  // tick 3 = 0b001.
  const uint32_t ticks[] = {0b101, 0b011, 0b110, 0b001};
  // Bit k of tick t lies at position t * 3 + k, counted from the lowest bit of byte 0. Tick 2
  // takes positions 6 to 8, so its top bit is the lowest bit of byte 1.
  uint8_t block[2] = {0, 0};
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 3; ++k)
      if ((ticks[t] >> k) & 1u)
        block[(t * 3 + k) / 8] |= static_cast<uint8_t>(1u << ((t * 3 + k) % 8));
  EXPECT_EQ(block[0], 0b10011101);
  EXPECT_EQ(block[1], 0b00000011);
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(TickBits(block, static_cast<uint64_t>(t), 3), ticks[t]);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(TickBit(block, static_cast<uint64_t>(t), 3, k), ((ticks[t] >> k) & 1u) != 0);
  }
  // With eight axes a tick fills exactly one byte, so tick 1 is the second byte unchanged.
  const uint8_t eight[2] = {0x5A, 0xC3};
  EXPECT_EQ(TickBits(eight, 1, 8), 0xC3u);
  std::array<uint8_t, 8> axes{};
  // Bits 1, 2, 5 and 7 are set; the axis numbers are written in ascending order from the front of
  // the array and their count is returned.
  ASSERT_EQ(MaskAxes(0b10100110, axes), 4);
  EXPECT_EQ(axes[0], 1);
  EXPECT_EQ(axes[3], 7);
}

TEST(StreamReader, WalkIntegratesLeadStepsAsTicksOverKAndOtherAxesAsSetBits) {
  const Bytes stream = {
      0x18,       0x02,                          // K = 2
      0x14,       0x00,                          // lead X
      0x15,       0x05,                          // X +, Y -, Z +
      0x17,       0x01,       0x00, 0x00, 0x00,  // line 1
      0x1E,       0x0A,                          // Move8 10 ticks: X +5
      0x16,       0x06,                          // Y and Z
      0x17,       0x02,       0x00, 0x00, 0x00,  // line 2
      0x22,       0x08,                          // Interp8 8 ticks: X +4; bits Y Z per tick
      0b11011001, 0b00000001,  // (Y, Z) by tick: (1,0) (0,1) (1,0) (1,1) (1,0) (0,0)...
      0x17,       0x02,       0x00, 0x00, 0x00,
  };
  // So Y makes 4 steps (in its - direction) and Z 2.
  StreamSummary summary;
  std::vector<SegmentSteps> segments;
  ASSERT_TRUE(
      WalkStream(stream, summary, 0, [&](const StreamCommand&, const SegmentSteps* segment) {
        // The pointer is null for commands that make no segment, such as the line markers, so only
        // the two moves are collected.
        if (segment) segments.push_back(*segment);
      }));
  ASSERT_EQ(segments.size(), 2u);
  // A segment belongs to the latest line marker ahead of it.
  EXPECT_EQ(segments[0].lineIndex, 1);
  EXPECT_EQ(segments[0].ticks, 10u);
  EXPECT_EQ(segments[0].steps[0], 5);
  EXPECT_EQ(segments[1].lineIndex, 2);
  EXPECT_EQ(segments[1].steps[0], 4);
  EXPECT_EQ(segments[1].steps[1], -4);
  EXPECT_EQ(segments[1].steps[2], 2);
  // The lead axis moves ticks / K in both moves: 10 / 2 + 8 / 2 = 9.
  EXPECT_EQ(summary.position[0], 9);
  EXPECT_EQ(summary.position[1], -4);
  EXPECT_EQ(summary.position[2], 2);
  EXPECT_EQ(summary.bytes, stream.size());
  EXPECT_EQ(summary.commandCount[0x17], 3u);
  EXPECT_EQ(summary.factor, 2);

  // With Y's direction inverted, the same electrical bits are steps the other way.
  ASSERT_TRUE(WalkStream(stream, summary, 0b010));
  // The summary is used a second time and must start afresh: 4 steps carried on from the earlier
  // -4 would end at 0.
  EXPECT_EQ(summary.position[1], 4);
}

TEST(StreamReader, BitDataRunningPastTheEndIsATruncatedInterp) {
  const Bytes stream = {0x18, 0x01, 0x16, 0x02, 0x23, 0x10, 0x00, 0xFF};  // 16 ticks need 2 bytes
  StreamSummary summary;
  EXPECT_FALSE(WalkStream(stream, summary));
  EXPECT_EQ(summary.status, ReadStatus::NeedMore);
  // The error is placed at the Interp opcode, after two 2-byte commands, and not at the end of the
  // stream where the bytes ran out.
  EXPECT_EQ(summary.errorOffset, 4u);
}

struct Seen {
  Opcode opcode;
  uint64_t offset;
  uint32_t a;
  uint32_t b;
  // Needed for comparing whole vectors of Seen and for std::equal below.
  bool operator==(const Seen&) const = default;
};

// Feeds `stream` to the reader the way the board receives it: in pieces of random size into a
// buffer that drops what the reader has passed, taking Interp bit data in random bites.
std::vector<Seen> ReadInPieces(const Bytes& stream, std::mt19937& random, ReadStatus& end,
                               uint64_t& endOffset) {
  std::vector<Seen> seen;
  StreamReader reader;
  uint64_t received = 0;
  end = ReadStatus::NeedMore;
  while (true) {
    // At least one byte arrives in each round, so the outer loop reaches the end of the stream.
    received = std::min<uint64_t>(stream.size(), received + 1 + random() % 40);
    for (;;) {
      const std::span<const uint8_t> buffered(stream.data() + reader.offset,
                                              received - reader.offset);
      // Bit data is skipped explicitly on about half the occasions; otherwise ReadCommand passes
      // over it, so both ways are mixed within one stream.
      if (reader.bitDataLeft > 0 && !buffered.empty() && random() % 2) {
        // The bite is limited to what has arrived. This keeps reader.offset from passing received,
        // which would wrap the unsigned length computed above.
        SkipBitData(reader, std::min<uint64_t>(buffered.size(), 1 + random() % 5));
        continue;
      }
      StreamCommand command;
      const ReadStatus status = ReadCommand(reader, buffered, command);
      if (status == ReadStatus::UnknownOpcode) {
        end = status;
        endOffset = reader.offset;
        return seen;
      }
      // Nothing more can be read from this buffer, so the outer loop has to receive another piece.
      if (status == ReadStatus::NeedMore) break;
      seen.push_back({command.opcode, command.offset, command.a, command.b});
    }
    if (received == stream.size()) {
      endOffset = reader.offset;
      // Both conditions are needed: a cut header leaves the offset short of the end, while missing
      // bit data can leave the offset at the end with bytes still owed.
      if (reader.offset == stream.size() && reader.bitDataLeft == 0) end = ReadStatus::Complete;
      return seen;
    }
  }
}

TEST(StreamReader, ReadingPieceByPieceFindsWhatAWholeWalkFinds) {
  // The fixed seed repeats the same bytes, cuts and piece sizes on every run, so a failing trial
  // number can be reproduced.
  std::mt19937 random(7);
  // A valid stream of every command kind, then the same with random bytes appended.
  const Bytes valid = {0x18, 0x02, 0x0B, 0x14, 0,    0,    0,    0x17, 0,    0,    0,    0,
                       0x0C, 0x64, 0,    0,    0,    0x0F, 0x32, 0,    0,    0,    0x14, 0x01,
                       0x15, 0x07, 0x11, 0x2C, 0x01, 0x10, 0x00, 0x16, 0x0D, 0x23, 0x2C, 0x01};
  Bytes withBits = valid;
  // The Interp header that ends `valid` announces 0x012C = 300 ticks, and mask 0x0D selects 3
  // axes: 900 bits, rounded up to 113 bytes. Changing either value means changing this count.
  for (int i = 0; i < 113; ++i)
    withBits.push_back(static_cast<uint8_t>(random()));  // 300 ticks × 3 bits
  for (const uint8_t tail :
       {0x1E, 0x05, 0x20, 0x01, 0x00, 0x01, 0x00, 0x12, 1, 0, 0, 0, 2, 0, 0, 0})
    withBits.push_back(tail);
  withBits.insert(withBits.end(), {0x17, 9, 0, 0, 0});
  for (int trial = 0; trial < 300; ++trial) {
    Bytes stream = withBits;
    // Takes off 1 to 20 of the 21 bytes behind the bit data. A cut can fall between commands: 5
    // bytes off removes just the final line marker and leaves a valid stream, which is why the
    // checks below go by the walk's result and not by the trial.
    if (trial % 3 == 1) stream.resize(stream.size() - 1 - random() % 20);  // cut off
    if (trial % 3 == 2)
      stream.push_back(static_cast<uint8_t>(0x40 + random() % 0x80));  // no opcode
    SCOPED_TRACE(trial);
    std::vector<Seen> whole;
    StreamSummary summary;
    const bool ok =
        WalkStream(stream, summary, 0, [&](const StreamCommand& command, const SegmentSteps*) {
          whole.push_back({command.opcode, command.offset, command.a, command.b});
        });
    ReadStatus end;
    uint64_t endOffset = 0;
    const std::vector<Seen> pieces = ReadInPieces(stream, random, end, endOffset);
    ASSERT_EQ(ok, end == ReadStatus::Complete);
    if (summary.status == ReadStatus::UnknownOpcode) {
      EXPECT_EQ(end, ReadStatus::UnknownOpcode);
      EXPECT_EQ(endOffset, summary.errorOffset);
      EXPECT_EQ(pieces, whole);
    } else if (ok) {
      EXPECT_EQ(pieces, whole);
    } else {
      // Cut off: the piecewise reader has every command the walk took, and perhaps the
      // Interp header whose bit data the walk found missing.
      ASSERT_GE(pieces.size(), whole.size());
      // The size check before this keeps the three-iterator std::equal from reading past the end
      // of `pieces`.
      EXPECT_TRUE(std::equal(whole.begin(), whole.end(), pieces.begin()));
    }
  }
}

}  // namespace
}  // namespace zelvo::gcode
