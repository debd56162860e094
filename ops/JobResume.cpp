#include "ops/JobResume.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/Clock.h"
#include "ops/JobControl.h"
#include "ops/RunButtons.h"

namespace zelvo::ops {

namespace {

bool IsSegmentStart(const gcode::ProgramLine& line) {
  return line.state == gcode::kLineStart || line.state >= 5;
}

// The line of the segment before the first one that line `line` begins; -1 when none.
int32_t PreviousMarkerLine(const gcode::LineList& lines, int32_t line) {
  int32_t previous = -1;
  for (const gcode::ProgramLine& record : lines) {
    if (record.lineIndex >= line) break;
    if (IsSegmentStart(record)) previous = record.lineIndex;
  }
  return previous;
}

bool HasLine(const gcode::LineList& lines, int32_t line) {
  return std::any_of(lines.begin(), lines.end(),
                     [line](const gcode::ProgramLine& record) { return record.lineIndex == line; });
}

std::string Normal(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

ResumePlan Refusal(ResumeVerdict verdict, std::string message, const JobJournal& journal) {
  ResumePlan plan;
  plan.verdict = verdict;
  plan.message = std::move(message);
  plan.journal = journal;
  return plan;
}

// Waits until the board holds nothing and stands still for half a second; false when it is
// still at work after `settleMs` (a board a killed host left running through its buffer).
bool AwaitBoardAtRest(const Host& host, int64_t settleMs) {
  const int64_t end = base::TickMs() + settleMs;
  link::StatusFrame last = link::ReadStatus(host.link);
  int64_t stillSince = base::TickMs();
  while (base::TickMs() < end) {
    base::SleepMs(50);
    const link::StatusFrame now = link::ReadStatus(host.link);
    if (now.bufferFill > 0 || now.axisPosition != last.axisPosition) stillSince = base::TickMs();
    last = now;
    if (base::TickMs() - stillSince >= 500) return true;
  }
  return false;
}

// A board whose counters all read 0 although the job had moved the machine elsewhere has
// restarted (lost its power, say) since.
bool BoardCountersReset(const link::StatusFrame& status, const JobJournal& journal) {
  const std::array<int32_t, 8> zero{};
  return status.axisPosition == zero && status.programLine == 0 && journal.position != zero;
}

// The file and the settings against the journal; the program is loaded with the journal's
// override. Ready with an empty message when they match.
ResumePlan CheckProgram(Host& host, Shell& shell, const JobJournal& journal) {
  uint64_t hash = 0;
  if (!HashFile(journal.program, hash) || hash != journal.programHash)
    return Refusal(ResumeVerdict::ProgramChanged,
                   "Файл программы " + journal.program +
                       " изменён или недоступен после прерванной работы: продолжение невозможно.",
                   journal);
  host.settings.machine.processingSpeed = journal.override;
  if (!LoadProgram(host, shell, journal.program))
    return Refusal(ResumeVerdict::NotLoaded, "Программа не загружена: продолжение невозможно.",
                   journal);
  ApplySpeedPanel(host, shell);  // as the job start takes the panel before it plans
  if (MotionSettingsHash(host.settings) != journal.settingsHash)
    return Refusal(ResumeVerdict::SettingsChanged,
                   "Параметры движения в code.cfg изменились после прерванной работы: продолжение "
                   "невозможно.",
                   journal);
  for (std::size_t i = 0; i < 8; ++i)
    if (static_cast<int32_t>(std::nearbyint(config::LoadWorkZero(host.settings.channels[i]))) !=
        journal.workZero[i])
      return Refusal(ResumeVerdict::SettingsChanged,
                     "Рабочий ноль изменился после прерванной работы: продолжение невозможно.",
                     journal);
  return Refusal(ResumeVerdict::Ready, {}, journal);
}

}  // namespace

int32_t ResumeLine(const gcode::LineList& lines, const JobJournal& journal, int32_t boardLine,
                   bool boardLineKnown) {
  int32_t last = journal.line;
  int32_t before = journal.lineBefore;
  // A board that ran on through its buffer after the host went reports where it stopped.
  if (boardLineKnown && boardLine > last && boardLine >= journal.startLine &&
      HasLine(lines, boardLine)) {
    before = last;
    last = boardLine;
  }
  if (last < 0) return journal.startLine;
  before = std::max(before, PreviousMarkerLine(lines, last));
  if (before < 0 || before > last) before = journal.startLine;
  return std::max(before, journal.startLine);
}

bool PendingResume(const Host& host, JobJournal& journal) {
  return !host.machineFolder.empty() && !host.journal.Active() &&
         ReadJobJournal(host.machineFolder, journal);
}

ResumePlan PrepareResume(Host& host, Shell& shell, const std::string& program, int64_t settleMs) {
  JobJournal journal;
  if (!PendingResume(host, journal))
    return Refusal(ResumeVerdict::NoJournal, "Нет прерванной работы для продолжения.", journal);
  if (!program.empty() && Normal(program) != Normal(journal.program))
    return Refusal(ResumeVerdict::OtherProgram,
                   "Прерванная работа выполняла другой файл: " + journal.program, journal);
  ResumePlan plan = CheckProgram(host, shell, journal);
  if (plan.verdict != ResumeVerdict::Ready) return plan;
  if (!AwaitBoardAtRest(host, settleMs))
    return Refusal(ResumeVerdict::BoardBusy, kBusyMessage, journal);
  const link::StatusFrame status = link::ReadStatus(host.link);
  const bool countersReset = BoardCountersReset(status, journal);
  Distrust distrust = journal.distrust;
  if (distrust == Distrust::None && countersReset) {
    // Kept, so that a jog before the next try cannot make the counters look right.
    distrust = journal.distrust = Distrust::PowerLoss;
    journal.positionRestored = false;
    WriteJobJournal(host.machineFolder, journal);
  }
  if (distrust != Distrust::None && !journal.positionRestored)
    return Refusal(ResumeVerdict::PositionUnknown,
                   "Положение станка недостоверно (" + DistrustText(distrust) +
                       "): выполните поиск базы, затем продолжите работу.",
                   journal);
  // Whatever the board was left inside (a segment waiting for bytes that never came) goes.
  SendStop(host, shell);
  const bool boardLineKnown = !countersReset && journal.distrust == Distrust::None;
  plan.line = ResumeLine(host.programLines, journal, status.programLine, boardLineKnown);
  base::AddLogMessage(host.log, fmt::format("Продолжение работы со строки {}", plan.line));
  return plan;
}

}  // namespace zelvo::ops
