// Files nobody meant for the machine, at the door: a picture opened as a program, random bytes
// behind a good first line, a 200 MB program, a settings file that claims a million entries,
// a motor profile of ten lines. Each gets its message or is taken without a crash, and no
// number that comes out of them is infinite or not a number.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "ops/Host.h"
#include "ops/JobControl.h"
#include "ops/MemoryShell.h"
#include "tests/support/TempDir.h"

namespace zelvo::ops {
namespace {

using testing::ExamplesDir;
using testing::TempDir;
using testing::WriteFile;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELVO_UNDER_SANITIZER 1
#endif

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reference machine without a board, as start-up leaves it.
void LoadMachine(Host& host, MemoryShell& shell, const std::string& motorSet) {
  const auto dir = ExamplesDir() / "machine";
  ASSERT_TRUE(
      config::LoadSettingsFile(host.settings.list, (dir / "code.cfg").string(), shell.Boxes()));
  config::TransferParameters(host.settings, config::TransferDirection::ToRecords);
  config::ApplySettings(host.settings, nullptr);
  ASSERT_TRUE(config::LoadMotorProfile(host.motors, motorSet, shell.Boxes()));
}

// What the encoder would turn into ticks must be a number: every planned speed and duration.
void ExpectFinitePlan(const gcode::LineList& lines) {
  for (const gcode::ProgramLine& c : lines) {
    if (c.state != gcode::kLinePlanned) continue;
    SCOPED_TRACE(c.lineIndex);
    for (float v : {c.feed, c.accel, c.entrySpeed, c.exitSpeed, c.brakeSpeed, c.brakeStart})
      ASSERT_TRUE(std::isfinite(v));
    ASSERT_TRUE(std::isfinite(c.segmentTime));
    ASSERT_GE(c.segmentTime, 0);
  }
}

// Random bytes; `lineEvery` > 0 puts an LF that often on average, 0 leaves no line end at all.
std::string RandomBytes(std::size_t n, uint32_t seed, int lineEvery) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() & 0xFF);
    if (lineEvery == 0 && (c == '\r' || c == '\n')) c = ' ';
    if (lineEvery > 0 && random() % static_cast<uint32_t>(lineEvery) == 0) c = '\n';
  }
  return bytes;
}

struct Door : ::testing::Test {
  TempDir dir;
  Host host;
  MemoryShell shell;
  void SetUp() override {
    LoadMachine(host, shell, (ExamplesDir() / "machine" / "Motor.set").string());
  }
  std::string Box() const {
    const auto& boxes = const_cast<MemoryShell&>(shell).Recorded().boxes;
    return boxes.empty() ? "" : boxes.back().title + ": " + boxes.back().text;
  }
};

TEST_F(Door, APictureOpenedAsAProgramIsRefusedByItsFirstLine) {
  // A PNG file opens with the byte 0x89 ("‰" in Windows-1251), "PNG", then CR LF.
  const std::string picture = ReadAll(ExamplesDir() / "machine" / "start.png");
  ASSERT_EQ(picture.substr(0, 6), "\x89PNG\r\n");
  WriteFile(dir / "start.nc", picture);
  EXPECT_FALSE(LoadProgram(host, shell, (dir / "start.nc").string()));
  EXPECT_EQ(Box(), "Ошибка!: Начало не % а [‰PNG]");
  EXPECT_TRUE(host.programLines.empty());
  EXPECT_FALSE(host.programPlanned);
}

TEST_F(Door, RandomBytesBehindAGoodFirstLineAreReadAndPlannedOrRefused) {
  struct Row {
    const char* name;
    int lineEvery;
    bool loads;
  };
  const Row rows[] = {{"short lines", 60, true}, {"one endless line", 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(dir / "noise.nc", "%\r\n" + RandomBytes(1 << 20, 7, row.lineEvery));
    EXPECT_EQ(LoadProgram(host, shell, (dir / "noise.nc").string()), row.loads);
    if (row.loads) {
      EXPECT_GT(host.programLines.size(), 10000u);
      ExpectFinitePlan(host.programLines);
    } else {
      EXPECT_EQ(Box(), "Ошибка!: Длинна строки болше 5000 символов");
      EXPECT_TRUE(host.programLines.empty());
    }
  }
}

TEST_F(Door, ASettingsFileThatClaimsAMillionEntriesReadsTheEntriesItHas) {
  std::string text = ReadAll(ExamplesDir() / "machine" / "code.cfg");
  const std::size_t countEnd = text.find("\r\n", 3);
  ASSERT_EQ(text.substr(3, countEnd - 3), "311");
  text.replace(3, countEnd - 3, "1000000");
  WriteFile(dir / "code.cfg", text);
  config::Settings settings;
  base::RecordingMessageBoxes boxes;
  ASSERT_TRUE(config::LoadSettingsFile(settings.list, (dir / "code.cfg").string(), boxes));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(settings.list.entries.size(), host.settings.list.entries.size());
  // Nothing was set aside for the entries that are not there.
  EXPECT_LT(settings.list.entries.capacity(), 2 * settings.list.entries.size());
  config::TransferParameters(settings, config::TransferDirection::ToRecords);
  config::ApplySettings(settings, nullptr);
  EXPECT_EQ(settings.channels[0].stepsPerUnit, host.settings.channels[0].stepsPerUnit);
}

TEST_F(Door, AMotorProfileOfTenLinesLoadsAsZerosAndAProgramStillPlansFinitely) {
  std::string tenLines;
  const std::string full = ReadAll(ExamplesDir() / "machine" / "Motor.set");
  std::size_t at = 0;
  for (int i = 0; i < 10; ++i) at = full.find('\n', at) + 1;
  tenLines = full.substr(0, at);
  WriteFile(dir / "Motor.set", tenLines);
  Host shortHost;
  MemoryShell shortShell;
  LoadMachine(shortHost, shortShell, (dir / "Motor.set").string());
  EXPECT_TRUE(shortShell.Recorded().boxes.empty());
  EXPECT_EQ(shortHost.motors[0].profileTable5[20], 0);
  WriteFile(dir / "square.nc", "%\nG0 X10 Y10\nG1 F1200 X20\nG1 Y20\nG1 X10\nG1 Y10\nG0 X0 Y0\n");
  LoadProgram(shortHost, shortShell, (dir / "square.nc").string());
  EXPECT_EQ(shortHost.programLines.size(), 7u);
  ExpectFinitePlan(shortHost.programLines);
  EXPECT_TRUE(std::isfinite(shortHost.runTimeTotal));
}

// Writes a program of at least `bytes` bytes: "%", then `line` repeated, a megabyte at a
// time. Returns its line count.
std::size_t WriteBigProgram(const std::filesystem::path& path, std::size_t bytes,
                            const std::string& line) {
  std::string chunk;
  std::size_t perChunk = 0;
  for (; chunk.size() < (1u << 20); ++perChunk) chunk += line;
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return 0;
  std::fputs("%\n", f);
  std::size_t lines = 1;
  for (std::size_t written = 0; written < bytes; written += chunk.size(), lines += perChunk)
    if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) lines = 0;
  std::fclose(f);
  return lines;
}

// Loads a program in a child process whose address space is capped at 1 GB, so the test
// itself stays bounded; the child reports the box it got, or how many lines it holds.
std::string LoadInBoundedChild(const std::filesystem::path& program) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    rlimit limit{1u << 30, 1u << 30};
    setrlimit(RLIMIT_AS, &limit);
    Host host;
    MemoryShell shell;
    LoadMachine(host, shell, (ExamplesDir() / "machine" / "Motor.set").string());
    const bool loaded = LoadProgram(host, shell, program.string());
    const auto& boxes = shell.Recorded().boxes;
    const std::string text = loaded ? "loaded " + std::to_string(host.programLines.size())
                                    : (boxes.empty() ? "no box" : boxes.back().text);
    [[maybe_unused]] const ssize_t n = write(channel[1], text.data(), text.size());
    _exit(0);
  }
  close(channel[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "crashed: " + text;
  return text;
}

TEST(BigProgram, TwoHundredMegabytesLoadWithinBoundsOrGetTheAllocationMessage) {
#ifdef ZELVO_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap leaves";
#else
  TempDir dir;
  // Ten million short moves need more records than a gigabyte holds: the load stops before
  // the first of them. Fifty thousand long comment lines fit in about the size of the file.
  const std::size_t moves = WriteBigProgram(dir / "moves.nc", 200u << 20, "G1 X12.5 Y-3.25 Z0.5\n");
  ASSERT_GT(moves, 9'000'000u);
  EXPECT_EQ(LoadInBoundedChild(dir / "moves.nc"), "Выделение памяти на строке :1");
  std::filesystem::remove(dir / "moves.nc");
  const std::size_t comments =
      WriteBigProgram(dir / "comments.nc", 200u << 20, "(" + std::string(3998, 'c') + ")\n");
  ASSERT_GT(comments, 50'000u);
  EXPECT_EQ(LoadInBoundedChild(dir / "comments.nc"), "loaded " + std::to_string(comments));
#endif
}

}  // namespace
}  // namespace zelvo::ops
