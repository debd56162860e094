#include "ops/BaseSearch.h"

#include <cmath>

#include "base/Clock.h"
#include "base/Numbers.h"
#include "link/ControllerLink.h"
#include "ops/JobControl.h"
#include "ops/ManualOps.h"

namespace zelvo::ops {

namespace {

constexpr int32_t kLastOrder = 100;
constexpr float kFirstBackoff = 4;  // units moved off the switch before the slow approach

void Log(Host& host, std::string_view text) {
  base::AddLogMessage(host.log, text);
}

void EndSearch(Host& host, BaseSearch& search, SearchOutcome outcome) {
  // The machine knows where it stands again: a job a restart or a switch ended may continue.
  if (outcome == SearchOutcome::Complete && !host.journal.Active())
    NotePositionRestored(host.machineFolder);
  search.outcome.store(outcome);
  host.shell.searchStep.store(0);
}

void NextStep(Host& host) {
  host.shell.searchStep.fetch_add(1);
}

const config::AxisChannel& Searched(const Host& host, const BaseSearch& search) {
  return host.settings.channels[static_cast<std::size_t>(search.searchChannel)];
}

// +1 when the channel searches towards its upper end, else -1.
float TowardsSwitch(const config::AxisChannel& c) {
  return c.homeDirection > 0 ? 1.0f : -1.0f;
}

float PositionUnits(const config::AxisChannel& c) {
  return static_cast<float>(config::LoadShownPosition(c)) / c.stepsPerUnit;
}

float TravelUnits(const config::AxisChannel& c) {
  return (c.upperLimit - c.lowerLimit) / c.stepsPerUnit;
}

// Starts a move of the searched channel by `distance` units (signed) at `feed`.
void MoveBy(Host& host, Shell& shell, const BaseSearch& search, float distance, float feed) {
  const config::AxisChannel& c = Searched(host, search);
  RunManualLine(host, shell, "&N" + SearchMoveLine(c, feed, PositionUnits(c) + distance));
}

// The move counts as running while the sender still has stream bytes or the board's buffer
// holds some; a dropped link ends the wait (the monitor is not called while it is down).
bool MoveRunning(const Host& host) {
  return host.link.connected.load() == 1 &&
         (host.link.streaming.load() == 1 || link::ReadStatus(host.link).bufferFill > 0);
}

bool SwitchEngaged(const Host& host) {
  return link::ReadStatus(host.link).inputLines == 0;
}

// The board must be idle and every switch free before anything moves.
void Begin(Host& host, BaseSearch& search) {
  if (ControllerStaysBusy(host)) {
    Log(host, kSearchBusy);
    return EndSearch(host, search, SearchOutcome::Failed);
  }
  base::SleepMs(100);  // the settle time of the idle check before a new program
  search.searchOrder = 0;
  search.searchedCount = -1;
  search.searchChannel = -1;
  if (SwitchEngaged(host)) {
    Log(host, kSearchSwitchOn);
    return EndSearch(host, search, SearchOutcome::Failed);
  }
  NextStep(host);
}

// Takes the next channel and sends it towards its switch by its whole travel; the board stops
// the move at the switch.
void ApproachFast(Host& host, Shell& shell, BaseSearch& search) {
  if (!SelectNextChannel(search, host.settings.channels, link::AxisCount(host.link)))
    return EndSearch(host, search, SearchOutcome::Complete);
  const config::AxisChannel& c = Searched(host, search);
  // A channel without a letter or a scale cannot be moved: the next pass takes the next one.
  if (c.axisLetter.empty() || c.stepsPerUnit == 0) return;
  search.switchSeen = false;
  MoveBy(host, shell, search, TowardsSwitch(c) * TravelUnits(c), c.homeSearchFeed);
  NextStep(host);
}

// Off the switch again, far enough for the slow approach to meet it at its own feed.
void BackOffFirst(Host& host, Shell& shell, BaseSearch& search) {
  const config::AxisChannel& c = Searched(host, search);
  MoveBy(host, shell, search, -TowardsSwitch(c) * kFirstBackoff, c.homeSearchFeed);
  NextStep(host);
}

// The slow approach that decides where the switch is.
void ApproachSlow(Host& host, Shell& shell, BaseSearch& search) {
  const config::AxisChannel& c = Searched(host, search);
  search.switchSeen = false;
  MoveBy(host, shell, search, TowardsSwitch(c) * TravelUnits(c), c.homeBackoffFeed);
  NextStep(host);
}

// The channel's base lies `homeBackoff` off the switch.
void BackOffFinal(Host& host, Shell& shell, BaseSearch& search) {
  const config::AxisChannel& c = Searched(host, search);
  MoveBy(host, shell, search, -TowardsSwitch(c) * c.homeBackoff, c.homeBackoffFeed);
  NextStep(host);
}

// A wait for the move; after a back-off the switch must have let go.
void AwaitMove(Host& host, BaseSearch& search, bool switchMustBeFree) {
  if (MoveRunning(host)) return;
  if (switchMustBeFree && SwitchEngaged(host)) {
    Log(host, kSearchSwitchFault);
    return EndSearch(host, search, SearchOutcome::Failed);
  }
  NextStep(host);
}

// A wait for an approach. It must end on the switch: a move that ran its whole length without
// the switch ever engaged found no base, and the position it ended at is no reference.
void AwaitApproach(Host& host, BaseSearch& search) {
  if (SwitchEngaged(host)) search.switchSeen = true;
  if (MoveRunning(host)) return;
  if (!search.switchSeen) {
    Log(host, kSearchSwitchMissing + Searched(host, search).axisLetter + ".");
    return EndSearch(host, search, SearchOutcome::Failed);
  }
  NextStep(host);
}

// The channel stands at its base: its counter gets the base position, the others keep theirs.
void SetBasePosition(Host& host, BaseSearch& search) {
  const config::AxisChannel& c = Searched(host, search);
  // Halves to even, as every conversion to whole steps.
  const auto steps = static_cast<int32_t>(std::nearbyint(c.homePosition * c.stepsPerUnit));
  link::SendSetPosition(host.link, search.searchChannel, steps);
  host.shell.searchStep.store(2);
}

}  // namespace

bool SelectNextChannel(BaseSearch& search, const config::AxisChannels& channels, int axisCount) {
  const int count = std::min<int>(axisCount, static_cast<int>(channels.size()));
  for (;;) {
    search.searchOrder += 1;
    if (search.searchedCount == count - 1 || search.searchOrder > kLastOrder) return false;
    for (int i = 0; i < count; ++i) {
      if (channels[static_cast<std::size_t>(i)].homeOrder != search.searchOrder) continue;
      search.searchChannel = i;
      search.searchedCount += 1;
      return true;
    }
  }
}

std::string SearchMoveLine(const config::AxisChannel& channel, float feed, float target) {
  return "G0 F" + base::FormatTrimmed(feed, 10) + " " + channel.axisLetter +
         base::FormatFixed(target, 3);
}

bool StartBaseSearch(Host& host, BaseSearch& search) {
  if (IsSystemBusy(host) > 0) {
    Log(host, kBusyMessage);
    return false;
  }
  search.outcome.store(SearchOutcome::Running);
  host.shell.searchStep.store(1);
  return true;
}

void BaseSearchStep(Host& host, Shell& shell, BaseSearch& search) {
  // The stop toggle is pressed by the user's stop and whenever the board is gone.
  if (shell.IsPressed(Button::Stop)) return EndSearch(host, search, SearchOutcome::Stopped);
  switch (host.shell.searchStep.load()) {
    case 1:
      return Begin(host, search);
    case 2:
      return ApproachFast(host, shell, search);
    case 3:
      return AwaitApproach(host, search);
    case 4:
      return BackOffFirst(host, shell, search);
    case 5:
      return AwaitMove(host, search, true);
    case 6:
      return ApproachSlow(host, shell, search);
    case 7:
      return AwaitApproach(host, search);
    case 8:
      return BackOffFinal(host, shell, search);
    case 9:
      return AwaitMove(host, search, true);
    case 10:
      return SetBasePosition(host, search);
    default:
      return EndSearch(host, search, SearchOutcome::Failed);
  }
}

void AttachBaseSearch(MonitorSteps& steps, Host& host, Shell& shell, BaseSearch& search) {
  steps.baseSearchStep = [&host, &shell, &search] { BaseSearchStep(host, shell, search); };
}

}  // namespace zelvo::ops
