// The base search: each searched channel runs onto its limit switch, backs off, comes back
// slowly and backs off again, and the board's counter of that channel is then set to the
// configured base position. It is a step machine that the monitor advances once per pass, so
// the moves are "&N" lines of the manual operations (no pause of the monitor's own thread) and
// every wait is simply a step that is called again on the next pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "config/Settings.h"
#include "ops/Host.h"
#include "ops/Monitor.h"
#include "ops/Shell.h"

namespace zelvo::ops {

inline constexpr const char* kSearchBusy = "Невозможно выполнить поиск. Контроллер занят";
inline constexpr const char* kSearchSwitchOn = "Невозможно выполнить поиск. Включен концевик";
inline constexpr const char* kSearchSwitchFault = "Невозможно продолжить поиск. Ошибка концевика.";
// Followed by the axis letter and ".": an approach ended without the switch ever engaged.
inline constexpr const char* kSearchSwitchMissing =
    "Невозможно продолжить поиск. Не сработал концевик оси ";

// How the last search ended, for callers that wait for it (the terminal verb).
enum class SearchOutcome : int32_t { Running, Complete, Failed, Stopped };

// What the search keeps between its steps; searchStep itself lives in ShellState.
struct BaseSearch {
  int32_t searchOrder = 0;     // the homeOrder being looked for
  int32_t searchedCount = -1;  // channels searched so far, minus one
  int32_t searchChannel = -1;  // the channel being searched, -1 = none
  bool switchSeen = false;     // the board reported a switch engaged during the present approach
  std::atomic<SearchOutcome> outcome{SearchOutcome::Running};  // read by other threads
};

// The menu item's request: refused with the busy message while anything runs; true when the
// search was started (searchStep = 1).
bool StartBaseSearch(Host& host, BaseSearch& search);

// One step; the monitor calls it on every pass while searchStep > 0.
void BaseSearchStep(Host& host, Shell& shell, BaseSearch& search);

// Hooks the search into the monitor's passes; `host`, `shell` and `search` outlive the monitor.
void AttachBaseSearch(MonitorSteps& steps, Host& host, Shell& shell, BaseSearch& search);

// Moves on to the next channel in homeOrder; false when the search is complete. Equal orders:
// only the first channel is searched; orders of 0 or above 100 are never met.
bool SelectNextChannel(BaseSearch& search, const config::AxisChannels& channels, int axisCount);

// The move of one search step without the "&N" prefix: "G0 F<feed> <letter><target>", the feed
// without trailing zeros, the target (units) with three decimals.
std::string SearchMoveLine(const config::AxisChannel& channel, float feed, float target);

}  // namespace zelvo::ops
