// What `zelvo plan` (the table and --json) and `zelvo stream` (the file and its --dump) make
// of the demo programs and of a fixed random sample of programs and machine settings must stay
// the same byte for byte while the pipeline is made faster. tests/fixtures/plans holds the
// sample and what the binary made of it at the commit the work started from, written by
// tools/make_plan_fixtures.py; every case is run again here and compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Program.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"

namespace zelvo::gcode {
namespace {

using zelvo::testing::FixturesDir;
using zelvo::testing::ReadFile;
using zelvo::testing::Sha256Hex;
using zelvo::testing::TempDir;

constexpr const char* kKinds[] = {"json", "table", "stream", "dump"};
constexpr std::size_t kKindCount = 4;

struct Expected {
  int code = -1;
  std::string sha256;
};

struct Case {
  std::string name, program, machine, from;
  Expected outputs[kKindCount];
};

std::filesystem::path Folder() {
  return FixturesDir() / "plans";
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
  return cells;
}

std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  std::ifstream in(Folder() / "cases.tsv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() != 4 + 2 * kKindCount) continue;  // the test below counts the cases
    Case c{cells[0], cells[1], cells[2], cells[3] == "-" ? "" : cells[3], {}};
    for (std::size_t k = 0; k < kKindCount; ++k)
      c.outputs[k] = {std::stoi(cells[4 + 2 * k]), cells[5 + 2 * k]};
    cases.push_back(c);
  }
  return cases;
}

using Outcome = testing::ProgramRun;

// Runs zelvo in the fixture folder, as the script does: the log names the program by the path
// it was given.
Outcome Zelvo(const std::string& arguments) {
  return testing::RunCommand("cd '" + Folder().string() + "' && '" + ZELVO_BINARY + "' " +
                             arguments + " 2>/dev/null");
}

// The log lines of `zelvo plan` without their "[hh:mm:ss] " stamps.
std::string Unstamped(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + start, end - start);
    const bool stamped = line.size() >= 11 && line[0] == '[' && line[3] == ':' && line[6] == ':' &&
                         line[9] == ']' && line[10] == ' ';
    out.append(stamped ? line.substr(11) : line);
    start = end;
  }
  return out;
}

std::string ProgramPath(const std::string& program) {
  constexpr std::string_view kDemo = "examples:";
  if (program.rfind(kDemo, 0) != 0) return "programs/" + program;
  const std::filesystem::path demos =
      FixturesDir().parent_path().parent_path() / "examples" / "programs";
  return (std::filesystem::relative(demos, Folder()) / program.substr(kDemo.size())).string();
}

// Where two outputs part, to find the row in the output that changed.
std::string FirstDifference(const std::string& now, const std::string& before) {
  std::size_t at = 0;
  while (at < now.size() && at < before.size() && now[at] == before[at]) ++at;
  const std::size_t from =
      before.rfind('\n', at) == std::string::npos ? 0 : before.rfind('\n', at) + 1;
  return "they part at byte " + std::to_string(at) + "; the line before: \"" +
         before.substr(from, before.find('\n', at) - from) + "\", now: \"" +
         now.substr(from, now.find('\n', at) - from) + "\"";
}

class PlanFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(PlanFixtures, OutputIsUnchanged) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string program = "'" + ProgramPath(c.program) + "'";
  const std::string machine = " --dir 'machines/" + c.machine + "'";
  const std::string stream = (dir / "out.stream").string();
  Outcome outputs[kKindCount];
  outputs[0] = Zelvo("plan " + program + machine + " --json");
  outputs[1] = Zelvo("plan " + program + machine);
  outputs[1].output = Unstamped(outputs[1].output);
  const std::string from = c.from.empty() ? "" : " --from " + c.from;
  outputs[2].code = Zelvo("stream " + program + machine + from + " -o '" + stream + "'").code;
  const bool written = std::filesystem::exists(stream);
  outputs[2].output = written ? ReadFile(stream) : "";
  outputs[3] =
      written ? Zelvo("stream --dump '" + stream + "'" + machine) : Outcome{outputs[2].code, ""};
  for (std::size_t k = 0; k < kKindCount; ++k) {
    SCOPED_TRACE(kKinds[k]);
    EXPECT_EQ(outputs[k].code, c.outputs[k].code);
    const std::filesystem::path whole = Folder() / "expected" / (c.name + "." + kKinds[k]);
    if (std::filesystem::exists(whole)) {
      const std::string before = ReadFile(whole);
      EXPECT_TRUE(outputs[k].output == before) << FirstDifference(outputs[k].output, before);
    }
    EXPECT_EQ(Sha256Hex(outputs[k].output), c.outputs[k].sha256);
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sample, PlanFixtures, ::testing::ValuesIn(LoadCases()), CaseName);

// The sample is all there: every row of cases.tsv read, the demo programs among them, and
// outputs of every kind with something in them.
TEST(PlanFixtureTable, HoldsTheWholeSample) {
  const std::vector<Case> cases = LoadCases();
  std::ifstream in(Folder() / "cases.tsv");
  std::size_t rows = 0;
  for (std::string line; std::getline(in, line);) rows += !line.empty() && line[0] != '#';
  EXPECT_EQ(cases.size(), rows);
  EXPECT_GE(cases.size(), 40u);
  std::size_t demos = 0, streams = 0, wholeFiles = 0;
  for (const Case& c : cases) {
    demos += c.program.rfind("examples:", 0) == 0;
    streams += c.outputs[2].code == 0;
    for (const char* kind : kKinds)
      wholeFiles += std::filesystem::exists(Folder() / "expected" / (c.name + "." + kind));
  }
  EXPECT_GE(demos, 3u);
  EXPECT_GE(streams, cases.size() / 2);
  EXPECT_GT(wholeFiles, 0u);
  // The digest of a known text, so that a broken digest cannot pass every case alike.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Lengths about the end of a block: the tail takes one block or two.
  EXPECT_EQ(Sha256Hex(std::string(55, 'a')),
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(Sha256Hex(std::string(56, 'a')),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(Sha256Hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

}  // namespace
}  // namespace zelvo::gcode
