/*
 * Builds the G-code for jogs and for moves to zero and runs it as a short program in
 * host.serviceLines. JogLine, DiagonalJogLines and XYZeroLines only compute text from the shown
 * position, the limits and the work zero. The run functions then set traverseFeedMode to 0, pause
 * the monitor, and have the service lines parsed, planned, encoded into the link's stream queue
 * and started. ApplySpeedPanel comes last, since the planning must see the changed feed mode.
 * Lines marked "&N" take a separate way that neither pauses the monitor nor reads the panel.
 */
#include "ops/ManualOps.h"

#include <cmath>

#include "base/Clock.h"
#include "base/Numbers.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Parser.h"
#include "link/ControllerLink.h"
#include "ops/JobControl.h"

namespace zelvo::ops {

namespace {

constexpr int32_t kNoStopLine = -1;

// Null for a missing letter and for a channel with 0 steps per unit, so callers may divide by
// stepsPerUnit.
const config::AxisChannel* Channel(const Host& host, const char* letter) {
  const int index = config::FindChannel(host.settings.letters, letter);
  if (index < 0) return nullptr;
  const config::AxisChannel& c = host.settings.channels[index];
  return c.stepsPerUnit == 0 ? nullptr : &c;
}

float Position(const config::AxisChannel& c) {
  return static_cast<float>(config::LoadShownPosition(c)) / c.stepsPerUnit;
}

// The travel limit in the jog's direction, or the position when it already stands within one
// step of it, so that nothing moves.
float LimitTarget(const config::AxisChannel& c, bool plus) {
  // Limits are step counts. With 400 steps per unit and an upper limit of 40000, a position
  // between 99.9975 and 100.0025 counts as at the limit and is returned as its own target.
  const float limit = plus ? c.upperLimit : c.lowerLimit;
  const float position = Position(c);
  const bool atLimit =
      position > (limit - 1) / c.stepsPerUnit && position < (limit + 1) / c.stepsPerUnit;
  return atLimit ? position : limit / c.stepsPerUnit;
}

std::string Units3(float value) {
  return base::FormatFixed(value, 3);
}

// obeysSoftLimits says whether switching the soft limits off changes the target; A has false and
// keeps its travel limit either way.
struct JogAxis {
  const char* letter;
  bool plus;
  bool obeysSoftLimits;
};

JogAxis AxisOf(JogMotion motion) {
  switch (motion) {
    case JogMotion::XMinus:
      return {"X", false, true};
    case JogMotion::XPlus:
      return {"X", true, true};
    case JogMotion::YMinus:
      return {"Y", false, true};
    case JogMotion::YPlus:
      return {"Y", true, true};
    case JogMotion::ZMinus:
      return {"Z", false, true};
    case JogMotion::ZPlus:
      return {"Z", true, true};
    case JogMotion::AMinus:
      return {"A", false, false};
    case JogMotion::APlus:
      return {"A", true, false};
  }
  return {"X", false, true};
}

struct DiagonalAxes {
  bool xPlus;
  bool yPlus;
  bool appliesJogMode;
};

DiagonalAxes AxesOf(DiagonalJog motion) {
  switch (motion) {
    case DiagonalJog::XMinusYPlus:
      return {false, true, true};
    case DiagonalJog::XPlusYPlus:
      return {true, true, true};
    case DiagonalJog::XMinusYMinus:
      return {false, false, false};
    case DiagonalJog::XPlusYMinus:
      return {true, false, false};
  }
  return {false, true, true};
}

void SetServiceProgram(Host& host, const std::vector<std::string>& texts) {
  host.serviceLines.clear();
  for (const std::string& text : texts) {
    gcode::ProgramLine line;
    line.text = text;
    line.lineIndex = static_cast<int32_t>(host.serviceLines.size());
    line.state = gcode::kLineRead;
    host.serviceLines.push_back(std::move(line));
  }
}

// Parses, plans and encodes ServiceLines into the stream queue; false when the plan failed
// and nothing may be sent.
bool EncodeServiceLines(Host& host) {
  gcode::ControllerPosition position;
  position.connected = host.link.connected.load();
  position.axis = link::ReadStatus(host.link).axisPosition;
  // A link that is renewing itself (a frame was lost since the idle check) says nothing of
  // where the board stands; a plan from 0 would send it somewhere else entirely.
  if (!position.connected) {
    std::lock_guard queue(host.link.queueMutex);
    host.link.streamQueue.Clear();
    return false;
  }
  gcode::FeedStats scratch;
  const bool passed = PrepareServiceLines(host);
  if (passed)
    gcode::ParseProgram(host.serviceLines, host.settings, position, 1, kNoStopLine, scratch,
                        nullptr);
  const bool planned = passed && gcode::PlanFeeds(host.serviceLines, host.settings, host.motors,
                                                  kNoStopLine, host.log, nullptr);
  if (!planned) {
    std::lock_guard queue(host.link.queueMutex);
    host.link.streamQueue.Clear();
    return false;
  }
  EncodeIntoStream(host, host.serviceLines, 0, true, nullptr, nullptr);
  return true;
}

// Encodes ServiceLines, hands the stream over and starts the board.
void SendServiceProgram(Host& host, bool paused, int64_t settleMs) {
  const bool encoded = EncodeServiceLines(host);
  if (encoded) {
    link::DropCutStream(host.link);
    // The stream is handed over first; the start command follows only after settleMs, and only
    // when the encoding succeeded.
    host.link.streaming.store(1);
    host.link.semBuf.release();
    base::SleepMs(settleMs);
  }
  // Resumed even when the encoding failed, or the monitor would stay paused.
  if (paused) ResumeMonitor(host);
  if (encoded) link::SendStart(host.link);
}

// A line of the base search, on the monitor's thread: no pause, and the window's panel is not
// read from this thread, so the feed mode the line replaced is put back as it was.
void RunMonitorLine(Host& host, const std::string& line) {
  if (ControllerStaysBusy(host)) return;
  base::SleepMs(100);
  const uint8_t feedMode = host.settings.machine.traverseFeedMode;
  host.settings.machine.traverseFeedMode = 0;
  SetServiceProgram(host, {"%", "G53 " + line});
  SendServiceProgram(host, false, 50);
  // Put back only now: by this point SendServiceProgram has planned the line with mode 0.
  host.settings.machine.traverseFeedMode = feedMode;
}

// The move lines of a diagonal jog from (cx, cy) towards the limit targets (tx, ty): both axes
// travel the shorter distance together, then the longer axis goes on alone.
std::vector<std::string> DiagonalLines(const std::string& start, float cx, float cy, float tx,
                                       float ty, const DiagonalAxes& axes) {
  const float dx = std::max(0.0f, axes.xPlus ? tx - cx : cx - tx);
  const float dy = std::max(0.0f, axes.yPlus ? ty - cy : cy - ty);
  const bool xTravels = axes.xPlus ? tx > cx : tx < cx;
  const bool yTravels = axes.yPlus ? ty > cy : ty < cy;
  // From (0, 0) towards (100, 40), dx is 100 and dy is 40: x45 becomes 40, so the moves are X40
  // Y40 and then X100.
  if (dy < dx) {
    if (!xTravels) return {};
    if (!yTravels) return {start + "X" + Units3(tx)};
    const float x45 = axes.xPlus ? cx + dy : cx - dy;
    return {start + "X" + Units3(x45) + " Y" + Units3(ty), start + "X" + Units3(tx)};
  }
  // Equal distances come here too: from (0, 0) to (50, 50) the first move reaches both targets and
  // the second repeats Y50 without motion. With both distances at 0 there is no move.
  if (!yTravels) return {};
  if (!xTravels) return {start + "Y" + Units3(ty)};
  const float y45 = axes.yPlus ? cy + dx : cy - dx;
  return {start + "Y" + Units3(y45) + " X" + Units3(tx), start + "Y" + Units3(ty)};
}

}  // namespace

std::optional<std::string> JogLine(const Host& host, std::string_view jogSpeed, JogMotion motion) {
  const JogAxis axis = AxisOf(motion);
  const config::AxisChannel* c = Channel(host, axis.letter);
  if (!c) return std::nullopt;
  const float position = Position(*c);
  float target = LimitTarget(*c, axis.plus);
  if (axis.obeysSoftLimits && host.shell.softLimitsOn.load() == 0) {
    // Without soft limits the jog spans the full travel from where the axis stands: limits of 0
    // and 40000 at 400 steps per unit give 100, so a plus jog from 30 aims at 130.
    const float range = (c->upperLimit - c->lowerLimit) / c->stepsPerUnit;
    target = axis.plus ? position + range : position - range;
  }
  // The target must lie strictly in the jog's direction. At the limit it equals the position, and
  // past the limit it lies behind; both give no line, as does a NaN.
  if (axis.plus ? !(target > position) : !(target < position)) return std::nullopt;
  return "G0 F" + std::string(jogSpeed) + " " + axis.letter + Units3(target);
}

// Unlike JogLine, this keeps to the travel limits even while softLimitsOn is 0. Empty when X or Y
// is missing or when neither has to move.
std::vector<std::string> DiagonalJogLines(const Host& host, std::string_view jogSpeed,
                                          DiagonalJog motion) {
  const config::AxisChannel* x = Channel(host, "X");
  const config::AxisChannel* y = Channel(host, "Y");
  if (!x || !y) return {};
  const DiagonalAxes axes = AxesOf(motion);
  return DiagonalLines("G0 F" + std::string(jogSpeed) + " ", Position(*x), Position(*y),
                       LimitTarget(*x, axes.xPlus), LimitTarget(*y, axes.yPlus), axes);
}

std::vector<std::string> XYZeroLines(const Host& host, std::string_view jogSpeed) {
  const config::AxisChannel* x = Channel(host, "X");
  const config::AxisChannel* y = Channel(host, "Y");
  const config::AxisChannel* z = Channel(host, "Z");
  if (!x || !y || !z) return {};
  const std::string start = "G0 F" + std::string(jogSpeed);
  std::vector<std::string> lines{"%"};
  const float top = LimitTarget(*z, true);
  // The Z line comes first, so X and Y travel only after Z has reached its upper limit.
  if (top > Position(*z)) lines.push_back(start + " Z" + Units3(top));
  std::string words;
  for (const config::AxisChannel* c : {x, y}) {
    // A count within one step of the zero takes the position itself as the target, so the
    // comparison below leaves the axis out. For a zero of 1000.4 that holds at 1000 and 1001.
    const float zero = config::LoadWorkZero(*c);
    const float steps = static_cast<float>(config::LoadShownPosition(*c));
    const float target =
        steps > zero - 1 && steps < zero + 1 ? Position(*c) : zero / c->stepsPerUnit;
    if (target != Position(*c)) words += " " + c->axisLetter + Units3(target);
  }
  if (!words.empty()) lines.push_back(start + words);
  lines.emplace_back();  // the record being written when the list was built; it runs as "G53 "
  return lines;
}

void RunManualLine(Host& host, Shell& shell, const std::string& line) {
  // Checked first, since a line from the monitor's thread must not reach PauseMonitor below.
  if (line.rfind("&N", 0) == 0) return RunMonitorLine(host, line.substr(2));
  if (WaitControllerIdle(host, shell) != 0) return;
  host.settings.machine.traverseFeedMode = 0;  // the line's F is the speed of the move
  // From here on each way out calls ApplySpeedPanel, so that the 0 set above does not outlast the
  // move.
  if (!PauseMonitor(host, shell, PendingEvents::Discard)) {
    ApplySpeedPanel(host, shell);
    return;
  }
  SetServiceProgram(host, {"%", "G53 " + line});
  SendServiceProgram(host, true, 50);
  ApplySpeedPanel(host, shell);
}

// Both moves go as one program, so the second needs no new idle wait or start command. As in
// RunManualLine, a failed wait returns before any setting is touched.
void RunManualLines(Host& host, Shell& shell, const std::string& line1, const std::string& line2) {
  if (WaitControllerIdle(host, shell) != 0) return;
  host.settings.machine.traverseFeedMode = 0;
  if (!PauseMonitor(host, shell, PendingEvents::Discard)) {
    ApplySpeedPanel(host, shell);
    return;
  }
  SetServiceProgram(host, {"%", "G53 " + line1, "G53 " + line2});
  SendServiceProgram(host, true, 50);
  ApplySpeedPanel(host, shell);
}

// Runs what the caller left in host.serviceLines and does no idle wait itself; GoToXYZero and
// GoToWorkZero wait before they call it.
void RunServiceLines(Host& host, Shell& shell) {
  host.settings.machine.traverseFeedMode = 0;
  if (!PauseMonitor(host, shell, PendingEvents::Discard)) {
    ApplySpeedPanel(host, shell);
    return;
  }
  for (std::size_t i = 0; i < host.serviceLines.size(); ++i) {
    // Every record gets the prefix, even "%" and an empty one, so the lists must come without it.
    // The indexes are set anew to match each record's place.
    host.serviceLines[i].text = "G53 " + host.serviceLines[i].text;
    host.serviceLines[i].lineIndex = static_cast<int32_t>(i);
  }
  SendServiceProgram(host, true, 10);
  ApplySpeedPanel(host, shell);
}

void Jog(Host& host, Shell& shell, JogMotion motion) {
  ApplyJogMode(host, shell);
  if (auto line = JogLine(host, shell.FieldText(TextField::JogSpeed), motion))
    RunManualLine(host, shell, *line);
}

void Jog(Host& host, Shell& shell, DiagonalJog motion) {
  if (AxesOf(motion).appliesJogMode) ApplyJogMode(host, shell);
  const auto lines = DiagonalJogLines(host, shell.FieldText(TextField::JogSpeed), motion);
  if (lines.size() == 2) RunManualLines(host, shell, lines[0], lines[1]);
  if (lines.size() == 1) RunManualLine(host, shell, lines[0]);
}

namespace {

// The moves to a zero are built from the shown position: it must be one the board reported
// after it stood still.
bool PositionSettled(Host& host) {
  if (AwaitSettledPosition(host)) return true;
  base::AddLogMessage(host.log, kNoSettledPosition);
  return false;
}

}  // namespace

void GoToXYZero(Host& host, Shell& shell) {
  if (WaitControllerIdle(host, shell) != 0 || !PositionSettled(host)) return;
  host.shell.jogSlowMode.store(0);
  ApplyJogMode(host, shell);
  const auto lines = XYZeroLines(host, shell.FieldText(TextField::JogSpeed));
  // Two entries are the "%" and the closing empty record alone, and an empty list means a missing
  // axis: neither holds a move.
  if (lines.size() <= 2) return;
  SetServiceProgram(host, lines);
  RunServiceLines(host, shell);
}

void GoToWorkZero(Host& host, Shell& shell) {
  if (WaitControllerIdle(host, shell) != 0 || !PositionSettled(host)) return;
  if (config::FindChannel(host.settings.letters, "Z") < 0) return;
  host.shell.jogSlowMode.store(0);
  ApplyJogMode(host, shell);
  std::array<float, 8> targets{};
  // Whole steps, rounded as CheckProgram rounds the work zero it compares with the journal: 1000.4
  // becomes 1000.
  for (std::size_t i = 0; i < targets.size(); ++i)
    targets[i] = std::nearbyint(config::LoadWorkZero(host.settings.channels[i]));
  BuildApproachProgram(host, shell, targets);
  RunServiceLines(host, shell);
}

}  // namespace zelvo::ops
