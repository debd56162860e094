/*
 * Exercises the path of the machine settings from a text file into a parameter list, from there
 * into typed records, from user units into motor steps, and back to disk. Entry and File build
 * input text, LoadText writes and loads it, and LineOf picks single lines out of what a save
 * wrote. The order matters throughout: the list is loaded first, TransferParameters copies it to
 * the records, and ApplySettings then converts those records in place. Later tests cover what a
 * save does to the old file, its backup copy and leftover temporaries. Files are written in a
 * fresh temporary folder, so the shared reference file is only read.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "base/Cp1251.h"
#include "config/ParameterNumbers.h"
#include "config/SettingsFile.h"
#include "tests/support/TempDir.h"

namespace zelvo::config {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The fifteen lines of one entry, the value line as given.
std::string Entry(int32_t number, std::string_view value, std::string_view text = "",
                  int32_t flags = 1) {
  std::string out;
  // The order is the file format: the value is the third line, the text the fourth and the group
  // the eleventh. The parameter number comes only at line thirteen, after these twelve.
  const std::string_view lines[] = {"name", "label", value, text, "",      "0",
                                    "0",    "0",     "",    "",   "group", ""};
  for (std::string_view line : lines) out.append(line).append("\r\n");
  out += std::to_string(number) + "\r\n0\r\n" + std::to_string(flags) + "\r\n";
  return out;
}

std::string File(int32_t count, const std::string& entries, std::string_view first = "%") {
  return std::string(first) + "\r\n" + std::to_string(count) + "\r\n" + entries;
}

// Line `index` (0-based) of a CR LF file.
std::string LineOf(const std::string& file, int index) {
  // The file must hold at least `index` terminators, because npos + 2 wraps round to 1 and the
  // search would go on near the beginning. A last line without a terminator is fine, since substr
  // stops at the end of the string.
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = file.find("\r\n", start) + 2;
  return file.substr(start, file.find("\r\n", start) - start);
}

// Stands in for the link and records what it is told. SetPort also updates the number that
// OpenPortNumber reports, so a later apply can see that the port is already the wanted one.
class RecordingPort : public LinkPort {
 public:
  int32_t OpenPortNumber() const override { return number; }
  void SetPort(int32_t n, const std::string& name) override {
    number = n;
    names.push_back(name);
  }
  // Only counts: the number stays, so a test can tell a close from a change of port.
  void ClosePort() override { ++closes; }
  int32_t number = 0;
  std::vector<std::string> names;
  int closes = 0;
};

// One settings object with the message boxes its load may show, made anew for each case so that no
// entry is carried from one row to the next.
struct Loaded {
  Settings s;
  base::RecordingMessageBoxes boxes;
};

// Always writes code.cfg, so a second call with the same folder replaces the first text. The
// function returns void because a fatal assertion needs that, and a failure here leaves only this
// helper; the calling test runs on.
void LoadText(Loaded& l, const TempDir& dir, const std::string& text) {
  WriteFile(dir / "code.cfg", text);
  ASSERT_TRUE(LoadSettingsFile(l.s.list, (dir / "code.cfg").string(), l.boxes));
}

// The example machine is shared by several tests. One that saves must first copy it to its own
// folder.
std::string ReferencePath() {
  return (testing::ExamplesDir() / "machine" / "code.cfg").string();
}

TEST(ReferenceMachine, HoldsEveryParameterAndConvertsToSteps) {
  Settings s;
  base::RecordingMessageBoxes boxes;
  ASSERT_TRUE(LoadSettingsFile(s.list, ReferencePath(), boxes));
  // The count line and the number of entries read are separate values, so both are checked; a file
  // cut short would still give the right count.
  EXPECT_EQ(s.list.count, 311);
  ASSERT_EQ(s.list.entries.size(), 311u);
  for (int32_t n = 1; n <= 345; ++n) {
    // Numbers without a record field may be absent from the file, so they are skipped. Any number
    // that has a field must be found in the list.
    if (FindParameterField(s, n).kind == FieldKind::None) continue;
    EXPECT_TRUE(FindParameterEntry(s.list, n)) << "parameter " << n;
  }
  // Must come before ApplySettings, which multiplies the record fields in place and would
  // otherwise work on defaults.
  TransferParameters(s, TransferDirection::ToRecords);
  ApplySettings(s, nullptr);
  // The map holds channel numbers counted from 1, whereas `channels` is indexed from 0: letter A
  // maps to 4 and is channels[3].
  EXPECT_EQ(s.letters, (AxisLetterMap{{"A", 4}, {"X", 1}, {"Y", 2}, {"Z", 3}}));
  const AxisChannel& x = s.channels[0];
  EXPECT_EQ(x.upperLimit, 60000);  // 300 mm × 200 steps/mm
  EXPECT_EQ(x.maxSpeed, 8000);     // 2400 mm/min ÷ 60 × 200
  EXPECT_EQ(x.startSpeed, 800);
  EXPECT_EQ(x.maxAccel, 100000);
  EXPECT_EQ(s.channels[2].lowerLimit, -16000);
  EXPECT_EQ(s.channels[3].maxSpeed, 3000);  // 3600 °/min ÷ 60 × 50
  for (const AxisChannel& c : s.channels)
    EXPECT_LT(c.maxSpeed, 10000);  // the motor tables end there
  EXPECT_EQ(s.channels[2].homeOrder, 1);
  EXPECT_EQ(s.channels[0].homeOrder, 2);
  EXPECT_EQ(s.channels[1].homeOrder, 3);
  EXPECT_EQ(s.machine.traverseFeedMode, 2);
  EXPECT_EQ(s.machine.portNumber, 1);
  EXPECT_EQ(s.workspace.screenPixelsPerMetreX, 3780);
  // A successful find also moves list.current to the entry, which the next two checks rely on.
  ASSERT_TRUE(FindParameterEntry(s.list, 34));
  // Labels stay in Windows-1251 in the list, so the bytes are converted before they are compared
  // with this UTF-8 literal.
  EXPECT_EQ(base::Cp1251ToUtf8(s.list.entries[s.list.current].label), "Канал");
  EXPECT_EQ(s.list.entries[s.list.current].choices, "Check");
  EXPECT_TRUE(boxes.boxes.empty());
}

// The start-up sequence rewrites the file; for the reference machine that changes no byte.
TEST(ReferenceMachine, SurvivesTheStartUpRewriteByteForByte) {
  TempDir dir;
  const std::string original = ReadFile(ReferencePath());
  WriteFile(dir / "code.cfg", original);
  const std::string path = (dir / "code.cfg").string();
  Settings s;
  base::RecordingMessageBoxes boxes;
  ASSERT_TRUE(LoadSettingsFile(s.list, path, boxes));
  // Fills the records from the list and converts them to steps. The save must nevertheless write
  // user units, or the limits and speeds would differ from the original.
  ReloadSettings(s, nullptr);
  ASSERT_TRUE(StoreSettings(
      s, path,
      [](Settings& r) {
        // A real edit runs here, yet the bytes must not change, so the reference machine's
        // start-up zeros already equal its work zeros.
        for (AxisChannel& c : r.channels) c.startupWorkZero = c.workZero;
      },
      nullptr, nullptr));
  EXPECT_EQ(ReadFile(dir / "code.cfg"), original);
}

TEST(SettingsFile, WritesRealsInTheNormalisedFormat) {
  struct Row {
    const char* read;
    float value;
    const char* written;
  };
  // Reals are held as float and written with up to ten significant digits, which is why 0.1 comes
  // back as 0.1000000015. Text that is no number reads as 0, and reading stops at an exponent:
  // -2.25e3 gives -2.25, not -2250. Minus zero loses its sign, and 12345678 still fits a float
  // exactly, being below 2^24.
  const Row rows[] = {
      {"1.50", 1.5f, "1.5"}, {"0.1", 0.1f, "0.1000000015"},     {"100.0", 100, "100"},
      {"abc", 0, "0"},       {"-2.25e3", -2.25f, "-2.25"},      {"", 0, "0"},
      {"-0", 0, "0"},        {"12345678", 12345678, "12345678"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.read);
    TempDir dir;
    Loaded l;
    LoadText(l, dir, File(1, Entry(1, row.read)));
    ASSERT_EQ(l.s.list.entries.size(), 1u);
    EXPECT_EQ(l.s.list.entries[0].value, row.value);
    ASSERT_TRUE(SaveSettingsFile(l.s.list, (dir / "out.cfg").string(), nullptr));
    EXPECT_EQ(LineOf(ReadFile(dir / "out.cfg"), 4), row.written);
  }
}

TEST(SettingsFile, ReadsEveryTerminatorAndKeepsTextBytes) {
  TempDir dir;
  Loaded l;
  // "Подача" in Windows-1251; mixed CR, LF and CR LF.
  const std::string label = "\xCF\xEE\xE4\xE0\xF7\xE0";
  // CR LF must count as one terminator and LF LF as two; the latter gives the empty ninth line.
  // Were either read differently, every later field would shift by one line. The final 17 has no
  // terminator and must still be read.
  LoadText(l, dir,
           "%\n1\rcarried\n" + label +
               "\r\n2.5\rtext\nhelp.html\r0\n0\r0\n\nA|B\rgroup\nmulti\r7\n3\r17");
  ASSERT_EQ(l.s.list.entries.size(), 1u);
  const ParameterEntry& e = l.s.list.entries[0];
  EXPECT_EQ(e.carried1, "carried");
  EXPECT_EQ(e.label, label);
  EXPECT_EQ(e.value, 2.5f);
  EXPECT_EQ(e.text, "text");
  EXPECT_EQ(e.helpFile, "help.html");
  EXPECT_EQ(e.choices, "A|B");
  EXPECT_EQ(e.group, "group");
  EXPECT_EQ(e.multiGroup, "multi");
  EXPECT_EQ(e.number, 7);
  EXPECT_EQ(e.carried14, 3);
  EXPECT_EQ(e.flags, 17);
}

TEST(SettingsFile, FollowsTheCountNotTheEntries) {
  struct Row {
    const char* name;
    int32_t count;
    int entries;
    std::size_t loaded;
  };
  // Loading stops at the count or at the end of the text, whichever comes first: 5 with two
  // entries loads 2, 1 with two entries loads 1, and a negative count loads none.
  const Row rows[] = {{"larger count stops at the end", 5, 2, 2},
                      {"smaller count leaves the rest", 1, 2, 1},
                      {"negative count reads nothing", -3, 2, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Loaded l;
    std::string entries;
    for (int i = 0; i < row.entries; ++i) entries += Entry(i + 1, std::to_string(i + 10));
    // The first line is not checked on loading, and its text is not kept: the save below writes
    // "%" in its place.
    LoadText(l, dir, File(row.count, entries, "not a percent line"));
    EXPECT_EQ(l.s.list.entries.size(), row.loaded);
    ASSERT_TRUE(SaveSettingsFile(l.s.list, (dir / "out.cfg").string(), nullptr));
    const std::string saved = ReadFile(dir / "out.cfg");
    EXPECT_EQ(LineOf(saved, 0), "%");
    EXPECT_EQ(LineOf(saved, 1), std::to_string(row.count));  // written as read, not recounted
    // Loading the saved text again shows that a count which disagrees with the entries stays
    // harmless: 5 is written above two entries, and two are read back.
    Loaded again;
    LoadText(again, dir, saved);
    EXPECT_EQ(again.s.list.entries.size(), row.loaded);
  }
}

TEST(SettingsFile, AnEntryCutShortReadsItsMissingLinesAsEmpty) {
  TempDir dir;
  Loaded l;
  const std::string whole = Entry(1, "5");
  // The count promises two entries, but the second has only three of its fifteen lines. The entry
  // is kept, with the twelve missing lines taken as empty text or 0.
  LoadText(l, dir, File(2, whole + "x\r\nlabel\r\n7.5\r\n"));
  ASSERT_EQ(l.s.list.entries.size(), 2u);
  const ParameterEntry& cut = l.s.list.entries[1];
  EXPECT_EQ(cut.label, "label");
  EXPECT_EQ(cut.value, 7.5f);
  EXPECT_EQ(cut.number, 0);
  EXPECT_EQ(cut.group, "");
}

TEST(SettingsFile, MissingFileShowsItsBoxAndKeepsTheList) {
  TempDir dir;
  Settings s;
  // Three blank entries serve as a marker: a load that cleared the list before opening the file
  // would lose them.
  s.list.entries.resize(3);
  base::RecordingMessageBoxes boxes;
  const std::string path = (dir / "code.cfg").string();
  EXPECT_FALSE(LoadSettingsFile(s.list, path, boxes));
  EXPECT_EQ(s.list.entries.size(), 3u);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Zelvo");
  EXPECT_EQ(boxes.boxes[0].text, "Файл с именем [ " + path + " ] не существует!");
}

// A write that fails half way (here: the file size limit, as on a full disk) keeps the old
// file whole and leaves no temporary file behind.
TEST(SettingsFile, FailedSaveKeepsTheOldFileAndLogs) {
  TempDir dir;
  const std::string path = (dir / "code.cfg").string();
  const std::string old = File(1, Entry(1, "5"));
  WriteFile(path, old);
  ParameterList big;
  // Even a blank entry takes fifteen line ends, 30 bytes, so 200 of them need at least 6000 bytes
  // and are sure to pass the 1000-byte limit set below.
  big.entries.resize(200);
  big.count = 200;
  // A fixed clock makes each log line start with [00:00:00], so whole lines can be compared.
  base::MessageLog log([] { return std::tm{}; });

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that the save can handle.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, because an unprivileged process may raise it again up to the
  // hard limit but could not restore a lowered hard limit.
  small.rlim_cur = std::min<rlim_t>(1000, saved.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = SaveSettingsFile(big, path, &log);
  // Limit and signal handler are put back before any result is checked, since they hold for the
  // whole process, including whatever the test runner writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"[00:00:00] Файл с именем [ " + path + " ] не записан!"});
  // One directory entry means code.cfg alone: neither a temporary nor a backup was left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A save does not create missing folders; it fails and logs the path like any other failed
  // write.
  const std::string nowhere = (dir / "no such folder" / "code.cfg").string();
  EXPECT_FALSE(SaveSettingsFile(big, nowhere, &log));
  EXPECT_EQ(log.Last(), "[00:00:00] Файл с именем [ " + nowhere + " ] не записан!");
}

TEST(SettingsFile, SaveKeepsThePermissionsOfTheFileItReplaces) {
  TempDir dir;
  const auto path = dir / "code.cfg";
  WriteFile(path, File(0, ""));
  // The save puts a new file in place of the old, so the mode has to be carried over. 0640 differs
  // from the common modes 0600 and 0644, so a default would show.
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  ParameterList list;
  ASSERT_TRUE(SaveSettingsFile(list, path.string(), nullptr));
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(ReadFile(path), "%\r\n0\r\n");
}

// A save that would drop entries, or replace a file a load could not read whole, keeps the
// file as it was in code.cfg.bak and says so; a whole file written back whole needs no copy.
TEST(SettingsFile, KeepsTheOldFileBeforeASaveThatLosesEntries) {
  const std::string two = Entry(1, "5") + Entry(2, "6");
  std::string utf16;
  // The braces matter: they make a string of two characters, the byte and a zero, while
  // parentheses would mean `c` copies of a zero. All the text is ASCII, so this gives its UTF-16
  // little-endian form.
  for (char c : File(2, two)) utf16 += std::string{c, '\0'};
  struct Row {
    const char* name;
    std::string onDisk;
    int32_t countSaved;
    int entriesSaved;
    const char* logged;  // nullptr: no copy is made
  };
  // Two things call for a copy: fewer entries saved than the file held, and a file that its own
  // count does not cover. With count 1 above two entries, a load sees only one, so a copy is made
  // even when two are saved. Count 5 above two entries loses nothing, because loading reads to the
  // end.
  const Row rows[] = {
      {"the same entries", File(2, two), 2, 2, nullptr},
      {"more entries", File(2, two), 3, 3, nullptr},
      {"a count beyond the entries", File(5, two), 5, 2, nullptr},
      {"one entry fewer", File(2, two), 1, 1, "содержал записей: 2, записывается: 1"},
      {"a count below the entries", File(1, two), 2, 2, "прочитан не целиком"},
      {"a negative count", File(-5, two), -5, 0, "прочитан не целиком"},
      {"UTF-16", utf16, 0, 0, "прочитан не целиком"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string path = (dir / "code.cfg").string();
    WriteFile(path, row.onDisk);
    ParameterList list;
    // Count and entries are set separately, as a load leaves them: for count 5 the list holds only
    // two entries.
    list.count = row.countSaved;
    list.entries.resize(static_cast<std::size_t>(row.entriesSaved));
    base::MessageLog log([] { return std::tm{}; });
    ASSERT_TRUE(SaveSettingsFile(list, path, &log));
    if (row.logged == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
      EXPECT_EQ(log.Count(), 0u);
      continue;
    }
    // The copy must equal the old file byte for byte, even where it could not be read as settings.
    EXPECT_EQ(ReadFile(path + ".bak"), row.onDisk);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.Last(), "[00:00:00] Файл [ " + path + " ] " + row.logged +
                              "; прежний файл сохранён как [ " + path + ".bak ]");
  }
}

// One generation: the copy is of the file the save replaces; when the copy cannot be made,
// the file is not replaced at all.
TEST(SettingsFile, TheCopyIsOfTheFileReplacedAndWithoutItNothingIsSaved) {
  TempDir dir;
  const std::string path = (dir / "code.cfg").string();
  ParameterList one;
  one.count = 1;
  one.entries.resize(1);
  WriteFile(path, File(3, Entry(1, "5") + Entry(2, "6") + Entry(3, "7")));
  // This save drops two of three entries and so leaves a first backup, which the next save has to
  // overwrite.
  ASSERT_TRUE(SaveSettingsFile(one, path, nullptr));
  const std::string second = File(2, Entry(1, "8") + Entry(2, "9"));
  WriteFile(path, second);
  ASSERT_TRUE(SaveSettingsFile(one, path, nullptr));
  EXPECT_EQ(ReadFile(path + ".bak"), second);

  std::filesystem::remove(path + ".bak");
  // A folder of that name stands in the way of the backup, so the copy cannot be written and the
  // save must give up.
  std::filesystem::create_directory(path + ".bak");
  WriteFile(path, second);
  base::MessageLog log([] { return std::tm{}; });
  EXPECT_FALSE(SaveSettingsFile(one, path, &log));
  EXPECT_EQ(ReadFile(path), second);
  // The reason is logged first, then the general message that the save failed.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"[00:00:00] Копия [ " + path + ".bak ] не записана, файл [ " +
                                          path + " ] не перезаписан",
                                      "[00:00:00] Файл с именем [ " + path + " ] не записан!"}));
}

// Temporaries a save killed half way left behind go at the next save; the file's own copy,
// other files' temporaries and a temporary a running save holds stay.
TEST(SettingsFile, ASaveRemovesTheTemporariesOfAKilledOne) {
  TempDir dir;
  const std::string path = (dir / "code.cfg").string();
  // A temporary is named with a dot, the full file name, another dot and six characters. The names
  // to keep each miss one part: a suffix of three or five characters, another file's name, or no
  // leading dot.
  const std::vector<std::string> stale = {".code.cfg.a1B2c3", ".code.cfg.ZZZZZZ"};
  const std::vector<std::string> kept = {".code.cfg.bak", ".code.cfg.a1B2c", ".other.cfg.a1B2c3",
                                         "code.cfg.x1y2z3"};
  for (const auto& names : {stale, kept})
    for (const std::string& name : names) {
      // Both groups get the same content and the same age, so only the name can decide which of
      // them go.
      WriteFile(dir / name, "partial");
      std::filesystem::last_write_time(
          dir / name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
  ParameterList list;
  ASSERT_TRUE(SaveSettingsFile(list, path, nullptr));
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST(TransferParameters, ConvertsByWidth) {
  struct Row {
    int32_t number;
    const char* value;
    const char* written;
  };
  // Parameter 4 is held in one unsigned byte: 300 wraps to 300 - 256 = 44 and -1 to 255. Halves go
  // to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Parameter 19 is signed and rounds the
  // same way, -7.5 to -8. Parameter 1 stays a float and is not rounded.
  const Row rows[] = {
      {4, "2.6", "3"},
      {4, "300", "44"},
      {4, "2.5", "2"},
      {4, "3.5", "4"},
      {4, "-1", "255"},
      {5, "1000000000000000000000000000000", "0"},
      {19, "2.5", "2"},
      {19, "-7.5", "-8"},
      {20, "99999999999", "2147483648"},  // clamped to 2147483647, which a float shows as 2^31
      {1, "0.1", "0.1000000015"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.number) + " " + row.value);
    TempDir dir;
    Loaded l;
    LoadText(l, dir, File(1, Entry(row.number, row.value)));
    TransferParameters(l.s, TransferDirection::ToRecords);
    // The list still holds the value as read until this step; copying the record back makes the
    // conversion visible.
    TransferParameters(l.s, TransferDirection::ToList);
    EXPECT_EQ(FormatParameterReal(l.s.list.entries[0].value), row.written);
  }
}

TEST(TransferParameters, CarriesNumbersWithoutFieldAndTexts) {
  TempDir dir;
  Loaded l;
  std::string entries;
  // None of these ten numbers has a field. The value 7.25 and the text "t" must pass both
  // transfers untouched, and the fraction would show any rounding on the way.
  for (int32_t n : {-5, 0, 22, 33, 55, 56, 58, 94, 346, 1000}) entries += Entry(n, "7.25", "t");
  // Parameter 35 is 34 + 1, the axis letter of the first channel. These two entries carry their
  // content in the text line, not in the value.
  entries += Entry(35, "0", "X", 0) + Entry(28, "0", "prog.nc", 0);
  LoadText(l, dir, File(12, entries));
  TransferParameters(l.s, TransferDirection::ToRecords);
  EXPECT_EQ(l.s.channels[0].axisLetter, "X");
  EXPECT_EQ(l.s.workspace.favouriteProgram[0], "prog.nc");
  EXPECT_EQ(l.s.channels[0].programMin, 0);  // 56 would be field 22, which has no number
  EXPECT_EQ(l.s.channels[1].programMax, 0);  // 94 = 34 + 39 + 21
  // Changing the record proves that the way back writes texts as well, so the unchanged texts
  // above are not just the result of a transfer that does nothing.
  l.s.channels[0].axisLetter = "Y";
  TransferParameters(l.s, TransferDirection::ToList);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(l.s.list.entries[i].value, 7.25f);
    EXPECT_EQ(l.s.list.entries[i].text, "t");
  }
  EXPECT_EQ(l.s.list.entries[10].text, "Y");
}

TEST(TransferParameters, DuplicateNumbersLaterWinsAndBothAreWritten) {
  TempDir dir;
  Loaded l;
  LoadText(l, dir, File(3, Entry(1, "10") + Entry(2, "5") + Entry(1, "20")));
  TransferParameters(l.s, TransferDirection::ToRecords);
  // Entries are transferred in list order, so the second entry for parameter 1 overwrites the 10
  // of the first.
  EXPECT_EQ(l.s.machine.maxMachineFeed, 20);
  l.s.machine.maxMachineFeed = 30;
  TransferParameters(l.s, TransferDirection::ToList);
  EXPECT_EQ(l.s.list.entries[0].value, 30);
  EXPECT_EQ(l.s.list.entries[2].value, 30);
  // A find stops at the first match, although the last one decides the record. A find without a
  // match leaves `current` where it was.
  ASSERT_TRUE(FindParameterEntry(l.s.list, 1));
  EXPECT_EQ(l.s.list.current, 0u);
  ASSERT_TRUE(FindParameterEntry(l.s.list, 2));
  EXPECT_EQ(l.s.list.current, 1u);
  EXPECT_FALSE(FindParameterEntry(l.s.list, 3));
  EXPECT_EQ(l.s.list.current, 1u);
}

TEST(ApplySettings, ConvertsChannelsWithALetterRoundingHalvesAway) {
  Settings s;
  // Speeds are divided by this factor before they are multiplied by the steps per unit.
  // Accelerations are only multiplied: 0.5 × 400 = 200.
  s.machine.feedTimeFactor = 60;
  AxisChannel& c = s.channels[1];
  c.axisLetter = "Y";
  c.stepsPerUnit = 400;
  c.upperLimit = 300;
  c.lowerLimit = -10.001f;
  c.minSpeed = 0.225f;    // 0.225 ÷ 60 × 400 = 1.5 -> 2
  c.startSpeed = 0.375f;  // 2.5 -> 3 (halves to even would give 2)
  c.maxSpeed = -0.375f;   // -2.5 -> -3
  c.maxAccel = 0.00625f;  // 2.5 -> 3
  c.accelLimit = 1;
  c.traverseAccel = 0.5f;
  c.workAccel = 0.25f;
  // A channel without an axis letter is skipped: its limit stays 300 instead of becoming 120000,
  // and it gets no place in the letter map.
  AxisChannel& unused = s.channels[5];
  unused.stepsPerUnit = 400;
  unused.upperLimit = 300;
  unused.maxSpeed = 60;
  ApplySettings(s, nullptr);
  EXPECT_EQ(c.upperLimit, 120000);
  EXPECT_FLOAT_EQ(c.lowerLimit, -4000.4f);  // limits are not rounded
  EXPECT_EQ(c.minSpeed, 2);
  EXPECT_EQ(c.startSpeed, 3);
  EXPECT_EQ(c.maxSpeed, -3);
  EXPECT_EQ(c.maxAccel, 3);
  EXPECT_EQ(c.accelLimit, 400);
  EXPECT_EQ(c.traverseAccel, 200);
  EXPECT_EQ(c.workAccel, 100);
  EXPECT_EQ(unused.upperLimit, 300);
  EXPECT_EQ(unused.maxSpeed, 60);
  EXPECT_EQ(s.letters, (AxisLetterMap{{"Y", 2}}));
  EXPECT_EQ(FindChannel(s.letters, "Y"), 1);
  EXPECT_EQ(FindChannel(s.letters, "X"), -1);
}

TEST(ApplySettings, HandsOnlyAChangedPortToTheLink) {
  TempDir dir;
  const std::string path = (dir / "code.cfg").string();
  WriteFile(path, File(1, Entry(19, "3")));
  Settings s;
  base::RecordingMessageBoxes boxes;
  RecordingPort port;
  ASSERT_TRUE(LoadSettingsFile(s.list, path, boxes));
  ReloadSettings(s, &port);  // the link starts at port 0, so the first apply always tells it
  EXPECT_EQ(port.names, std::vector<std::string>{"\\\\.\\COM3"});
  EXPECT_EQ(port.closes, 1);
  // The edit changes the port from 3 to 4, so the link is closed once more and given the new name.
  ASSERT_TRUE(StoreSettings(
      s, path, [](Settings& r) { r.machine.portNumber = 4; }, &port, nullptr));
  EXPECT_EQ(port.names, (std::vector<std::string>{"\\\\.\\COM3", "\\\\.\\COM4"}));
  EXPECT_EQ(port.closes, 2);
  // Storing 4 again finds the link already on that port: the file is saved, but the open
  // connection is not interrupted.
  ASSERT_TRUE(StoreSettings(
      s, path, [](Settings& r) { r.machine.portNumber = 4; }, &port, nullptr));
  EXPECT_EQ(port.closes, 2);
  EXPECT_EQ(LineOf(ReadFile(path), 4), "4");
}

// A stored change works in user units: the file gets millimetres, the records steps again,
// and the fields that did not change are converted exactly once.
TEST(StoreSettings, ChangesInUserUnitsAndConvertsOnce) {
  TempDir dir;
  const std::string path = (dir / "code.cfg").string();
  WriteFile(path, ReadFile(ReferencePath()));
  Settings s;
  base::RecordingMessageBoxes boxes;
  ASSERT_TRUE(LoadSettingsFile(s.list, path, boxes));
  ReloadSettings(s, nullptr);
  s.channels[0].workZero = 1234;  // a record change that was never stored
  // The edit starts from the list, not from the current records, so 250 means millimetres and the
  // unsaved 1234 is dropped.
  ASSERT_TRUE(StoreSettings(
      s, path, [](Settings& r) { r.channels[0].upperLimit = 250; }, nullptr, nullptr));
  EXPECT_EQ(s.channels[0].upperLimit, 50000);
  // A second conversion would show here: 8000 ÷ 60 × 200 is about 26667.
  EXPECT_EQ(s.channels[0].maxSpeed, 8000);
  EXPECT_EQ(s.channels[0].workZero, 0);
  // A fresh load from disk shows what was really written: 250 and 2400 in user units, not the
  // 50000 and 8000 steps held in the records.
  Settings reread;
  ASSERT_TRUE(LoadSettingsFile(reread.list, path, boxes));
  ASSERT_TRUE(FindParameterEntry(reread.list, ChannelParameterNumber(0, 19)));
  EXPECT_EQ(reread.list.entries[reread.list.current].value, 250);
  ASSERT_TRUE(FindParameterEntry(reread.list, ChannelParameterNumber(0, 10)));
  EXPECT_EQ(reread.list.entries[reread.list.current].value, 2400);
}

}  // namespace
}  // namespace zelvo::config
