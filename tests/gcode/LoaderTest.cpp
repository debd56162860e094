/*
 * Writes small programs to a temporary directory, reads them back with ReadProgramFile and checks
 * the lines, message boxes, progress reports and stats that come out. A Load object gathers these
 * outputs for one call, and LoadFile fills it with default options; tests that need the added
 * start line call the loader themselves. Refusals are checked for an empty list as well as a
 * message, in one test over a list that already held a program. The last test forks, because the
 * memory limit it needs must not reach the other tests.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "base/Cp1251.h"
#include "gcode/Loader.h"
#include "tests/support/TempDir.h"

namespace zelvo::gcode {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct Report {
  int32_t value;
  std::string text;
};

struct Load {
  LineList lines;
  base::RecordingMessageBoxes boxes;
  std::vector<Report> reports;
  LoaderStats stats;
  bool ok = false;
};

// Loads `bytes` from a file (or a missing file when `bytes` is empty-optional).
void LoadFile(Load& l, const std::string& path) {
  l.ok = ReadProgramFile(
      l.lines, path,
      [&](int32_t v, std::string_view t) {
        // The view is copied into a string because it does not own its characters and the reports
        // are read after the load has returned.
        l.reports.push_back({v, std::string(t)});
      },
      l.boxes, &l.stats);
}

// Three filled lines put into the list before a load, so that an empty or shorter list afterwards
// shows the old program was dropped.
LineList OldProgram() {
  LineList old(3);
  for (ProgramLine& line : old) line.text = "G1 X1";
  return old;
}

std::string ProgramWithLongLine(int atLine, std::size_t length) {
  std::string text = "%\n";
  for (int i = 1; i < atLine; ++i) text += "G1 X" + std::to_string(i) + "\n";
  return text + std::string(length, 'X') + "\nG1 X0\n";
}

// Every rejection shows one box titled "Ошибка!" and leaves no line of any program behind.
TEST(ReadProgramFile, RejectsBadFilesWithTheirMessageAndAnEmptyList) {
  struct Row {
    const char* name;
    std::optional<std::string> bytes;
    std::string text;
    base::MessageIcon icon;
  };
  // The length is given because the bytes include zeros, at which a plain C string would end. The
  // literal is split after \x7f because the E that follows is a hex digit and would be read as
  // part of the escape.
  const std::string binary(
      "\x7f"
      "ELF\x02\x01\x00\x00\xff\xfe",
      10);
  const Row rows[] = {
      {"missing", std::nullopt, "Файл недоступен.", base::MessageIcon::Error},
      {"empty", std::string(), "Нулевая длинна файла", base::MessageIcon::None},
      {"text after %", std::string("% 100\nG1 X1\n"), "Начало не % а [% 100]",
       base::MessageIcon::None},
      {"blank first line", std::string("\n%\n"), "Начало не % а []", base::MessageIcon::None},
      {"Windows-1251 first line", std::string("\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0\r\n"),
       "Начало не % а [Программа]", base::MessageIcon::None},
      {"binary", binary, "Начало не % а [" + base::Cp1251ToUtf8(binary) + "]",
       base::MessageIcon::None},
      {"5001 characters at line 40", ProgramWithLongLine(40, 5001),
       "Длинна строки болше 5000 символов", base::MessageIcon::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string path = (dir / "p.nc").string();
    // The row without bytes writes nothing, so its path does not exist. Its expected message has
    // the path appended below.
    if (row.bytes) WriteFile(path, *row.bytes);
    Load l;
    l.lines = OldProgram();
    LoadFile(l, path);
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(l.lines.empty());
    ASSERT_EQ(l.boxes.boxes.size(), 1u);
    EXPECT_EQ(l.boxes.boxes[0].title, "Ошибка!");
    EXPECT_EQ(l.boxes.boxes[0].text, row.bytes ? row.text : row.text + path);
    EXPECT_EQ(l.boxes.boxes[0].icon, row.icon);
    // A refused file may have reported progress before the bad line was met, but it must not have
    // sent the closing "Ok" report.
    for (const Report& r : l.reports) EXPECT_NE(r.text.find("Загрузка"), std::string::npos);
  }
}

// Most CAM output does not begin with "%": the box asks whether to put one before it, and
// the option does so without asking. Line numbers then count the file's lines from 1.
TEST(ReadProgramFile, AFileWithoutItsStartLineIsReadWithOneWhenAskedTo) {
  TempDir dir;
  const std::string path = (dir / "cam.nc").string();
  WriteFile(path, "(CAM output)\r\nG21 G90\r\nG0 X1\r\n");
  for (const bool byOption : {true, false}) {
    SCOPED_TRACE(byOption ? "option" : "answer");
    Load l;
    l.boxes.answer = true;
    l.ok = ReadProgramFile(l.lines, path, {}, l.boxes, &l.stats, LoadOptions{byOption});
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.lines.size(), 4u);
    EXPECT_EQ(l.lines[0].text, "%");
    EXPECT_EQ(l.lines[1].text, "(CAM output)");
    EXPECT_EQ(l.lines[3].text, "G0 X1");
    // The added "%" takes index 0, which is why the file's own first line gets index 1.
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(l.lines[i].lineIndex, i);
      EXPECT_EQ(l.lines[i].state, kLineRead);
    }
    // The count includes the added line: three from the file and one "%".
    EXPECT_EQ(l.stats.LoadedLineCount, 4);
    EXPECT_EQ(l.boxes.boxes.size(), byOption ? 0u : 1u);
  }
}

TEST(ReadProgramFile, TheBoxAsksBelowTheLoadersOwnMessage) {
  TempDir dir;
  WriteFile(dir / "cam.nc", "G21 G90\r\nG0 X1\r\n");
  Load l;
  LoadFile(l, (dir / "cam.nc").string());  // the answer is no
  EXPECT_FALSE(l.ok);
  EXPECT_TRUE(l.lines.empty());
  ASSERT_EQ(l.boxes.boxes.size(), 1u);
  EXPECT_EQ(l.boxes.boxes[0].text, "Начало не % а [G21 G90]");
  EXPECT_EQ(l.boxes.boxes[0].question, "Открыть файл, добавив перед ним строку %?");
}

// A picture or random bytes is no program, whatever the option says; nothing asks about it.
TEST(ReadProgramFile, BytesThatAreNoTextAreRefusedEvenWithTheStartLineAdded) {
  std::string noise;
  uint32_t state = 7;
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on every run.
  // The first state is 3429651764, whose top byte is 0xCC, so the noise does not start with "%".
  for (int i = 0; i < 3000; ++i)
    noise += static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  // Sixteen bytes, counted by hand because of the three zeros among them.
  const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  for (const std::string& bytes : {noise, picture}) {
    TempDir dir;
    WriteFile(dir / "p.nc", bytes);
    Load l;
    // The answer is yes and the option is on, so neither can be the cause of the refusal.
    l.boxes.answer = true;
    l.ok =
        ReadProgramFile(l.lines, (dir / "p.nc").string(), {}, l.boxes, &l.stats, LoadOptions{true});
    EXPECT_FALSE(l.ok);
    EXPECT_TRUE(l.lines.empty());
    ASSERT_EQ(l.boxes.boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix;
    // the rest of the message depends on the bytes.
    EXPECT_EQ(l.boxes.boxes[0].text.rfind("Начало не % а [", 0), 0u);
    EXPECT_TRUE(l.boxes.boxes[0].question.empty());
  }
}

// Adding "%" makes the file's first line an ordinary program line, so the 5000 character limit
// applies to it and its message replaces the one about the start.
TEST(ReadProgramFile, AFirstLineTooLongForAProgramLineIsRefusedWithTheStartLineAdded) {
  TempDir dir;
  WriteFile(dir / "p.nc", std::string(5001, 'X') + "\nG0 X1\n");
  Load l;
  l.ok =
      ReadProgramFile(l.lines, (dir / "p.nc").string(), {}, l.boxes, &l.stats, LoadOptions{true});
  EXPECT_FALSE(l.ok);
  ASSERT_EQ(l.boxes.boxes.size(), 1u);
  EXPECT_EQ(l.boxes.boxes[0].text, "Длинна строки болше 5000 символов");
}

// The other side of the limit: 5000 characters pass where the table above has 5001 refused.
TEST(ReadProgramFile, AcceptsALineOfExactly5000Characters) {
  TempDir dir;
  WriteFile(dir / "p.nc", ProgramWithLongLine(40, 5000));
  Load l;
  LoadFile(l, (dir / "p.nc").string());
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.lines.size(), 42u);
  EXPECT_EQ(l.lines[40].text.size(), 5000u);
  EXPECT_EQ(l.stats.LoadedLineCount, 42);
}

TEST(ReadProgramFile, SplitsAtEveryTerminatorAndKeepsTheBytes) {
  TempDir dir;
  const std::string cyrillic = "(\xD4\xF0\xE5\xE7\xE0)";  // "(Фреза)" in Windows-1251
  // CR LF counts as one end of line, a lone CR or LF as one each. After the Cyrillic comment and
  // its own CR LF come CR LF, LF and CR, which give three empty lines; LF followed by CR is not a
  // pair. The last line needs no terminator.
  const std::string bytes = "%\r\nG0 X1\rG1 Y2\n" + cyrillic + "\r\n\r\n\n\rlast without end";
  WriteFile(dir / "p.nc", bytes);
  Load l;
  LoadFile(l, (dir / "p.nc").string());
  ASSERT_TRUE(l.ok);
  const std::vector<std::string> texts = {"%", "G0 X1", "G1 Y2", cyrillic,
                                          "",  "",      "",      "last without end"};
  ASSERT_EQ(l.lines.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const ProgramLine& line = l.lines[i];
    EXPECT_EQ(line.text, texts[i]);
    EXPECT_EQ(line.lineIndex, static_cast<int32_t>(i));
    EXPECT_EQ(line.state, kLineRead);
    EXPECT_EQ(line.flags, 0);
    EXPECT_EQ(line.feed, 0);
    EXPECT_EQ(line.target, (std::array<float, 8>{}));
  }
  EXPECT_EQ(l.stats.fileSize, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(l.stats.LoadedLineCount, 8);
  EXPECT_TRUE(l.boxes.boxes.empty());
}

// A terminator at the end of the file starts no further line, so all three spellings give one
// line.
TEST(ReadProgramFile, APercentLineAloneIsAProgramOfOneLine) {
  for (const char* bytes : {"%", "%\n", "%\r\n"}) {
    SCOPED_TRACE(bytes);
    TempDir dir;
    WriteFile(dir / "p.nc", bytes);
    Load l;
    l.lines = OldProgram();
    LoadFile(l, (dir / "p.nc").string());
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_EQ(l.lines[0].text, "%");
    ASSERT_FALSE(l.reports.empty());
    EXPECT_EQ(l.reports.back().value, 100);
    EXPECT_EQ(l.reports.back().text, "1 Ok");
  }
}

TEST(ReadProgramFile, ReportsTheShareReadAndEndsWithTheCount) {
  TempDir dir;
  std::string bytes = "%\n";
  for (int i = 0; i < 3000; ++i) bytes += "G1 X" + std::to_string(i % 300) + " Y5\n";
  WriteFile(dir / "p.nc", bytes);
  Load l;
  LoadFile(l, (dir / "p.nc").string());
  ASSERT_TRUE(l.ok);
  ASSERT_GE(l.reports.size(), 2u);
  int32_t last = 0;
  // Stops before the last report, which carries the count instead of the progress text. The size
  // check above ensures that at least one progress report is compared.
  for (std::size_t i = 0; i + 1 < l.reports.size(); ++i) {
    EXPECT_EQ(l.reports[i].text, "Загрузка...");
    EXPECT_GE(l.reports[i].value, last);
    EXPECT_LE(l.reports[i].value, 100);
    last = l.reports[i].value;
  }
  EXPECT_EQ(l.reports.back().value, 100);
  // 3000 moves and the "%" line.
  EXPECT_EQ(l.reports.back().text, "3001 Ok");
}

TEST(ReadProgramFile, LoadsTheDemoPrograms) {
  for (const char* name : {"contour.nc", "relief.nc", "drill.nc"}) {
    SCOPED_TRACE(name);
    Load l;
    LoadFile(l, (testing::ExamplesDir() / "programs" / name).string());
    ASSERT_TRUE(l.ok);
    EXPECT_GT(l.lines.size(), 30u);
    EXPECT_LT(l.lines.size(), 400u);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELVO_UNDER_SANITIZER 1
#endif

// A program larger than the memory the process may have: the load stops with the
// allocation message and an empty list. Runs in a child process with a small address space.
TEST(ReadProgramFile, OutOfMemoryShowsTheAllocationMessage) {
#ifdef ZELVO_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
  TempDir dir;
  std::string bytes = "%\n";
  bytes.reserve(2 + 3 * 4'000'000);
  for (int i = 0; i < 4'000'000; ++i) bytes += "G1\n";  // 4 million records, about 700 MB
  WriteFile(dir / "big.nc", bytes);
  bytes = {};
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  // The limit holds for the rest of a process's life once the hard value is lowered too, so only a
  // child may set it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    Load l;
    LoadFile(l, (dir / "big.nc").string());
    const std::string text = l.boxes.boxes.empty() ? "no box" : l.boxes.boxes[0].text;
    [[maybe_unused]] const ssize_t written = write(channel[1], text.data(), text.size());
    // _exit runs no destructors or exit handlers, so the child neither cleans up the parent's
    // TempDir nor goes on with the remaining tests. Status 0 stands for a failed load with an
    // empty list.
    _exit(!l.ok && l.lines.empty() ? 0 : 1);
  }
  // The parent must drop its own write end: while that is open, read would wait forever if the
  // child died without writing.
  close(channel[1]);
  char buffer[256];
  // One read is enough, since the message is sent in a single short write and fits the buffer.
  const ssize_t n = read(channel[0], buffer, sizeof buffer);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // False if a signal ended the child, as when an allocation failure goes uncaught and aborts it.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
            "Выделение памяти на строке :1");
#endif
}

}  // namespace
}  // namespace zelvo::gcode
