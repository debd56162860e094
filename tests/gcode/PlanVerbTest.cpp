// `zelvo plan` as the program it is: started as a child process on files on disk, with its
// standard output and exit code checked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace zelvo::gcode {
namespace {

using zelvo::testing::ExamplesDir;
using zelvo::testing::TempDir;
using zelvo::testing::WriteFile;

// The code stays -1 unless the child exits by itself, so a command that could not start or was
// killed by a signal matches none of the codes expected below.
struct Result {
  int code = -1;
  std::string out;  // standard output only
};

// Each argument is wrapped in single quotes for the shell, so paths with spaces arrive whole; an
// argument must not contain a single quote itself.
Result RunPlan(const std::vector<std::string>& args) {
  std::string command = std::string("'") + ZELVO_BINARY + "' plan";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>/dev/null";
  Result result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  // Reads until fread returns 0, and appends by count, so a zero byte in the output does not cut
  // it short. The pipe is drained before pclose, which waits for the child to finish.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.out.append(buffer, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code, so the code has to be unpacked from it.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Only text closed by a newline becomes a line: "a\nb\n" gives two entries with no empty one after
// them, and an unfinished tail is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The log text of a line, without its "[hh:mm:ss] " stamp.
std::string Unstamped(const std::string& line) {
  // The stamp is 11 characters: two brackets, eight for the time and one blank. A line no longer
  // than that is returned as it is.
  return line.size() > 11 ? line.substr(11) : line;
}

const std::string kMachine = (ExamplesDir() / "machine").string();

TEST(PlanVerb, PrintsTheLogAndEveryRowOfTheList) {
  TempDir dir;
  // "(Ход)" in Windows-1251: the list shows it as UTF-8.
  WriteFile(dir / "p.nc", "%\r\nG0 X10 Y5\r\n(\xD5\xEE\xE4)\r\nG1 X20\r\nM30\r\n");
  const Result r = RunPlan({(dir / "p.nc").string(), "--dir", kMachine});
  ASSERT_EQ(r.code, 0) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  // Five source lines give five rows. The check is fatal because the ones below index up to
  // lines[13].
  ASSERT_EQ(lines.size(), 8u + 1 + 5) << r.out;  // log, headings, rows
  EXPECT_EQ(Unstamped(lines[0]), "Загрузка файла -" + (dir / "p.nc").string());
  const std::vector<std::string> log = {"Завершено", "Конец программы M30, строка 4",
                                        "Просмотр файла", "Завершено", "Расстановка подач"};
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(Unstamped(lines[1 + i]), log[i]);
  EXPECT_EQ(Unstamped(lines[6]).rfind("Время отработки G-кода - ", 0), 0u) << lines[6];
  EXPECT_EQ(Unstamped(lines[7]), "Завершено");
  EXPECT_EQ(lines[8], "N\tU\tG Код\tFs\tFk\tFt\tF\tT\tD");
  EXPECT_EQ(lines[9], "0\t%\t%\tСтарт\t\t\t\tСтарт\tСтарт");
  // rfind with position 0 can match only at the start, so this is a prefix test. Rows count from 0
  // with "%" as row 0, which puts M30 in row 4, the number the log gives too.
  EXPECT_EQ(lines[10].rfind("1\t'", 0), 0u) << lines[10];
  EXPECT_NE(lines[10].find("\tG0 X10 Y5\t"), std::string::npos) << lines[10];
  EXPECT_EQ(lines[11], "2\to\t(Ход)\tНет\t\t\t\t\t");
  EXPECT_EQ(lines[12].rfind("3\t`", 0), 0u) << lines[12];
  EXPECT_EQ(lines[13].rfind("4\t", 0), 0u) << lines[13];
}

TEST(PlanVerb, JsonHoldsEveryLine) {
  TempDir dir;
  WriteFile(dir / "p.nc", "%\r\nG0 X10\r\n(\"q\")\r\nX0\r\nM30\r\n");
  const Result r = RunPlan({(dir / "p.nc").string(), "--dir", kMachine, "--json"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("{\"planned\":true,\"runTime\":", 0), 0u) << r.out;
  std::size_t count = 0;
  // Moving one character past each match keeps find from returning the same record again.
  for (std::size_t at = 0; (at = r.out.find("{\"line\":", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 5u);
  EXPECT_NE(r.out.find("\"text\":\"(\\\"q\\\")\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"line\":1,\"text\":\"G0 X10\",\"state\":6,\"target\":["),
            std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 3), "]}\n");
}

// The JSON writer escapes a record's text itself: quotes, backslashes, control characters and
// Windows-1251 letters come out as JsonString writes them, and the table shows the letters too.
TEST(PlanVerb, JsonAndTableWriteEveryKindOfCharacter) {
  TempDir dir;
  // "(a\"b\\c<tab>d<0x01>\xD5\xEE\xE4 \x98)": a quote, a backslash, two control characters,
  // "Ход" and the one unassigned byte.
  WriteFile(dir / "p.nc", "%\r\nG0 X10\r\n(a\"b\\c\td\x01\xD5\xEE\xE4 \x98)\r\nX0\r\n");
  const Result json = RunPlan({(dir / "p.nc").string(), "--dir", kMachine, "--json"});
  ASSERT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("\"text\":\"(a\\\"b\\\\c\\u0009d\\u0001Ход \xEF\xBF\xBD)\""),
            std::string::npos)
      << json.out;
  // The same file goes through the table, which writes the tab and the 0x01 byte raw where JSON
  // escapes them. The unassigned byte becomes U+FFFD in both.
  const Result table = RunPlan({(dir / "p.nc").string(), "--dir", kMachine});
  ASSERT_EQ(table.code, 0);
  EXPECT_NE(table.out.find("\n2\to\t(a\"b\\c\td\x01Ход \xEF\xBF\xBD)\tНет\t\t\t\t\t\n"),
            std::string::npos)
      << table.out;
}

TEST(PlanVerb, JsonListsEveryChordOfAnArcWithItsLine) {
  TempDir dir;
  // The arc ends where it starts, with its centre 2 away in X, so it is a full circle and not an
  // empty move.
  WriteFile(dir / "arc.nc", "%\r\nG0 X0 Y0\r\nG2 X0 Y0 I2 J0 F600\r\nG0 X5\r\n");
  const Result r = RunPlan({(dir / "arc.nc").string(), "--dir", kMachine, "--json"});
  ASSERT_EQ(r.code, 0);
  std::size_t records = 0, chords = 0;
  for (std::size_t at = 0; (at = r.out.find("{\"line\":", at)) != std::string::npos; ++at)
    ++records;
  // Further chords carry the number of their source line but an empty text, so this pattern skips
  // the record that holds the G2 text.
  for (std::size_t at = 0; (at = r.out.find("{\"line\":2,\"text\":\"\"", at)) != std::string::npos;
       ++at)
    ++chords;
  // A full circle of 2 mm takes 45 chords: the line's own record and 44 more.
  EXPECT_EQ(chords, 44u);
  EXPECT_EQ(records, 4u + 44);
  EXPECT_NE(r.out.find("{\"line\":2,\"text\":\"G2 X0 Y0 I2 J0 F600\""), std::string::npos);
}

TEST(PlanVerb, FailuresExitWithTheirReason) {
  TempDir dir;
  WriteFile(dir / "nopercent.nc", "G1 X10\r\n");
  WriteFile(dir / "f0.nc", "%\r\nG1 F0 X10\r\nX20\r\n");
  WriteFile(dir / "bare.nc", "%\r\nG1 F300 X10\r\nX\"q Y5\r\n");
  WriteFile(dir / "cycle.nc", "%\r\nG0 X10 Y10 Z5\r\nG81 X20 Y20 Z-3 R2 F100\r\n");
  struct Row {
    std::vector<std::string> args;
    int code;
  };
  // The file f0.nc stands here twice: with a good machine folder its F0 gives 6, with a missing
  // folder the run ends with 3, so the settings failure takes precedence. Likewise nopercent.nc
  // fails with 5 until --add-percent is given.
  const Row rows[] = {
      {{(dir / "nopercent.nc").string(), "--dir", kMachine}, 5},
      {{(dir / "nopercent.nc").string(), "--dir", kMachine, "--add-percent"}, 0},
      {{(dir / "missing.nc").string(), "--dir", kMachine}, 5},
      {{(dir / "f0.nc").string(), "--dir", kMachine}, 6},
      {{(dir / "bare.nc").string(), "--dir", kMachine}, 6},
      {{(dir / "cycle.nc").string(), "--dir", kMachine}, 6},
      {{(dir / "f0.nc").string(), "--dir", (dir / "nothing").string()}, 3},
      {{}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "no file" : row.args[0]);
    EXPECT_EQ(RunPlan(row.args).code, row.code);
  }
}

}  // namespace
}  // namespace zelvo::gcode
