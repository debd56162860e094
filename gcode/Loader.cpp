#include "gcode/Loader.h"

#include <fmt/format.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <new>

#include "base/Cp1251.h"
#include "base/LineReader.h"

namespace zelvo::gcode {
namespace {

constexpr std::string_view kTitle = "Ошибка!";
constexpr std::string_view kOfferStartLine = "Открыть файл, добавив перед ним строку %?";

// One read in progress: the file, the list being filled and the bookkeeping the messages
// and the progress reports need.
struct LoadRun {
  LineList& lines;
  base::LineReader in;
  base::MessageBoxes& boxes;
  const base::ProgressCallback& progress;
  const std::string& fileName;
  LoadOptions options;
  int32_t lineCounter = 0;
  int32_t loadedLineCount = 0;
  std::size_t used = 0;  // records of `lines` holding this file; the rest are the old program's
};

// Drops what was read of a rejected file, so that no stage ever sees half a program.
bool Drop(LoadRun& run) {
  run.in.Close();
  run.lines.clear();
  run.lines.shrink_to_fit();
  return false;
}

// Shows the box of a rejected file and drops what was read.
bool Reject(LoadRun& run, std::string_view text, base::MessageIcon icon = base::MessageIcon::None) {
  Drop(run);
  run.boxes.Show(kTitle, text, icon);
  return false;
}

// The next record, blank. Records of the previous program are blanked in place and keep the
// room of their texts, so loading a program again allocates almost nothing.
ProgramLine& NextRecord(LoadRun& run) {
  if (run.used == run.lines.size()) {
    ++run.used;
    return run.lines.emplace_back();
  }
  static const ProgramLine blank{};
  ProgramLine& line = run.lines[run.used++];
  line = blank;  // copying an empty text keeps the room the old one had
  return line;
}

// Takes a record and reads the next line into it; false when memory ran out.
bool AppendLine(LoadRun& run, std::size_t maxLength) {
  try {
    ProgramLine& line = NextRecord(run);
    line.lineIndex = run.lineCounter++;
    run.in.ReadLine(line.text, maxLength);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool RejectAllocation(LoadRun& run) {
  return Reject(run, fmt::format("Выделение памяти на строке :{}", run.loadedLineCount));
}

// Share of the file read so far, per cent.
int32_t PercentRead(const LoadRun& run) {
  const int64_t size = run.in.Size();
  if (size <= 0) return 100;
  return static_cast<int32_t>(run.in.Consumed() * 100 / size);
}

// The first bytes of the file hold no control character but blanks and line ends: a picture
// or random bytes always do.
bool LooksLikeText(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  char head[4096];
  in.read(head, sizeof head);
  for (std::streamsize i = 0; i < in.gcount(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    const bool blank = c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    if ((c < 0x20 && !blank) || c == 0x7F) return false;
  }
  return true;
}

// The first line read becomes line 1, after a "%" record of line 0. The first line was read
// as a start line: one over the length of a program line, it is too long to be one.
bool PutStartLineBefore(LoadRun& run) {
  if (run.in.Truncated()) return Reject(run, "Длинна строки болше 5000 символов");
  try {
    std::string first = std::move(run.lines[0].text);
    run.lines[0].text = "%";
    run.lines[0].state = kLineRead;
    ProgramLine& line = NextRecord(run);
    line.text = std::move(first);
    line.lineIndex = run.lineCounter++;
    line.state = kLineRead;
  } catch (const std::bad_alloc&) {
    return RejectAllocation(run);
  }
  run.loadedLineCount = 2;
  return true;
}

// The first line must be exactly "%"; it is stored either way until the check. A text file
// without it is read with a "%" put before it when the options or the user say so.
bool ReadFirstLine(LoadRun& run) {
  if (!AppendLine(run, kMaxProgramLineLength)) return RejectAllocation(run);
  ProgramLine& line = run.lines[run.used - 1];
  if (line.text != "%") {
    const std::string message = "Начало не % а [" + base::Cp1251ToUtf8(line.text) + "]";
    if (!LooksLikeText(run.fileName)) return Reject(run, message);
    if (run.options.addStartLine) return PutStartLineBefore(run);
    const bool add = run.boxes.Ask(kTitle, message, kOfferStartLine, base::MessageIcon::None);
    return add ? PutStartLineBefore(run) : Drop(run);
  }
  line.state = kLineRead;
  ++run.loadedLineCount;
  return true;
}

bool ReadNextLine(LoadRun& run) {
  // One byte over the limit is enough to know the line is too long; the rest is skipped.
  if (!AppendLine(run, kMaxProgramLineLength + 1)) return RejectAllocation(run);
  ProgramLine& line = run.lines[run.used - 1];
  if (line.text.size() > kMaxProgramLineLength)
    return Reject(run, "Длинна строки болше 5000 символов");
  line.state = kLineRead;
  ++run.loadedLineCount;
  return true;
}

// One allocation for the whole list: a million records would otherwise be moved many times
// while the list grows. A list that cannot get the room is the allocation failure.
bool ReserveLines(LoadRun& run) {
  const int64_t count = run.in.CountRemainingLines();
  if (count <= 0) return true;
  try {
    const std::size_t before = run.lines.capacity();
    run.lines.reserve(run.used + static_cast<std::size_t>(count));
    if (run.lines.capacity() != before) AskForLargePages(run.lines);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadRemainingLines(LoadRun& run) {
  if (!ReserveLines(run)) return RejectAllocation(run);
  int64_t every = (run.in.Size() / 100) * 10;
  if (every == 0) every = 1;
  int64_t countdown = 0;
  while (!run.in.AtEnd()) {
    if (countdown == 0) {
      countdown = every;
      base::Report(run.progress, PercentRead(run), "Загрузка...");
    } else {
      --countdown;
    }
    if (!ReadNextLine(run)) return false;
  }
  return true;
}

}  // namespace

void AskForLargePages(const LineList& lines) {
  constexpr uintptr_t kLarge = 2u << 20;
  const auto begin = reinterpret_cast<uintptr_t>(lines.data());
  const uintptr_t end = begin + lines.capacity() * sizeof(ProgramLine);
  const uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t last = end & ~(kLarge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool ReadProgramFile(LineList& lines, const std::string& fileName,
                     const base::ProgressCallback& progress, base::MessageBoxes& boxes,
                     LoaderStats* stats, LoadOptions options) {
  LoadRun run{lines, {}, boxes, progress, fileName, options};
  if (stats) *stats = LoaderStats{};
  if (!run.in.Open(fileName))
    return Reject(run, "Файл недоступен." + fileName, base::MessageIcon::Error);
  if (stats) stats->fileSize = run.in.Size();
  if (run.in.AtEnd()) return Reject(run, "Нулевая длинна файла");
  const bool ok = ReadFirstLine(run) && ReadRemainingLines(run);
  if (stats) stats->LoadedLineCount = run.loadedLineCount;
  if (!ok) return false;
  if (run.in.Failed()) return Reject(run, "Файл недоступен." + fileName, base::MessageIcon::Error);
  run.in.Close();
  lines.resize(run.used);  // drops what is left of the previous program
  base::Report(progress, 100, fmt::format("{} Ok", run.loadedLineCount));
  return true;
}

}  // namespace zelvo::gcode
