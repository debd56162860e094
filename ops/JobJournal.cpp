/*
 * Turns a JobJournal into "key value" lines under a fixed first line and back, and stores it as
 * one file in the job's folder. JournalKeeper holds the running job's copy: Begin writes it,
 * NoteReport updates it in memory, and changes reach the disk once per kJournalPeriodMs at most,
 * with the next report or with Flush. NoteDistrust writes at once. Keep and Clear both end the
 * recording, one leaving the file and the other deleting it.
 */
#include "ops/JobJournal.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Clock.h"
#include "base/FileReplacement.h"
#include "base/Numbers.h"

namespace zelvo::ops {

namespace {

constexpr std::string_view kFirstLine = "zelvo job journal 1";

struct DistrustName {
  Distrust distrust;
  const char* word;
  const char* text;
};

// None has no row, so it is written as no line at all and reads back as the default. The words are
// part of the file format: ReadField refuses a journal whose word is not listed here.
constexpr DistrustName kDistrustNames[] = {
    {Distrust::BoardRestart, "board-restart", "контроллер перезапустился во время работы"},
    {Distrust::PowerLoss, "power-loss", "контроллер перезапустился или терял питание"},
    {Distrust::LimitSwitch, "limit-switch", "сработал концевик"},
    {Distrust::Stall, "stall", "контроллер перестал выполнять программу"},
    {Distrust::Underrun, "underrun", "буфер контроллера опустел на ходу"},
};

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The whole text must be the number: "12x", " 12" and an empty or out-of-range text fail. After
// "12x" `value` already holds 12, so a caller must drop it on false.
template <typename T>
bool ReadNumber(std::string_view text, T& value, int base = 10) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

std::string Joined(const std::array<int32_t, 8>& values) {
  std::string text;
  for (const int32_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

bool ReadEight(std::string_view text, std::array<int32_t, 8>& values) {
  std::istringstream in{std::string(text)};
  for (int32_t& v : values) {
    std::string word;
    if (!(in >> word) || !ReadNumber(word, v)) return false;
  }
  return true;
}

// One "key value" line into the journal; false on a key it does not know or a bad value.
bool ReadField(std::string_view key, std::string_view value, JobJournal& journal) {
  if (key == "program") return journal.program.assign(value), !value.empty();
  if (key == "program-hash") return ReadNumber(value, journal.programHash, 16);
  if (key == "settings-hash") return ReadNumber(value, journal.settingsHash, 16);
  if (key == "override") {
    bool ok = false;
    journal.override = base::ParseLeadingFloat(value, &ok);
    return ok;
  }
  if (key == "work-zero") return ReadEight(value, journal.workZero);
  if (key == "start-line") return ReadNumber(value, journal.startLine);
  if (key == "line") return ReadNumber(value, journal.line);
  if (key == "line-before") return ReadNumber(value, journal.lineBefore);
  if (key == "position") return ReadEight(value, journal.position);
  // Any value other than "yes" reads as false and is still accepted.
  if (key == "position-restored") return journal.positionRestored = value == "yes", true;
  if (key == "distrust") {
    for (const DistrustName& name : kDistrustNames)
      if (value == name.word) return journal.distrust = name.distrust, true;
    // Refusing the journal keeps an unknown reason from being read as None, which would let a
    // resume trust the position.
    return false;
  }
  return false;
}

}  // namespace

std::string FormatJobJournal(const JobJournal& journal) {
  std::string text(kFirstLine);
  auto add = [&text](std::string_view key, const std::string& value) {
    text += '\n';
    text += key;
    text += ' ';
    text += value;
  };
  add("program", journal.program);
  add("program-hash", Hex(journal.programHash));
  add("settings-hash", Hex(journal.settingsHash));
  add("override", base::FormatTrimmed(journal.override, 3));
  add("work-zero", Joined(journal.workZero));
  add("start-line", std::to_string(journal.startLine));
  add("line", std::to_string(journal.line));
  add("line-before", std::to_string(journal.lineBefore));
  add("position", Joined(journal.position));
  for (const DistrustName& name : kDistrustNames)
    if (journal.distrust == name.distrust) add("distrust", name.word);
  if (journal.positionRestored) add("position-restored", "yes");
  return text + '\n';
}

bool ParseJobJournal(std::string_view text, JobJournal& journal) {
  // Filled apart from the caller's journal, which therefore stays unchanged on every false return.
  // Keys absent from the text keep their defaults.
  JobJournal read;
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Only the first space splits, so a path may hold spaces: "program /jobs/left side.nc" gives
    // the value "/jobs/left side.nc".
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    if (!ReadField(std::string_view(line).substr(0, space),
                   std::string_view(line).substr(space + 1), read))
      return false;
  }
  if (read.program.empty()) return false;
  journal = read;
  return true;
}

std::string JournalPath(const std::string& folder) {
  return (std::filesystem::path(folder) / kJournalFileName).string();
}

bool WriteJobJournal(const std::string& folder, const JobJournal& journal) {
  return base::ReplaceFile(JournalPath(folder), FormatJobJournal(journal));
}

bool ReadJobJournal(const std::string& folder, JobJournal& journal) {
  std::ifstream in(JournalPath(folder), std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return ParseJobJournal(text.str(), journal);
}

void RemoveJobJournal(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove(JournalPath(folder), ignored);
}

// Only the flag changes. `distrust` stays, because PrepareResume lets a restored position pass but
// still uses a recorded distrust to ignore the line the board reports.
void NotePositionRestored(const std::string& folder) {
  JobJournal journal;
  if (!ReadJobJournal(folder, journal) || journal.positionRestored) return;
  journal.positionRestored = true;
  WriteJobJournal(folder, journal);
}

uint64_t HashBytes(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    // Through uint8_t, since a signed char of 0xE9 would widen to 0xFFFFFFFFFFFFFFE9 and make the
    // hash depend on the platform.
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool HashFile(const std::string& path, uint64_t& hash) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  hash = HashBytes(bytes.str());
  return !in.bad();
}

// The order, separators and precision of the text are part of the hash: a change to any of them
// makes journals already on disk fail with SettingsChanged.
uint64_t MotionSettingsHash(const config::Settings& settings) {
  const config::MachineSettings& m = settings.machine;
  // Numbers as their shortest exact text, so that the hash does not depend on padding.
  std::string text = base::FormatTrimmed(m.maxMachineFeed, 6);
  for (const float v :
       {m.traverseFeed, m.workFeed, static_cast<float>(m.traverseFeedMode),
        static_cast<float>(m.workFeedMode), m.feedStepDivisor, m.traverseDriveUse, m.workDriveUse,
        m.minSegmentLength, m.feedTimeFactor, static_cast<float>(m.controllerSpeedFactor)})
    text += ' ' + base::FormatTrimmed(v, 6);
  for (const config::AxisChannel& c : settings.channels) {
    text += '|' + c.axisLetter;
    for (const float v :
         {static_cast<float>(c.invertDirection), c.stepsPerUnit, c.minSpeed, c.startSpeed,
          c.maxSpeed, c.traverseAccel, c.workAccel, c.maxAccel, c.accelLimit, c.planningFactor})
      text += ' ' + base::FormatTrimmed(v, 6);
  }
  return HashBytes(text);
}

std::string DistrustText(Distrust distrust) {
  for (const DistrustName& name : kDistrustNames)
    if (distrust == name.distrust) return name.text;
  return {};
}

void JournalKeeper::Begin(const std::string& folder, const JobJournal& journal, uint64_t streamBase,
                          uint64_t leadBytes, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  active_ = !folder.empty();  // a host without a machine folder (a test's) keeps none
  if (!active_) return;
  folder_ = folder;
  journal_ = journal;
  streamBase_ = streamBase;
  leadBytes_ = leadBytes;
  WriteLocked(nowMs);
}

void JournalKeeper::NoteReport(uint64_t executed, int32_t line,
                               const std::array<int32_t, 8>& position, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  // Until the board has run this job's approach and the program's start, the line it
  // reports is the approach's or the previous job's.
  const bool programRuns = executed >= streamBase_ && executed - streamBase_ >= leadBytes_;
  if (programRuns && line >= journal_.startLine && line != journal_.line) {
    journal_.lineBefore = journal_.line;
    journal_.line = line;
    dirty_ = true;
  }
  if (programRuns && position != journal_.position) {
    journal_.position = position;
    dirty_ = true;
  }
  // After a write at 10000 ms, a change at 10200 stays dirty until a report or Flush at 10500 or
  // later.
  if (dirty_ && nowMs - lastWriteMs_ >= kJournalPeriodMs) WriteLocked(nowMs);
}

void JournalKeeper::Flush(int64_t nowMs) {
  std::lock_guard lock(mutex_);
  if (active_ && dirty_ && nowMs - lastWriteMs_ >= kJournalPeriodMs) WriteLocked(nowMs);
}

void JournalKeeper::NoteDistrust(Distrust distrust) {
  std::lock_guard lock(mutex_);
  // The first reason stays; later ones are dropped.
  if (!active_ || journal_.distrust != Distrust::None) return;
  journal_.distrust = distrust;
  // This sets lastWriteMs_ from TickMs, so the nowMs that callers pass must come from the same
  // clock.
  WriteLocked(base::TickMs());
}

void JournalKeeper::Clear() {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  // Done under the same lock as the removal, so a report arriving from another thread finds the
  // keeper idle and cannot write the file again.
  active_ = false;
  RemoveJobJournal(folder_);
}

void JournalKeeper::Keep() {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  if (dirty_) WriteLocked(base::TickMs());
  active_ = false;
}

bool JournalKeeper::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

// Still gives the last job's journal after Keep or Clear.
JobJournal JournalKeeper::Snapshot() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

// The caller must hold mutex_, which is not recursive and so must not be locked again here. The
// disk write happens under the lock, and other callers wait for it.
void JournalKeeper::WriteLocked(int64_t nowMs) {
  WriteJobJournal(folder_, journal_);
  dirty_ = false;
  lastWriteMs_ = nowMs;
}

}  // namespace zelvo::ops
