#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/Frame.h"
#include "link/FrameAssembler.h"

namespace zelvo::link {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes StatusBytes(int32_t bufferFill) {
  Bytes payload(status::size - kHeaderSize, 0);
  WriteU32(payload.data() + status::bufferFill - kHeaderSize, static_cast<uint32_t>(bufferFill));
  return BuildFrame(FrameType::Status, 0, payload);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Feeds one piece and takes every complete frame, as the receiver does after each read.
std::vector<Bytes> Feed(FrameAssembler& a, const Bytes& piece) {
  AppendBytes(a, piece);
  std::vector<Bytes> frames;
  Bytes frame;
  while (TakeFrame(a, frame)) frames.push_back(frame);
  return frames;
}

TEST(FrameAssembler, TakesTheKnownHandshakeBytes) {
  const Bytes handshake = {0x11, 0x00, 0x00, 0x00, 0x04, 0x05, 0x08, 0x00};
  EXPECT_EQ(BuildFrame(FrameType::Handshake, 4), handshake);
  FrameAssembler a;
  const auto frames = Feed(a, handshake);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], handshake);
  EXPECT_EQ(a.fill, 0);
}

TEST(FrameAssembler, TakesAFrameSplitOverTwoPiecesWhenItsLastByteArrives) {
  const Bytes status = StatusBytes(77);
  FrameAssembler a;
  EXPECT_TRUE(Feed(a, Bytes(status.begin(), status.begin() + 30)).empty());
  EXPECT_TRUE(Feed(a, Bytes(status.begin() + 30, status.end() - 1)).empty());
  const auto frames = Feed(a, Bytes(status.end() - 1, status.end()));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], status);
}

TEST(FrameAssembler, TakesEveryCompleteFrameOfOnePieceAndKeepsTheRest) {
  const Bytes status = StatusBytes(5);
  const Bytes ack = BuildFrame(FrameType::Ack, 0);
  const Bytes info = BuildFrame(FrameType::Info, 0, Bytes(20, 3));
  FrameAssembler a;
  const auto frames = Feed(a, Concat({status, ack, Bytes(info.begin(), info.begin() + 10)}));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], status);
  EXPECT_EQ(frames[1], ack);
  EXPECT_EQ(a.fill, 10);
  const auto rest = Feed(a, Bytes(info.begin() + 10, info.end()));
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], info);
}

TEST(FrameAssembler, DropsOneByteOfImplausibleLengthPerAttempt) {
  FrameAssembler a;
  AppendBytes(a, Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes frame;
  // Length 0xFFFF seen from byte 0, and again after the one drop: wait for more.
  EXPECT_FALSE(TakeFrame(a, frame));
  EXPECT_EQ(a.fill, 9);
  EXPECT_FALSE(TakeFrame(a, frame));
  EXPECT_EQ(a.fill, 8);
  EXPECT_FALSE(TakeFrame(a, frame));
  EXPECT_EQ(a.fill, 7);  // the drop left too little for a header
}

TEST(FrameAssembler, ResynchronisesOntoAFrameBehindOneStrayByte) {
  const Bytes ack = BuildFrame(FrameType::Ack, 0);  // 09 00 00 00 00 01 08 00
  FrameAssembler a;
  // Seen from the stray byte, the length field is the ack's bytes 5-6: 0x0801, above 1008.
  // The byte is dropped and the ack behind it taken in the same attempt.
  const auto frames = Feed(a, Concat({Bytes{0xAA}, ack}));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], ack);
  EXPECT_EQ(a.fill, 0);
}

TEST(FrameAssembler, DiscardsEverythingWhenImplausibleLengthsPileUpPast100Bytes) {
  FrameAssembler a;
  Bytes frame;
  AppendBytes(a, Bytes(101, 0xFF));
  EXPECT_FALSE(TakeFrame(a, frame));
  EXPECT_EQ(a.fill, 100);  // one byte dropped, 100 left: not yet more than 100
  AppendBytes(a, Bytes(2, 0xFF));
  EXPECT_FALSE(TakeFrame(a, frame));
  EXPECT_EQ(a.fill, 0);
}

TEST(FrameAssembler, DiscardsTheBufferOnABadChecksumOrALengthBelowTheHeader) {
  struct Row {
    const char* name;
    Bytes broken;
  };
  Bytes badSum = StatusBytes(1);
  badSum[0] ^= 1;
  Bytes shortLength = BuildFrame(FrameType::Ack, 0);
  WriteU16(shortLength.data() + frame::length, 5);
  const Row rows[] = {{"checksum", badSum}, {"length 5", shortLength}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FrameAssembler a;
    // The good frame behind the broken one goes too: the boundary cannot be trusted.
    EXPECT_TRUE(Feed(a, Concat({row.broken, BuildFrame(FrameType::Ack, 0)})).empty());
    EXPECT_EQ(a.fill, 0);
    // And the assembler is not stalled: the next frame is taken.
    EXPECT_EQ(Feed(a, BuildFrame(FrameType::Ack, 0)).size(), 1u);
  }
}

// Found by fuzzing: a read of all the free space used to reach the byte where the append
// position wraps, and every frame gathered was lost. 595 bytes of a 1008-byte frame wait;
// the next read of 1434 bytes completes it and 127 Ack frames, 5 bytes stay.
TEST(FrameAssembler, AReadOfAllTheFreeSpaceKeepsEveryFrame) {
  const Bytes big = BuildFrame(FrameType::Status, 0, Bytes(kMaxPayload, 1));
  Bytes line = big;
  for (int i = 0; i < 200; ++i) {
    const Bytes ack = BuildFrame(FrameType::Ack, 0);
    line.insert(line.end(), ack.begin(), ack.end());
  }
  FrameAssembler a;
  EXPECT_TRUE(Feed(a, Bytes(line.begin(), line.begin() + 595)).empty());
  ASSERT_EQ(FreeSpace(a), 1434);
  const auto frames = Feed(a, Bytes(line.begin() + 595, line.begin() + 595 + FreeSpace(a)));
  ASSERT_EQ(frames.size(), 128u);
  EXPECT_EQ(frames[0], big);
  EXPECT_EQ(a.fill, 5);
}

TEST(FrameAssembler, AppendPositionReturnsToZeroAtItsEnd) {
  FrameAssembler a;
  AppendBytes(a, Bytes(FrameAssembler::kCapacity - 1, 0));
  EXPECT_EQ(FreeSpace(a), 0);  // one byte more and all of it is overwritten
  AppendBytes(a, Bytes(3, 7));
  EXPECT_EQ(a.fill, 2);  // the byte that reached the end wrapped; two written from the front
  EXPECT_EQ(a.buffer[0], 7);
}

}  // namespace
}  // namespace zelvo::link
