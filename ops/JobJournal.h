// The job journal: a small file in the machine folder that says which program runs, with which
// settings, and which line the board last reported executing, so that a job a lost link, a
// board restart, a killed host or a power cut ended can be continued from about where it
// stopped. It is replaced whole (written beside and renamed) at most twice a second while the
// job runs, so a crash at any moment leaves the last complete state; only a job that finished or
// that the operator stopped removes it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "config/Settings.h"

namespace zelvo::ops {

inline constexpr const char* kJournalFileName = "job-journal.txt";

// Why the machine's position cannot be taken as the board reports it.
enum class Distrust : uint8_t {
  None,
  BoardRestart,  // the board restarted during the job: its counters began again at 0
  PowerLoss,     // the board came back with its counters at 0 while nobody watched
  LimitSwitch,   // a limit switch stopped the motion
  Stall,         // the board held work it did not execute
  Underrun,      // the board's buffer ran dry while it moved at speed
};

struct JobJournal {
  std::string program;                // the program file, absolute
  uint64_t programHash = 0;           // of the file's bytes
  uint64_t settingsHash = 0;          // of the motion parameters the job was planned with
  float override = 100;               // processing speed (parameter 13), per cent
  std::array<int32_t, 8> workZero{};  // steps
  int32_t startLine = 0;              // the line the job started from, 0 = the beginning
  int32_t line = -1;                  // last line (0-based) the board reported executing; -1 none
  int32_t lineBefore = -1;            // the line it reported before that one; -1 none
  std::array<int32_t, 8> position{};  // machine position at the last report, steps
  Distrust distrust = Distrust::None;
  bool positionRestored = false;  // a base search or a confirmed manual zero since then
};

// The journal's text and back; false on a text that is no journal.
std::string FormatJobJournal(const JobJournal& journal);
bool ParseJobJournal(std::string_view text, JobJournal& journal);

std::string JournalPath(const std::string& folder);
bool WriteJobJournal(const std::string& folder, const JobJournal& journal);
// False when there is none or it cannot be read.
bool ReadJobJournal(const std::string& folder, JobJournal& journal);
void RemoveJobJournal(const std::string& folder);
// Marks a journal left in `folder` as one whose position has been found again (a base search
// or a confirmed manual zero); nothing when there is none.
void NotePositionRestored(const std::string& folder);

// 64-bit FNV-1a of the bytes.
uint64_t HashBytes(std::string_view bytes);
// False when the file cannot be read.
bool HashFile(const std::string& path, uint64_t& hash);
// The parameters that shape the motion a program makes: feeds and their modes, drive use, the
// planner's divisors, K, and every channel's letter, direction, steps per unit, speeds and
// accelerations. Not the override (kept apart), the work zero (kept apart), positions or limits.
uint64_t MotionSettingsHash(const config::Settings& settings);

// A short text for the operator: "контроллер перезапустился" and so on.
std::string DistrustText(Distrust distrust);

// The journal of the running job, kept by the job start, the monitor and the run buttons on
// their threads. Idle between jobs: a journal another run left stays untouched until a job
// starts.
class JournalKeeper {
 public:
  // A job was handed to the board: its journal is written at once (none without a folder). Lines
  // are recorded only once the board has executed `leadBytes` of this job's stream (the approach
  // and the program's start) and only from `journal.startLine` on.
  void Begin(const std::string& folder, const JobJournal& journal, uint64_t streamBase,
             uint64_t leadBytes, int64_t nowMs);
  // A Status report during the job: `executed` stream bytes of the link so far (taken minus
  // still buffered), the executing line and the position.
  void NoteReport(uint64_t executed, int32_t line, const std::array<int32_t, 8>& position,
                  int64_t nowMs);
  // Writes a deferred change once half a second has passed since the last write.
  void Flush(int64_t nowMs);
  void NoteDistrust(Distrust distrust);
  // The job finished or the operator stopped it: the journal goes.
  void Clear();
  // The job ended any other way: the last state is written and kept.
  void Keep();
  bool Active() const;
  JobJournal Snapshot() const;

 private:
  void WriteLocked(int64_t nowMs);

  mutable std::mutex mutex_;
  bool active_ = false;
  bool dirty_ = false;
  std::string folder_;
  JobJournal journal_;
  uint64_t streamBase_ = 0;  // the link's executed-byte count when the job began
  uint64_t leadBytes_ = 0;
  int64_t lastWriteMs_ = 0;
};

// Writes at most this often while a job runs.
inline constexpr int64_t kJournalPeriodMs = 500;

}  // namespace zelvo::ops
