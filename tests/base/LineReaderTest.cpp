/*
 * Reads small files written byte by byte to known contents and checks how they are cut into lines.
 * The same reader also counts the lines still ahead and can cut long lines to a limit, so the
 * tests mix these calls to show that none of them disturbs the reading position.
 */
#include <gtest/gtest.h>

#include "base/LineReader.h"
#include "tests/support/TempDir.h"

namespace zelvo::base {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> ReadAll(const std::string& path,
                                 std::size_t maxLength = LineReader::kNoLimit) {
  LineReader in;
  EXPECT_TRUE(in.Open(path));
  std::vector<std::string> lines;
  std::string line;
  while (in.ReadLine(line, maxLength)) lines.push_back(line);
  return lines;
}

// The reader's block is 256 KiB; a CR LF split across two blocks is still one terminator.
TEST(LineReader, SplitsAtCrLfAndCrLfPairsAlsoAcrossBlocks) {
  // With 262143 letters the CR is byte 262144, the last of the first block, and the LF opens the
  // next one.
  const std::string longLine(256 * 1024 - 1, 'a');
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"empty", "", {}},
      {"one terminator", "\n", {""}},
      {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"CR then LF is one end, LF then CR two", "a\r\n\n\rb\n", {"a", "", "", "b"}},
      {"CR LF across the block boundary", longLine + "\r\nx", {longLine, "x"}},
      {"CR at the end of a block, other text after", longLine + "\rx\r", {longLine, "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFile(dir / "f", row.bytes);
    EXPECT_EQ(ReadAll((dir / "f").string()), row.lines);
    LineReader in;
    ASSERT_TRUE(in.Open((dir / "f").string()));
    // Counting must not consume anything: the read that follows still gets the first line, and the
    // count then drops by exactly one.
    EXPECT_EQ(in.CountRemainingLines(), static_cast<int64_t>(row.lines.size()));
    std::string first;
    if (in.ReadLine(first)) {
      EXPECT_EQ(in.CountRemainingLines(), static_cast<int64_t>(row.lines.size() - 1));
    }
    EXPECT_EQ(in.Size(), static_cast<int64_t>(row.bytes.size()));
  }
}

TEST(LineReader, KeepsAtMostTheLimitAndSkipsTheRestOfTheLine) {
  TempDir dir;
  // The 300000 letters are longer than one block, so skipping the rest of that line has to go on
  // into the next block.
  WriteFile(dir / "f", "abcdef\nxy\n" + std::string(300000, 'z') + "\nend");
  LineReader in;
  ASSERT_TRUE(in.Open((dir / "f").string()));
  std::string line;
  ASSERT_TRUE(in.ReadLine(line, 3));
  EXPECT_EQ(line, "abc");
  EXPECT_TRUE(in.Truncated());
  ASSERT_TRUE(in.ReadLine(line, 3));
  EXPECT_EQ(line, "xy");
  // The flag describes the latest line alone; "xy" fits into three characters and clears what
  // "abcdef" had set.
  EXPECT_FALSE(in.Truncated());
  ASSERT_TRUE(in.ReadLine(line, 5001));
  EXPECT_EQ(line.size(), 5001u);
  EXPECT_TRUE(in.Truncated());
  ASSERT_TRUE(in.ReadLine(line));
  EXPECT_EQ(line, "end");
  // The last line has no terminator and was still delivered; this false means the end of the file,
  // which AtEnd and Failed tell apart from a read error.
  EXPECT_FALSE(in.ReadLine(line));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_FALSE(in.Failed());
}

TEST(LineReader, RefusesMissingFilesAndFolders) {
  TempDir dir;
  LineReader in;
  EXPECT_FALSE(in.Open((dir / "missing").string()));
  EXPECT_FALSE(in.Open(dir.path().string()));
}

}  // namespace
}  // namespace zelvo::base
