#include "ops/JobControl.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "base/Clock.h"
#include "base/Numbers.h"
#include "config/SettingsFile.h"
#include "gcode/Dialect.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/RunTime.h"
#include "link/ControllerLink.h"

namespace zelvo::ops {

namespace {

constexpr int32_t kNoStopLine = -1;
constexpr int64_t kSettleLimitMs = 3000;  // for the board's report of where it stands
constexpr int64_t kSettleAskMs = 500;

void Log(Host& host, std::string_view text) {
  base::AddLogMessage(host.log, text);
}

// The board's positions as the parser takes them for a program's drawing and plan at its load.
gcode::ControllerPosition BoardPosition(const Host& host) {
  gcode::ControllerPosition position;
  position.connected = host.link.connected.load();
  position.axis = link::ReadStatus(host.link).axisPosition;
  return position;
}

// Parses, draws and plans ProgramLines with the panel's settings; remembers whether the plan
// can be run.
void ParseAndPlanProgram(Host& host, Shell& shell, const base::ProgressCallback& progress) {
  gcode::ParseProgram(host.programLines, host.settings, BoardPosition(host), 2, kNoStopLine,
                      host.feedStats, progress);
  Log(host, "Завершено");
  shell.DrawPlot(2);
  Log(host, "Расстановка подач");
  host.programPlanned = gcode::PlanFeeds(host.programLines, host.settings, host.motors, kNoStopLine,
                                         host.log, progress);
  gcode::EstimateRunTime(host.programLines, host.log, progress);
  Log(host, "Завершено");
}

// Counts a pipeline run for the busy check while it lives.
class PipelineRun {
 public:
  explicit PipelineRun(Host& host) : host_(host) { ++host_.pipelineRuns; }
  ~PipelineRun() { --host_.pipelineRuns; }
  PipelineRun(const PipelineRun&) = delete;
  PipelineRun& operator=(const PipelineRun&) = delete;

 private:
  Host& host_;
};

std::string Whole(float value) {
  return base::FormatFixed(value, 0);
}
int32_t Rounded(float value) {
  return static_cast<int32_t>(std::nearbyint(value));
}

FeedOption OptionOf(uint8_t mode) {
  if (mode == 0) return FeedOption::ProgramFeed;
  return mode == 1 ? FeedOption::Replace : FeedOption::Limit;
}

uint8_t ModeOf(FeedOption option) {
  if (option == FeedOption::ProgramFeed) return 0;
  return option == FeedOption::Replace ? 1 : 2;
}

float JogSpeedOf(const config::MachineSettings& machine, int32_t mode) {
  return mode == 0 ? machine.jogSpeedFast : machine.jogSpeedSlow;
}

// Reads one feed field of the panel; below 1 shows its box.
bool ReadPanelFeed(Shell& shell, TextField field, std::string_view message, float& value) {
  value = base::ParseLeadingFloat(shell.FieldText(field));
  if (value >= 1) return true;
  shell.Boxes().Show("Zelvo", message, base::MessageIcon::Warning);
  return false;
}

// Waits while `busy` holds: one look, and a second one 300 ms later; true when still busy
// after the second sleep.
template <typename Busy>
bool StaysBusy(Busy busy) {
  if (!busy()) return false;
  base::SleepMs(300);
  if (!busy()) return false;
  base::SleepMs(300);
  return true;
}

float Units(const config::AxisChannel& c, float steps) {
  return steps / c.stepsPerUnit;
}

bool WithinOneStep(float steps, float position) {
  return steps > position - 1 && steps < position + 1;
}

// Adds one generated line to ServiceLines.
void AddServiceLine(Host& host, std::string text) {
  gcode::ProgramLine line;
  line.text = std::move(text);
  line.lineIndex = static_cast<int32_t>(host.serviceLines.size());
  line.state = gcode::kLineRead;
  host.serviceLines.push_back(std::move(line));
}

// The lines of ServiceLines become machine-coordinate lines numbered from 0.
void PrefixMachineCoordinates(gcode::LineList& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].text = "G53 " + lines[i].text;
    lines[i].lineIndex = static_cast<int32_t>(i);
  }
}

constexpr const char* kNotPlanned = "Подачи программы не рассчитаны. Обработка остановлена.";

enum class LineStart { Missing, Prepared, NotPlanned };

// A start from a chosen line: the approach program and the program from that line, one queue.
// Missing when the line does not exist (the caller starts from the beginning); NotPlanned,
// with nothing queued, when the approach cannot be planned (a jog speed of 0, say).
LineStart PrepareStartFromLine(Host& host, Shell& shell, const gcode::ProgramLine* line,
                               const gcode::ControllerPosition& at, int32_t& approachBytes) {
  if (!line) return LineStart::Missing;
  std::array<float, 8> targets{};
  for (std::size_t i = 0; i < targets.size(); ++i)
    targets[i] = std::nearbyint(config::LoadWorkZero(host.settings.channels[i]) + line->target[i]);
  BuildApproachProgram(host, shell, targets);
  host.settings.machine.traverseFeedMode = 0;  // the approach lines' F is the speed
  PrefixMachineCoordinates(host.serviceLines);
  if (!PrepareServiceLines(host)) {
    ApplySpeedPanel(host, shell);
    return LineStart::NotPlanned;
  }
  gcode::FeedStats scratch;
  gcode::ParseProgram(host.serviceLines, host.settings, at, 1, kNoStopLine, scratch, nullptr);
  if (!gcode::PlanFeeds(host.serviceLines, host.settings, host.motors, kNoStopLine, host.log,
                        nullptr)) {
    ApplySpeedPanel(host, shell);  // the feed mode goes back to the panel's
    return LineStart::NotPlanned;
  }
  gcode::EstimateRunTimeFrom(host.serviceLines, 0, host.runTimeTotal, host.log, nullptr);
  const float approachSeconds = std::nearbyint(host.runTimeTotal);
  EncodeIntoStream(host, host.serviceLines, 0, true, nullptr, nullptr, StreamPart::Approach);
  approachBytes = host.link.streamQueue.Count();
  ApplySpeedPanel(host, shell);
  const base::ProgressCallback progress = shell.Progress();
  const int32_t startLine = host.shell.startLine.load();
  gcode::EstimateRunTimeFrom(host.programLines, startLine, host.runTimeTotal, host.log, progress);
  host.runTimeTotal += approachSeconds;
  EncodeIntoStream(host, host.programLines, startLine, false, &host.log, progress,
                   StreamPart::Program);
  return LineStart::Prepared;
}

// A start from the beginning: the first segments are redone from where the machine stands.
// False when the re-planning failed.
bool PrepareStartFromBeginning(Host& host, Shell& shell, const gcode::ControllerPosition& at) {
  const base::ProgressCallback progress = shell.Progress();
  gcode::ParseProgram(host.programLines, host.settings, at, 3, 25, host.feedStats, progress);
  const bool planned =
      gcode::PlanFeeds(host.programLines, host.settings, host.motors, 30, host.log, progress);
  shell.SetProgramRowCount(0);
  shell.DrawPlot(2);
  ShowSpeedSettings(host, shell);
  if (!planned) return false;
  gcode::EstimateRunTimeFrom(host.programLines, 0, host.runTimeTotal, host.log, progress);
  EncodeIntoStream(host, host.programLines, 0, true, &host.log, progress, StreamPart::Program);
  return true;
}

const gcode::ProgramLine* FindLine(const gcode::LineList& lines, int32_t lineIndex) {
  for (const auto& line : lines)
    if (line.lineIndex == lineIndex) return &line;
  return nullptr;
}

// The program once more through the CAM dialect stage, as the board is about to run it: false,
// with the refusals logged, when it holds a word that must not run or an arc whose chords the
// load made differently from what the settings ask now. A program with G53 lines
// is parsed and planned again whole first: their targets follow the work zero, which may have
// changed since the load, and the start re-plans only the first lines.
bool PassProgramThroughDialect(Host& host, Shell& shell) {
  const gcode::DialectCheck check = gcode::CheckDialect(
      host.programLines, host.settings, gcode::LineSource::Program, shell.Progress());
  for (const std::string& refusal : check.refusals) Log(host, refusal);
  if (!check.refusals.empty()) return false;
  if (check.chordsChanged) {
    Log(host, "Дуги программы изменились после её загрузки, загрузите программу снова.");
    return false;
  }
  if (check.machineLines) ParseAndPlanProgram(host, shell, shell.Progress());
  return true;
}

// Waits, at most about 2 s, until the frame in the command slot has gone out (and has been
// answered, when it asks for that).
void AwaitCommandSent(const Host& host) {
  for (int i = 0;
       i < 200 && host.link.commandState.load() == link::kSlotQueued && host.link.connected.load();
       ++i)
    base::SleepMs(10);
}

// Whether a Status frame that arrived after the start shows the board holding work.
bool BoardReportsWork(const Host& host) {
  return host.link.statusFrames.load() != host.shell.jobStatusMark.load() &&
         link::ReadStatus(host.link).bufferFill > 0;
}

// Waits until the board reports work, at most about 1.1 s. A board that reports only when
// asked is asked; the monitor, which would ask, is paused. Not while the start still waits in
// the command slot: the board has not been started, and a request would wait behind it.
void AwaitBoardWork(Host& host) {
  for (int step = 0; step < 11 && !BoardReportsWork(host); ++step) {
    if (step % 3 == 0 && host.link.statusFrames.load() == host.shell.jobStatusMark.load() &&
        host.link.commandState.load() != link::kSlotQueued)
      link::QueueBareFrame(host.link, link::FrameType::StatusRequest, false);
    base::SleepMs(100);
  }
}

// Gives the stream to the sender, starts the board and waits until it reports work. Only
// Status frames that left the board after it took the start say how the job goes.
void HandOver(Host& host) {
  link::DropCutStream(host.link);
  host.shell.jobNumber.fetch_add(1);
  host.shell.jobOutcome.store(base::JobOutcome::Running);
  host.shell.jobRestartMark.store(host.link.restartReports.load());
  host.link.streaming.store(1);
  host.link.semBuf.release();
  base::SleepMs(500);
  link::SendStart(host.link);
  AwaitCommandSent(host);
  host.shell.jobStatusMark.store(host.link.statusFrames.load());
  base::SleepMs(100);
  AwaitBoardWork(host);
}

// The lowest channel at or beyond the board's count whose position changes along `lines`
// from the record of line `from` on, or -1.
int ChannelBeyondBoard(const gcode::LineList& lines, int32_t from, int axisCount) {
  const gcode::ProgramLine* start = nullptr;
  int found = -1;
  for (const gcode::ProgramLine& line : lines) {
    if (line.lineIndex < from) continue;
    if (start == nullptr) start = &line;
    if (line.state < gcode::kLineMotion) continue;
    for (int i = std::max(axisCount, 0); i < static_cast<int>(line.target.size()); ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (std::lround(line.target[k]) != std::lround(start->target[k]) && (found < 0 || i < found))
        found = i;
    }
  }
  return found;
}

// A stream that moves a channel the board does not have would run without that axis: the
// reason naming the axis, or an empty text when every moved channel is the board's.
std::string AxisBeyondBoard(const Host& host, bool fromLine) {
  const int axes = link::AxisCount(host.link);
  int channel =
      ChannelBeyondBoard(host.programLines, fromLine ? host.shell.startLine.load() : 0, axes);
  const int approach = fromLine ? ChannelBeyondBoard(host.serviceLines, 0, axes) : -1;
  if (approach >= 0 && (channel < 0 || approach < channel)) channel = approach;
  if (channel < 0) return {};
  const std::string& letter = host.settings.channels[static_cast<std::size_t>(channel)].axisLetter;
  const std::string axis = letter.empty() ? fmt::format("Канал {}", channel) : "Ось " + letter;
  return fmt::format(
      "{} (канал {}) не поддерживается контроллером: каналов осей {}. Обработка остановлена.", axis,
      channel, axes);
}

// The bytes of a program's stream before the first line marker that the board reports for it:
// the speed factor (2 bytes) and the start speed (5), then the marker itself (5).
constexpr uint64_t kProgramLeadBytes = 12;

// The journal of the job just handed over, written at once; the monitor keeps it up.
void BeginJournal(Host& host, int32_t startLine, uint64_t streamBase, int32_t approachBytes) {
  JobJournal journal;
  journal.program = host.programPath;
  journal.programHash = host.programHash;
  journal.settingsHash = MotionSettingsHash(host.settings);
  journal.override = host.settings.machine.processingSpeed;
  for (std::size_t i = 0; i < 8; ++i)
    journal.workZero[i] = Rounded(config::LoadWorkZero(host.settings.channels[i]));
  journal.startLine = startLine;
  host.journal.Begin(host.machineFolder, journal, streamBase,
                     static_cast<uint64_t>(approachBytes) + kProgramLeadBytes, base::TickMs());
}

// A start that stopped before anything was sent: the buttons and flags go back to idle.
void RefuseStart(Host& host, Shell& shell, std::string_view reason) {
  Log(host, reason);
  shell.Release(Button::Start);
  shell.Release(Button::Pause);
  host.shell.jobActive.store(0);
  host.shell.runState.store(0);
}

// Whether the monitor has taken these positions into shownPosition, from which the approach
// and the moves to a zero are built. Without a monitor nobody would: then they count as shown.
bool PositionsShown(const Host& host, const link::StatusFrame& status) {
  if (!host.link.monitorRunning.load()) return true;
  const int axes = link::AxisCount(host.link);
  for (int i = 0; i < axes; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (config::LoadShownPosition(host.settings.channels[k]) != status.axisPosition[k])
      return false;
  }
  return true;
}

}  // namespace

std::optional<gcode::ControllerPosition> AwaitSettledPosition(Host& host) {
  // A job's stream is moves relative to where the host believes the board stands, so that
  // belief must come from a report the board sent after it stood still: a Status that arrived
  // after this call, with an empty buffer (the board has run or dropped everything it held and
  // nothing moves it until the host sends more). An older report, or none at all while the
  // link renews itself, would shift every move of the job.
  const uint32_t mark = host.link.statusFrames.load();
  int64_t askMs = 0;
  const int64_t endMs = base::TickMs() + kSettleLimitMs;
  while (base::TickMs() < endMs) {
    if (host.link.connected.load() == 1 && host.link.statusFrames.load() != mark) {
      const link::StatusFrame status = link::ReadStatus(host.link);
      if (status.bufferFill == 0 && PositionsShown(host, status)) {
        gcode::ControllerPosition position;
        position.connected = true;
        position.axis = status.axisPosition;
        return position;
      }
    }
    // Asked at once and now and then: a board that reports only when asked, or an idle one,
    // sends nothing by itself, and a request or its answer may be lost on the way.
    if (base::TickMs() >= askMs && host.link.connected.load() == 1 &&
        host.link.commandState.load() != link::kSlotQueued) {
      link::QueueBareFrame(host.link, link::FrameType::StatusRequest, false);
      askMs = base::TickMs() + kSettleAskMs;
    }
    base::SleepMs(10);
  }
  return std::nullopt;
}

int32_t IsSystemBusy(const Host& host) {
  int32_t busy = 0;
  if (host.link.connected.load() &&
      (host.link.streaming.load() || link::ReadStatus(host.link).bufferFill != 0))
    ++busy;
  if (host.shell.updateStep.load() > 0) ++busy;
  if (host.shell.searchStep.load() > 0) ++busy;
  if (host.pipelineRuns.load() > 0) ++busy;
  return busy;
}

bool LoadProgram(Host& host, Shell& shell, const std::string& fileName,
                 gcode::LoadOptions options) {
  if (IsSystemBusy(host) > 0) {
    Log(host, kBusyMessage);
    return false;
  }
  const PipelineRun run(host);
  host.shell.startLine.store(0);
  Log(host, "Загрузка файла -" + fileName);
  shell.SetProgramRowCount(0);
  const base::ProgressCallback progress = shell.Progress();
  if (fileName.empty() || !gcode::ReadProgramFile(host.programLines, fileName, progress,
                                                  shell.Boxes(), nullptr, options)) {
    // Whatever was read of a rejected file must not stay runnable or visible.
    host.programLines.clear();
    host.programPlanned = false;
    shell.DrawPlot(2);
    ShowSpeedSettings(host, shell);
    return false;
  }
  Log(host, "Завершено");
  std::error_code ignored;
  host.programPath = std::filesystem::absolute(fileName, ignored).lexically_normal().string();
  if (!HashFile(fileName, host.programHash)) host.programHash = 0;
  gcode::DialectCheck check;
  if (!gcode::PrepareDialect(host.programLines, host.settings, gcode::LineSource::Program, check,
                             host.log, shell.Boxes(), progress)) {
    host.programPlanned = false;
    shell.DrawPlot(2);
    ShowSpeedSettings(host, shell);
    return false;
  }
  Log(host, "Просмотр файла");
  ParseAndPlanProgram(host, shell, progress);
  ShowSpeedSettings(host, shell);
  return true;
}

void ShowSpeedSettings(Host& host, Shell& shell) {
  const config::MachineSettings& m = host.settings.machine;
  shell.SetBarPageLength(SpeedBar::JogSpeed, 50);
  shell.SetBarPageLength(SpeedBar::Spindle, 500);
  shell.SetBarPageLength(SpeedBar::ProcessingSpeed, 10);
  shell.SetBarRangeTop(SpeedBar::JogSpeed, Rounded(m.jogSpeedMax + 50));
  shell.SetBarRangeTop(SpeedBar::Spindle, Rounded(m.spindleSpeedMax));
  shell.SetFieldText(TextField::ProcessingSpeed, Whole(m.processingSpeed));
  shell.SetBarPosition(SpeedBar::ProcessingSpeed, Rounded(m.processingSpeed));
  const float jog = JogSpeedOf(m, host.shell.jogSlowMode.load() == 0 ? 0 : 1);
  shell.SetFieldText(TextField::JogSpeed, Whole(jog));
  shell.SetBarPosition(SpeedBar::JogSpeed, Rounded(jog));
  shell.SetFieldText(TextField::SpindleSpeed, Whole(m.spindleSpeed));
  shell.SetBarPosition(SpeedBar::Spindle, Rounded(m.spindleSpeed));
  shell.SetDriveUse(FeedRow::Traverse, Rounded(m.traverseDriveUse));
  shell.SetDriveUse(FeedRow::Work, Rounded(m.workDriveUse));
  shell.SetFieldText(TextField::TraverseFeed, Whole(m.traverseFeed));
  shell.SetFieldText(TextField::WorkFeed, Whole(m.workFeed));
  shell.SetFieldText(TextField::MachineFeed, Whole(m.maxMachineFeed));
  shell.SetFeedOption(FeedRow::Traverse, OptionOf(m.traverseFeedMode));
  shell.SetFeedOption(FeedRow::Work, OptionOf(m.workFeedMode));
  if (!host.programLines.empty()) {
    shell.ResetDisplayCursor();
    shell.SetProgramFeedCaption(FeedRow::Traverse, base::FormatFixed(host.feedStats.rapidMax, 1));
    shell.SetProgramFeedCaption(FeedRow::Work, base::FormatFixed(host.feedStats.workingMax, 1));
    shell.SetProgramRowCount(static_cast<int32_t>(host.programLines.size()));
  } else {
    shell.SetProgramFeedCaption(FeedRow::Traverse, "Нет");
    shell.SetProgramFeedCaption(FeedRow::Work, "Нет");
    shell.SetProgramRowCount(0);
  }
}

bool ApplySpeedPanel(Host& host, Shell& shell) {
  float machineFeed = 0, traverseFeed = 0, workFeed = 0;
  if (!ReadPanelFeed(shell, TextField::MachineFeed, "Максимальная скорость меньше 1 ", machineFeed))
    return false;
  if (!ReadPanelFeed(shell, TextField::TraverseFeed, "Cкорость G0 меньше 1 ", traverseFeed))
    return false;
  if (!ReadPanelFeed(shell, TextField::WorkFeed, "Cкорость G1 меньше 1 ", workFeed)) return false;
  config::MachineSettings& m = host.settings.machine;
  m.traverseFeedMode = ModeOf(shell.SelectedFeedOption(FeedRow::Traverse));
  m.workFeedMode = ModeOf(shell.SelectedFeedOption(FeedRow::Work));
  m.maxMachineFeed = machineFeed;
  m.traverseFeed = traverseFeed;
  m.workFeed = workFeed;
  // The processing speed is the feed override: a field without a number from 1 on keeps it.
  const float percent = base::ParseLeadingFloat(shell.FieldText(TextField::ProcessingSpeed));
  if (percent >= 1) m.processingSpeed = std::min(percent, 120.0f);
  m.traverseDriveUse = static_cast<float>(shell.DriveUse(FeedRow::Traverse));
  m.workDriveUse = static_cast<float>(shell.DriveUse(FeedRow::Work));
  for (config::AxisChannel& c : host.settings.channels) {
    if (c.axisLetter.empty()) continue;
    c.traverseAccel = c.maxAccel * m.traverseDriveUse / 100;
    c.workAccel = c.maxAccel * m.workDriveUse / 100;
  }
  return true;
}

void ApplyJogMode(Host& host, Shell& shell) {
  const int32_t mode = host.shell.jogSlowMode.load();
  const int32_t left = host.shell.appliedJogMode.load();
  if (mode == left) return;
  host.shell.appliedJogMode.store(mode);
  const float typed = base::ParseLeadingFloat(shell.FieldText(TextField::JogSpeed));
  const float speed = JogSpeedOf(host.settings.machine, mode);
  shell.SetFieldText(TextField::JogSpeed, Whole(speed));
  shell.SetBarPosition(SpeedBar::JogSpeed, Rounded(speed));
  if (typed == JogSpeedOf(host.settings.machine, left)) return;
  // Kept for the mode just left, in the list too, so the next save carries it. The transfer
  // rewrites every channel record the monitor reads, so the monitor stands still meanwhile.
  const bool paused = PauseMonitor(host, shell, PendingEvents::Discard);
  config::TransferParameters(host.settings, config::TransferDirection::ToRecords);
  (left == 0 ? host.settings.machine.jogSpeedFast : host.settings.machine.jogSpeedSlow) = typed;
  config::TransferParameters(host.settings, config::TransferDirection::ToList);
  config::ApplySettings(host.settings, &host.link);
  if (paused) ResumeMonitor(host);
}

void RecomputeProgram(Host& host, Shell& shell) {
  if (host.pipelineRuns.load() > 0) return Log(host, kBusyMessage);
  const PipelineRun run(host);
  ApplySpeedPanel(host, shell);
  if (host.programLines.empty()) return;
  ParseAndPlanProgram(host, shell, shell.Progress());
}

bool ControllerStaysBusy(Host& host) {
  if (!host.link.connected.load()) return true;
  if (StaysBusy([&] { return host.link.streaming.load() != 0; })) return true;
  return StaysBusy([&] { return link::ReadStatus(host.link).bufferFill > 0; });
}

int32_t WaitControllerIdle(Host& host, Shell& shell) {
  // A firmware update or a base search owns the board and the stream queue (which holds the
  // image) from its first step to its last, also while the board stands idle between steps.
  if (host.shell.updateStep.load() > 0 || host.shell.searchStep.load() > 0) return 1;
  if (host.pipelineRuns.load() > 0) {
    Log(host, kBusyMessage);
    return 1;
  }
  if (ControllerStaysBusy(host)) return 1;
  base::SleepMs(100);
  ApplySpeedPanel(host, shell);
  return 0;
}

void BuildApproachProgram(Host& host, Shell& shell, const std::array<float, 8>& targets) {
  host.serviceLines.clear();
  AddServiceLine(host, "%");
  const int z = config::FindChannel(host.settings.letters, "Z");
  if (z < 0) return;  // without a Z axis there is no safe way over the work
  const config::AxisChannels& channels = host.settings.channels;
  const config::AxisChannel& zc = channels[z];
  const std::string start = "G0 F" + shell.FieldText(TextField::JogSpeed);
  float presentZ = static_cast<float>(config::LoadShownPosition(zc));
  const float top = WithinOneStep(presentZ, zc.upperLimit) ? presentZ : zc.upperLimit;
  if (top > presentZ) {
    AddServiceLine(host, start + " Z" + base::FormatFixed(Units(zc, top), 3));
    presentZ = top;
  }
  std::string move;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const config::AxisChannel& c = channels[i];
    if (static_cast<int>(i) == z || c.axisLetter.empty() || c.stepsPerUnit == 0) continue;
    const float present = static_cast<float>(config::LoadShownPosition(c));
    const float goal = WithinOneStep(present, targets[i]) ? present : targets[i];
    if (goal != present) move += " " + c.axisLetter + base::FormatFixed(Units(c, goal), 3);
  }
  if (!move.empty()) {
    AddServiceLine(host, start + move);
    AddServiceLine(host, "");
  }
  const float goalZ = WithinOneStep(presentZ, targets[z]) ? presentZ : targets[z];
  if (goalZ != presentZ)
    AddServiceLine(host, start + " Z" + base::FormatFixed(Units(zc, goalZ), 3));
}

bool PrepareServiceLines(Host& host) {
  const gcode::DialectCheck check =
      gcode::CheckDialect(host.serviceLines, host.settings, gcode::LineSource::Manual);
  for (const std::string& refusal : check.refusals) Log(host, refusal);
  return check.refusals.empty() && gcode::ExpandArcs(host.serviceLines, check);
}

bool CheckSoftLimits(Host& host) {
  bool fits = true;
  for (const config::AxisChannel& c : host.settings.channels) {
    if (c.limitCheck == 0 || c.stepsPerUnit == 0) continue;
    const float zero = config::LoadWorkZero(c);
    if (zero + c.programMax > c.upperLimit) {
      Log(host, "Ось " + c.axisLetter + " выйдет за максимум на " +
                    base::FormatFixed(Units(c, zero + c.programMax - c.upperLimit), 2) + "мм");
      fits = false;
    }
    if (zero + c.programMin < c.lowerLimit) {
      Log(host, "Ось " + c.axisLetter + " выйдет за минимум на " +
                    base::FormatFixed(Units(c, c.lowerLimit - zero - c.programMin), 2) + "мм");
      fits = false;
    }
  }
  return fits;
}

void StartJob(Host& host, Shell& shell) {
  if (WaitControllerIdle(host, shell) != 0) return;
  const PipelineRun run(host);
  // Without a program the ranges are those of whatever was loaded before: not worth a word.
  if (host.programLines.empty()) return RefuseStart(host, shell, "Код не загружен");
  if (!PassProgramThroughDialect(host, shell))
    return RefuseStart(host, shell, "Обработка остановлена.");
  if (!CheckSoftLimits(host)) return RefuseStart(host, shell, "Обработка остановлена.");
  if (!host.programPlanned) return RefuseStart(host, shell, kNotPlanned);
  host.shell.jogSlowMode.store(0);
  ApplyJogMode(host, shell);
  const std::optional<gcode::ControllerPosition> at = AwaitSettledPosition(host);
  if (!at)
    return RefuseStart(host, shell, std::string(kNoSettledPosition) + " Обработка остановлена.");
  if (!PauseMonitor(host, shell, PendingEvents::Process))
    return RefuseStart(host, shell, "Нет ответа монитора контроллера. Обработка остановлена.");
  const int32_t startLine = host.shell.startLine.load();
  bool prepared = false;
  int32_t approachBytes = 0;
  if (startLine > 0) {
    Log(host, fmt::format("Старт с позиции -{}", startLine));
    const LineStart from = PrepareStartFromLine(host, shell, FindLine(host.programLines, startLine),
                                                *at, approachBytes);
    if (from == LineStart::NotPlanned) {
      ResumeMonitor(host);
      return RefuseStart(host, shell, kNotPlanned);
    }
    prepared = from == LineStart::Prepared;
    if (!prepared) {
      host.shell.startLine.store(0);
      Log(host, "Стартовая строка не найдена. Старт сначала.");
    }
  }
  if (!prepared && !PrepareStartFromBeginning(host, shell, *at)) {
    ResumeMonitor(host);
    return RefuseStart(host, shell, kNotPlanned);
  }
  if (const std::string beyond = AxisBeyondBoard(host, prepared); !beyond.empty()) {
    {
      std::lock_guard queue(host.link.queueMutex);
      host.link.streamQueue.Clear();
    }
    ResumeMonitor(host);
    return RefuseStart(host, shell, beyond);
  }
  HandOver(host);
  // The job's stream offsets count from its first byte: encoding it began the stream.
  BeginJournal(host, prepared ? startLine : 0, 0, approachBytes);
  host.shell.jobActive.store(1);
  ResumeMonitor(host);
  host.shell.timerStart.store(base::NowSeconds());
  host.shell.timerSeconds.store(static_cast<int32_t>(std::nearbyint(host.runTimeTotal)));
}

void SettleJobJournal(Host& host) {
  if (!host.journal.Active() || host.shell.jobActive.load() != 0) return;
  if (host.shell.jobOutcome.load() == base::JobOutcome::Finished)
    host.journal.Clear();
  else
    host.journal.Keep();
}

bool PauseMonitor(Host& host, Shell& shell, PendingEvents events) {
  const bool paused = link::PauseMonitor(host.link, [&shell, events] {
    if (events == PendingEvents::Discard)
      shell.DiscardPendingEvents();
    else
      shell.ProcessPendingEvent();
  });
  if (!paused) ResumeMonitor(host);
  return paused;
}

void ResumeMonitor(Host& host) {
  link::ResumeMonitor(host.link);
}

void EncodeIntoStream(Host& host, gcode::LineList& lines, int32_t startLine, bool clearFirst,
                      base::MessageLog* log, const base::ProgressCallback& progress,
                      StreamPart part) {
  std::lock_guard queue(host.link.queueMutex);
  if (clearFirst) {
    host.link.streamQueue.Clear();
    link::BeginStream(host.link, {});
  }
  gcode::StreamIndex* index = part == StreamPart::Manual ? nullptr : &host.link.streamIndex;
  gcode::EncodeProgram(lines, host.link.streamQueue, startLine, host.settings, log, progress, index,
                       part == StreamPart::Program);
}

}  // namespace zelvo::ops
