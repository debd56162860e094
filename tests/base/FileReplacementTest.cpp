/*
 * Replaces files in a temporary folder and then looks at what the folder holds. A replacement
 * either puts the complete new bytes in place or leaves the old file as it was, without a
 * temporary beside it. Leftovers of interrupted replacements are told apart by name, age and lock,
 * which the tests set up by hand.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "base/FileReplacement.h"
#include "tests/support/TempDir.h"

namespace zelvo::base {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::size_t FilesIn(const TempDir& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

// Moves the file's write time ten minutes back, so that its age no longer protects it from
// removal.
void MakeOld(const std::filesystem::path& path) {
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10));
}

TEST(ReplaceFile, WritesPiecesAndKeepsTheOldFileWhenTheyFail) {
  TempDir dir;
  const std::string path = (dir / "out.bin").string();
  ASSERT_TRUE(ReplaceFileWith(path, [](const ByteSink& sink) { return sink("ab") && sink("cd"); }));
  EXPECT_EQ(ReadFile(path), "abcd");
  // The writer delivers some bytes before it reports failure, so a replacement that wrote straight
  // into the target would show "half" here.
  EXPECT_FALSE(ReplaceFileWith(path, [](const ByteSink& sink) { return sink("half") && false; }));
  EXPECT_EQ(ReadFile(path), "abcd");
  EXPECT_EQ(FilesIn(dir), 1u) << "no temporary is left";
  EXPECT_FALSE(ReplaceFile((dir / "no folder" / "out.bin").string(), "x"));
}

// Only what a killed replacement of this very file left: a temporary that a running one holds,
// or that was made a moment ago, is not touched.
TEST(ReplaceFile, RemovesOnlyAbandonedTemporariesOfItsFile) {
  TempDir dir;
  const std::string path = (dir / "out.bin").string();
  for (const char* name : {".out.bin.abc123", ".out.bin.held00", ".out.bin.young0",
                           ".out.bin.toolong1", ".x.bin.abc123"})
    WriteFile(dir / name, "partial");
  for (const char* name :
       {".out.bin.abc123", ".out.bin.held00", ".out.bin.toolong1", ".x.bin.abc123"})
    MakeOld(dir / name);
  // An flock lock belongs to the open file description, so this one blocks another open of the
  // same file even within this process.
  const int held = ::open((dir / ".out.bin.held00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Just abc123 qualifies: held00 is locked, young0 is recent, toolong1 has eight characters after
  // the last dot instead of six, and the last name belongs to x.bin.
  EXPECT_EQ(RemoveStaleTemporaries(path), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / ".out.bin.abc123"));
  for (const char* name :
       {".out.bin.held00", ".out.bin.young0", ".out.bin.toolong1", ".x.bin.abc123"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  ::close(held);
  // A replacement clears abandoned temporaries too; closing the descriptor above dropped the lock
  // on held00.
  EXPECT_TRUE(ReplaceFile(path, "new"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".out.bin.held00")) << "released, it is abandoned";
  EXPECT_TRUE(std::filesystem::exists(dir / ".out.bin.young0"));
}

}  // namespace
}  // namespace zelvo::base
