// `zelvo stream` on the demo programs and the reference machine folder: the stream file it
// writes, the dump of that file, and the errors of a damaged one.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli/Verbs.h"
#include "tests/support/TempDir.h"

namespace zelvo::app {
int StreamVerb(const Args& args);
}

namespace zelvo::testing {
namespace {

struct VerbRun {
  int code = -1;
  std::string out;
  std::string err;
};

VerbRun RunStream(const app::Args& args) {
  VerbRun run;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run.code = app::StreamVerb(args);
  std::fflush(stdout);
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

std::string Machine() {
  return (ExamplesDir() / "machine").string();
}
std::string Program(const char* name) {
  return (ExamplesDir() / "programs" / name).string();
}

int LineCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) ++count;
  return count;
}

// The dump's lines from `prefix` on, the first one that starts with it.
std::string LineStartingWith(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.rfind("\n" + prefix);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end - at - 1);
}

TEST(StreamVerb, WritesTheStreamOfADemoProgramAndDumpsItBack) {
  TempDir dir;
  const std::string out = (dir / "contour.stream").string();
  const VerbRun encode = RunStream({Program("contour.nc"), "--dir", Machine(), "-o", out});
  ASSERT_EQ(encode.code, 0) << encode.err;
  const std::string bytes = ReadFile(out);
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x18);
  EXPECT_NE(encode.out.find("К передаче - " + std::to_string(bytes.size()) + "байт"),
            std::string::npos)
      << encode.out;

  const VerbRun dump = RunStream({"--dump", out, "--dir", Machine()});
  ASSERT_EQ(dump.code, 0) << dump.err;
  EXPECT_EQ(LineStartingWith(dump.out, "bytes "), "bytes " + std::to_string(bytes.size()));
  // The last command marks the program's last line; the demo ends where it started.
  const std::string lastMarker =
      "LineMarker    " + std::to_string(LineCount(Program("contour.nc")) - 1);
  EXPECT_NE(dump.out.find(lastMarker + "\nbytes "), std::string::npos)
      << dump.out.substr(dump.out.size() - 300);
  EXPECT_EQ(LineStartingWith(dump.out, "steps"), "steps 0");
  EXPECT_NE(dump.out.find("steps X+"), std::string::npos);
}

TEST(StreamVerb, FromALineEncodesOnlyTheRestOfTheProgram) {
  TempDir dir;
  const std::string whole = (dir / "whole.stream").string();
  const std::string part = (dir / "part.stream").string();
  ASSERT_EQ(RunStream({Program("relief.nc"), "--dir", Machine(), "-o", whole}).code, 0);
  ASSERT_EQ(RunStream({Program("relief.nc"), "--dir", Machine(), "--from", "40", "-o", part}).code,
            0);
  EXPECT_LT(ReadFile(part).size(), ReadFile(whole).size());
  const VerbRun dump = RunStream({"--dump", part});
  ASSERT_EQ(dump.code, 0) << dump.err;
  std::vector<int> markers;
  for (std::size_t at = dump.out.find("LineMarker"); at != std::string::npos;
       at = dump.out.find("LineMarker", at + 1))
    markers.push_back(std::stoi(dump.out.substr(at + 10)));
  ASSERT_GE(markers.size(), 2u);
  EXPECT_EQ(markers.front(), 40) << dump.out.substr(0, 400);
  for (int marker : markers) EXPECT_GE(marker, 40);
}

TEST(StreamVerb, ADamagedStreamIsReportedWithTheOffsetOfTheBadCommand) {
  TempDir dir;
  const std::string good = (dir / "drill.stream").string();
  ASSERT_EQ(RunStream({Program("drill.nc"), "--dir", Machine(), "-o", good}).code, 0);
  const std::string bytes = ReadFile(good);

  WriteFile(dir / "extra.stream", bytes + '\x99');
  const VerbRun unknown = RunStream({"--dump", (dir / "extra.stream").string()});
  EXPECT_EQ(unknown.code, 8);
  EXPECT_NE(unknown.err.find("unknown opcode 0x99 at offset " + std::to_string(bytes.size())),
            std::string::npos)
      << unknown.err;

  WriteFile(dir / "cut.stream", bytes.substr(0, bytes.size() - 2));  // into the last LineMarker
  const VerbRun cut = RunStream({"--dump", (dir / "cut.stream").string()});
  EXPECT_EQ(cut.code, 8);
  EXPECT_NE(cut.err.find("ends inside the command at offset " + std::to_string(bytes.size() - 5)),
            std::string::npos)
      << cut.err;
}

// CAM output without its "%" is refused as it stands and read with the option; a program the
// dialect refuses (a canned cycle) writes no stream.
TEST(StreamVerb, TakesCamOutputWithTheStartLineAddedAndRefusesWhatMustNotRun) {
  TempDir dir;
  const std::string out = (dir / "out.stream").string();
  WriteFile(dir / "cam.nc", "G21 G90\r\nG0 X10 Y10\r\nG2 X20 Y10 I5 J0 F600\r\nM30\r\n");
  EXPECT_EQ(RunStream({(dir / "cam.nc").string(), "--dir", Machine(), "-o", out}).code, 5);
  EXPECT_EQ(
      RunStream({(dir / "cam.nc").string(), "--dir", Machine(), "--add-percent", "-o", out}).code,
      0);
  WriteFile(dir / "cycle.nc", "%\r\nG0 X10 Y10 Z-2\r\nG81 X20 Y20 Z-5 R-2 F100\r\n");
  const VerbRun cycle =
      RunStream({(dir / "cycle.nc").string(), "--dir", Machine(), "-o", out + "2"});
  EXPECT_EQ(cycle.code, 6);
  EXPECT_NE(cycle.out.find("G81 не поддерживается, строка 2"), std::string::npos) << cycle.out;
  EXPECT_FALSE(std::filesystem::exists(out + "2"));
}

TEST(StreamVerb, RefusesWordsItDoesNotKnow) {
  const app::Args rows[] = {{},
                            {"a.nc", "b.nc"},
                            {"a.nc", "--colour", "red"},
                            {"--dump", "x", "a.nc"},
                            {"a.nc", "--from", "-3"},
                            {"a.nc", "--from", "1e3"},
                            {"a.nc", "--from", "10abc"},
                            {"a.nc", "--from", ""}};
  for (const app::Args& args : rows) {
    SCOPED_TRACE(args.empty() ? std::string("(none)") : args.back());
    EXPECT_EQ(RunStream(args).code, 2);
  }
  EXPECT_EQ(RunStream({"--dump", "/nonexistent/zelvo.stream"}).code, 7);
}

// A copy of the reference machine folder whose code.cfg has line `field` (2 value, 3 text) of
// parameter `number` replaced by `text`.
std::string SpoiltMachine(const TempDir& dir, int number, int field, const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator(ExamplesDir() / "machine"))
    std::filesystem::copy(entry.path(), dir.path() / entry.path().filename());
  std::string cfg = ReadFile(dir / "code.cfg");
  std::vector<std::string> lines;
  for (std::size_t from = 0, at; (at = cfg.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(cfg.substr(from, at - from));
  for (std::size_t first = 2; first + 14 < lines.size(); first += 15)
    if (lines[first + 12] == std::to_string(number))
      lines[first + static_cast<std::size_t>(field)] = text;
  cfg.clear();
  for (const std::string& line : lines) cfg += line + "\r\n";
  WriteFile(dir / "code.cfg", cfg);
  return dir.path().string();
}

// Settings that cannot drive the machine stop the verb before anything is planned, with the
// parameter named, and code.cfg stays as it was.
TEST(StreamVerb, RefusedSettingsNameTheParameterAndStopTheVerb) {
  struct Row {
    int number, field;
    const char* text;
    const char* named;
  };
  const Row rows[] = {
      {20, 2, "0", "Параметр 20 «Тактов контроллера на шаг» = 0: допустимо от 1 до 255"},
      {20, 2, "256", "Параметр 20 «Тактов контроллера на шаг» = 256"},
      {20, 2, "257", "Параметр 20 «Тактов контроллера на шаг» = 257"},
      {116, 2, "abc", "Параметр 116 «Шагов на единицу» оси Z = 0: нужно число больше нуля"},
      {121, 2, "0", "Параметр 121 «Скорость старта» оси Z = 0"},
      {35, 3, "x", "Параметр 35 «Буква оси» = «x»"},
      {74, 3, "X", "Параметр 35 «Буква оси» = «X»: та же буква задана параметром 74"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.named);
    TempDir dir;
    const std::string machine = SpoiltMachine(dir, row.number, row.field, row.text);
    const std::string before = ReadFile(dir / "code.cfg");
    const VerbRun run =
        RunStream({Program("drill.nc"), "--dir", machine, "-o", (dir / "drill.stream").string()});
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(run.err.find(row.named), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "drill.stream"));
    EXPECT_EQ(ReadFile(dir / "code.cfg"), before);
  }
}

// A coordinate far beyond any machine is refused at planning with its line, and no stream is
// written for it.
TEST(StreamVerb, ATargetFarBeyondTheMachineIsRefusedWithItsLine) {
  TempDir dir;
  WriteFile(dir / "far.nc", "%\nG1 X10\nG1 X99999999999999999999\n");
  const VerbRun run = RunStream({(dir / "far.nc").string(), "--dir", Machine()});
  EXPECT_EQ(run.code, 6);
  EXPECT_NE(run.out.find("Feed - Координата оси X дальше 16777216 шагов от нуля, строка 2"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "far.stream"));
}

// A stream that cannot be written whole (here: the file size limit, as on a full disk) leaves
// the file that was there, and no part of the new one beside it.
TEST(StreamVerb, AStreamThatDoesNotFitLeavesThePreviousFile) {
  TempDir dir;
  const std::string out = (dir / "relief.stream").string();
  WriteFile(out, "previous");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = std::min<rlim_t>(4096, saved.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const VerbRun run = RunStream({Program("relief.nc"), "--dir", Machine(), "-o", out});
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(run.code, 7);
  EXPECT_NE(run.err.find("cannot write " + out), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(out), "previous");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace zelvo::testing
