// `zelvo info` against the simulated board, and without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/cli/Verbs.h"
#include "link/Frame.h"
#include "sim/Board.h"
#include "tests/support/TempDir.h"

namespace zelvo::app {
// Calls InfoVerb in-process with ready-made argument lists and checks its return code and the text
// it prints. A successful run is read from stdout, and refusals and link failures from stderr.
// Each capture must be fetched before the next one starts, because GoogleTest allows one capture
// per stream at a time.
int InfoVerb(const Args& args);
}

namespace zelvo::testing {
namespace {

// A final newline adds no empty entry, so "a\nb\n" gives two lines; the exact line count below
// relies on this. Blank lines in between are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string MachineDir() {
  return (ExamplesDir() / "machine").string();
}

TEST(InfoVerb, PrintsTheControllerInformationAfterTheSetup) {
  ::unsetenv("ZELVO_PORT");
  sim::BoardOptions options;
  options.lineRate = false;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  ::testing::internal::CaptureStdout();
  const int rc = app::InfoVerb({"--dir", MachineDir(), "--port", board.DevicePath()});
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(rc, 0);
  // That is 12 fixed lines, 4 axis limits, 3 status lines and 4 positions, 23 in all, so the last
  // is channel 3. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(lines.size(), 12u + 4u + 3u + 4u);  // a 4-channel board
  EXPECT_EQ(lines[0], "Информация о контроллере");
  EXPECT_EQ(lines[1], "Соединение установлено");
  EXPECT_EQ(lines[2], "Тип контроллера: Базовый CNC PV3");
  EXPECT_EQ(lines[4], "Каналов осей: 4");
  EXPECT_EQ(lines[9], "Размер буфера комманд: 16384");
  EXPECT_EQ(lines.back(), "Канал 3 :0");
  // The machine folder's K is 1: the block starts with item 11, 40000 and 222.
  const std::vector<uint8_t> parameters = board.View().parameters;
  // One item byte plus two 4-byte integers at offsets 1 and 5 make 9 bytes.
  ASSERT_GE(parameters.size(), 9u);
  EXPECT_EQ(parameters[0], 11);
  EXPECT_EQ(link::ReadI32(parameters.data() + 1), 40000);
  EXPECT_EQ(link::ReadI32(parameters.data() + 5), 222);
}

TEST(InfoVerb, SimulatesABoardOfItsOwn) {
  ::testing::internal::CaptureStdout();
  const int rc = app::InfoVerb({"--dir", MachineDir(), "--simulate"});
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(rc, 0);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Соединение установлено");
}

TEST(InfoVerb, WithoutABoardPrintsTheLinksReasonAndFails) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  const std::string plain = (dir / "plain").string();
  const std::pair<std::string, std::string> rows[] = {
      {(dir / "absent").string(), "|NC_Init -> Порт не открывается"},
      {plain, "|NC_Init -> " + plain + " не является последовательным портом"},
  };
  for (const auto& [port, reason] : rows) {
    SCOPED_TRACE(port);
    ::testing::internal::CaptureStderr();
    const int rc = app::InfoVerb({"--dir", MachineDir(), "--port", port});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 4);
    // Only a substring is required, so other text on stderr does not matter.
    EXPECT_NE(err.find(reason), std::string::npos) << err;
  }
}

TEST(InfoVerb, RefusesOptionsThatDoNotMakeSense) {
  ::unsetenv("ZELVO_PORT");
  TempDir dir;
  // In turn: no board chosen, two boards chosen at once, and a stray argument.
  const std::vector<app::Args> rows = {
      {"--dir", MachineDir()},
      {"--dir", MachineDir(), "--simulate", "--port", "/dev/null"},
      {"--dir", MachineDir(), "--simulate", "extra"},
  };
  for (const app::Args& args : rows) {
    // The sizes 2, 5 and 4 differ, so the number alone identifies a failing row.
    SCOPED_TRACE(args.size());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::InfoVerb(args), 2);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("usage: zelvo info"),
              std::string::npos);
  }
  // A folder without code.cfg is not a machine.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app::InfoVerb({"--dir", dir.path().string(), "--simulate"}), 3);
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace zelvo::testing
