/*
 * Checks a first-in, first-out byte queue that stores its data in fixed-size chunks: byte order,
 * reads from an empty queue, bulk copies, cuts, and when chunks are taken and released. The larger
 * tests write bytes computed from their position, read them back singly or in bulk, and compute
 * them again to show that nothing was lost or swapped at a chunk edge. Count gives the unread
 * bytes and ChunkCount the storage still held, which shrinks as the front is read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gcode/ByteQueue.h"

namespace zelvo::gcode {
namespace {

constexpr int32_t kChunk = ByteQueue::kChunkSize;

// i * 7 alone repeats every 256 bytes; i / 251 adds 1 or 2 over that distance, so data shifted by
// 256 bytes is noticed. Byte 0 is 0, for instance, and byte 256 is 1.
uint8_t PatternByte(int64_t i) {
  return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
}

void PutPattern(ByteQueue& queue, int64_t from, int64_t count) {
  for (int64_t i = from; i < from + count; ++i) queue.Put8(PatternByte(i));
}

TEST(ByteQueue, MultiByteValuesTravelLeastSignificantByteFirst) {
  ByteQueue queue;
  queue.Put16(0x1234);
  queue.Put32(0xA1B2C3D4u);
  queue.Put8(0xFF);
  ASSERT_EQ(queue.Count(), 7);
  // Get8 returns a signed value, so bytes from 0x80 up need the cast before they are compared.
  const int expected[] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1};
  for (int byte : expected) EXPECT_EQ(static_cast<uint8_t>(queue.Get8()), byte);
  EXPECT_EQ(queue.Get8(), -1);  // sign-extended
  EXPECT_EQ(queue.Count(), 0);

  // Both values have their top bit set, which shows that Get16, unlike Get8, does not sign-extend.
  queue.Put16(0xBEEF);
  queue.Put32(0x80000001u);
  EXPECT_EQ(queue.Get16(), 0xBEEF);
  EXPECT_EQ(queue.Get32(), 0x80000001u);
}

TEST(ByteQueue, ReadingAnEmptyQueueGivesZeroAndChangesNothing) {
  // A 0 from an empty queue looks just like a stored 0 byte, so a reader has to ask Count to tell
  // them apart.
  ByteQueue fresh;
  EXPECT_EQ(fresh.Get8(), 0);
  EXPECT_EQ(fresh.Get16(), 0);
  EXPECT_EQ(fresh.Get32(), 0u);
  EXPECT_EQ(fresh.Count(), 0);

  ByteQueue drained;
  drained.Put8(5);
  EXPECT_EQ(drained.Get8(), 5);
  EXPECT_EQ(drained.Get8(), 0);
  EXPECT_EQ(drained.Count(), 0);
  drained.Put8(6);  // the emptied queue is usable again
  EXPECT_EQ(drained.Count(), 1);
  EXPECT_EQ(drained.Get8(), 6);
}

TEST(ByteQueue, BytesAcrossTwoChunksComeOutInOrderAndTheFirstChunkIsReleased) {
  ByteQueue queue;
  PutPattern(queue, 0, kChunk + 1);
  ASSERT_EQ(queue.Count(), kChunk + 1);
  EXPECT_EQ(queue.ChunkCount(), 2u);
  for (int64_t i = 0; i < kChunk; ++i)
    ASSERT_EQ(static_cast<uint8_t>(queue.Get8()), PatternByte(i)) << "byte " << i;
  EXPECT_EQ(queue.ChunkCount(), 1u);  // released with its last byte
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_EQ(static_cast<uint8_t>(queue.Get8()), PatternByte(kChunk));
  EXPECT_EQ(queue.Count(), 0);
}

TEST(ByteQueue, DrainingInSenderSizedPiecesHoldsOnlyTheUnreadChunks) {
  ByteQueue queue;
  // Three full chunks and a partly filled fourth.
  const int64_t total = 3 * int64_t{kChunk} + 12345;
  PutPattern(queue, 0, total);
  EXPECT_EQ(queue.ChunkCount(), 4u);
  std::vector<uint8_t> piece(1000);
  int64_t read = 0;
  while (queue.Count() > 0) {
    const int32_t taken = queue.GetBytes(piece.data(), 1000);
    // A read that takes nothing would leave Count unchanged and the loop without an end.
    ASSERT_GT(taken, 0);
    for (int32_t i = 0; i < taken; ++i)
      ASSERT_EQ(piece[static_cast<std::size_t>(i)], PatternByte(read + i));
    read += taken;
    // The chunks written, less those read to their end: 4 at first, 3 once kChunk bytes are out, 1
    // in the last chunk. A chunk held on to after its last byte breaks this bound.
    const int64_t unreadChunks = total / kChunk + 1 - read / kChunk;
    ASSERT_LE(static_cast<int64_t>(queue.ChunkCount()), unreadChunks)
        << "after " << read << " bytes";
  }
  EXPECT_EQ(read, total);
  // The last chunk was never filled, so it stays even with nothing left to read.
  EXPECT_EQ(queue.ChunkCount(), 1u);
}

TEST(ByteQueue, BulkPutMatchesBytePutsAcrossChunkEdges) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(kChunk) * 2 + 10);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(static_cast<int64_t>(i));
  ByteQueue queue;
  // A single byte first, so that neither bulk copy starts on a chunk edge. The first copy puts
  // kChunk - 1 bytes into the first chunk and 1 into the second; the next puts kChunk - 1 there
  // and 10 into the third.
  queue.Put8(bytes[0]);
  queue.PutBytes(bytes.data() + 1, kChunk);  // ends one byte into the second chunk
  queue.PutBytes(bytes.data() + 1 + kChunk, static_cast<int32_t>(bytes.size()) - 1 - kChunk);
  ASSERT_EQ(queue.Count(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(queue.ChunkCount(), 3u);
  std::vector<uint8_t> out(bytes.size());
  // Asks for 5 bytes more than are stored; only the stored ones may be written, since out has no
  // room for others.
  EXPECT_EQ(queue.GetBytes(out.data(), static_cast<int32_t>(out.size()) + 5),
            static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(out, bytes);
}

TEST(ByteQueue, ClearEmptiesTheQueueAndReleasesItsChunks) {
  ByteQueue queue;
  PutPattern(queue, 0, 2 * int64_t{kChunk} + 50);
  // Moves the read position off the start, so Clear has to reset that as well as the count.
  queue.Get8();
  queue.Clear();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.ChunkCount(), 1u);
  EXPECT_EQ(queue.Get8(), 0);
  queue.Put16(0x0102);
  EXPECT_EQ(queue.Get16(), 0x0102);
}

}  // namespace
}  // namespace zelvo::gcode

namespace zelvo::gcode {
namespace {

// The unread front is kept and new bytes follow it, whatever chunk the cut falls in, also
// while the front is being read.
TEST(ByteQueue, KeepFrontCutsTheBackAcrossChunksAndNewBytesFollow) {
  struct Row {
    int32_t written, read, kept;
  };
  // Keeping 150001 cuts into the unread bytes, 130000 is all that is left unread and cuts nothing,
  // 0 drops everything, and 99 with 3 unread keeps the 3.
  const Row rows[] = {{10, 0, 4},           {250000, 0, 150001},
                      {250000, 120000, 10}, {250000, 120000, 130000},
                      {300000, 0, 0},       {5, 2, 99}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.written) + " " + std::to_string(row.read) + " " +
                 std::to_string(row.kept));
    ByteQueue queue;
    for (int32_t i = 0; i < row.written; ++i) queue.Put8(static_cast<uint8_t>(i * 7));
    std::vector<uint8_t> front(static_cast<std::size_t>(row.read));
    queue.GetBytes(front.data(), row.read);
    queue.KeepFront(row.kept);
    const int32_t kept = std::min(row.kept, row.written - row.read);
    ASSERT_EQ(queue.Count(), kept);
    // New bytes from another sequence follow the cut, so an old byte that survived it or a new one
    // put in the wrong place shows in the comparison.
    for (int32_t i = 0; i < 1000; ++i) queue.Put8(static_cast<uint8_t>(200 + i % 50));
    std::vector<uint8_t> rest(static_cast<std::size_t>(queue.Count()));
    ASSERT_EQ(queue.GetBytes(rest.data(), queue.Count()), kept + 1000);
    // Byte i of the rest was written as number read + i, because the front was taken out before
    // the cut.
    for (int32_t i = 0; i < kept; ++i)
      ASSERT_EQ(rest[i], static_cast<uint8_t>((row.read + i) * 7)) << i;
    for (int32_t i = 0; i < 1000; ++i)
      ASSERT_EQ(rest[kept + i], static_cast<uint8_t>(200 + i % 50)) << i;
    EXPECT_LE(queue.ChunkCount(), 1u);
  }
}

}  // namespace
}  // namespace zelvo::gcode
