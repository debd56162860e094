/*
 * Keeps the controller connected from a thread of its own and formats board data as text for
 * display. Each pass first honours a pause request, then either reconnects or polls through the
 * hooks, and finally reports a change of connection state. CheckState lives on that thread's stack
 * and needs no lock; what is shared goes through the link's atomics and its locked copies.
 */
#include "link/Monitor.h"

#include <system_error>

#include "base/Clock.h"
#include "base/Numbers.h"

namespace zelvo::link {
namespace {

constexpr int kPassesPerStatusCheck = 8;
constexpr int kRetryMs = 2000;
constexpr int kPassMs = 50;

bool Ending(const ControllerLink& link) {
  // A plain kCloseLink does not count: the monitor itself calls NC_Close when reconnecting and has
  // to outlive it.
  return link.stopRequest.load() == kProgramEnding;
}

// Sleeps up to `ms` in short steps; wakes early when the program ends.
void SleepUnlessEnding(const ControllerLink& link, int ms) {
  const int64_t end = base::TickMs() + ms;
  while (!Ending(link)) {
    const int64_t left = end - base::TickMs();
    if (left <= 0) return;
    // Steps of at most 10 ms keep a program exit from waiting out a whole 2000 ms retry pause.
    base::SleepMs(std::min<int64_t>(left, 10));
  }
}

// The pause point of the handshake with operations that need the slot and the queue.
void HonourPause(ControllerLink& link) {
  int32_t asked = kMonitorPauseAsked;
  // Succeeds only from kMonitorPauseAsked, so a request already withdrawn stays kMonitorRuns and
  // does not become a pause that nobody would end.
  if (!link.pauseMonitor.compare_exchange_strong(asked, kMonitorPaused)) return;
  while (link.pauseMonitor.load() == kMonitorPaused && !Ending(link)) base::SleepMs(10);
}

struct CheckState {
  bool shownConnected = false;
  int countdown = kPassesPerStatusCheck;
  int32_t lastStatusCount = 0;
};

// While connected: the monitor pass, and a status request when the board went quiet.
void ConnectedPass(ControllerLink& link, MonitorHooks& hooks, CheckState& state) {
  hooks.MonitorPoll();
  if (--state.countdown > 0) return;
  const int32_t count = link.statusCount.load();
  // With 50 ms between passes, eight passes take at least about 400 ms. An unchanged count means
  // no Status frame arrived in that time, so one is requested.
  if (count == state.lastStatusCount) QueueBareFrame(link, FrameType::StatusRequest, false);
  state.lastStatusCount = count;
  state.countdown = kPassesPerStatusCheck;
}

void ShowLoss(MonitorHooks& hooks, CheckState& state) {
  if (!state.shownConnected) return;
  hooks.ShowConnection(false);
  state.shownConnected = false;
}

void ShowTransitions(ControllerLink& link, MonitorHooks& hooks, CheckState& state) {
  const bool connected = link.connected.load() == 1;
  if (!state.shownConnected && connected) {
    SendConnectionSetup(link);  // every new connection gets the machine's parameters first
    hooks.ShowConnection(true);
    state.shownConnected = true;
  } else if (!connected) {
    ShowLoss(hooks, state);
  }
}

std::string Right10(std::string text) {
  // Longer text loses its end and shorter text is padded on the left: "12.5000" gets three spaces.
  if (text.size() > 10) text.resize(10);
  return std::string(10 - text.size(), ' ') + text;
}

std::string TypeText(const InfoFrame& f) {
  std::string text;
  int type = f.controllerType;
  // A bootloader reports type 0 and carries the board type in firmwareMajor, so 0 with major 1
  // still names the base board.
  if (f.controllerType == 0) {
    text = " Бутлоадер ";
    type = f.firmwareMajor;
  }
  return text +
         (type == 1 ? std::string("Базовый CNC PV3") : "Неизвестный тип " + std::to_string(type));
}

}  // namespace

void ThreadCheck(ControllerLink& link, MonitorHooks& hooks) {
  CheckState state;
  for (;;) {
    HonourPause(link);
    if (link.connected.load() == 0) {
      // Shown before reconnecting: an attempt that succeeds at once (a board back from a
      // restart) is then a new connection and gets its setup, which the restart erased.
      ShowLoss(hooks, state);
      // Ends the threads and the port of the lost connection before NC_Init starts new ones.
      if (link.wasConnected.load() == 1) NC_Close(link);
      NC_Init(link);
    } else {
      ConnectedPass(link, hooks, state);
    }
    ShowTransitions(link, hooks, state);
    // Tested before and after the sleep, so an ending program neither waits nor begins another
    // connection attempt.
    if (Ending(link)) break;
    SleepUnlessEnding(link, link.connected.load() == 1 ? kPassMs : kRetryMs);
    if (Ending(link)) break;
  }
  link.monitorRunning = false;
}

int StartMonitor(ControllerLink& link, MonitorHooks& hooks) {
  // Set before the thread exists: a thread that ended at once would otherwise have its final false
  // overwritten by this true.
  link.monitorRunning = true;
  try {
    // std::thread copies its arguments, so both are passed by reference and must outlive the
    // thread.
    link.monitorThread = std::thread(ThreadCheck, std::ref(link), std::ref(hooks));
    return 1;
  } catch (const std::system_error&) {
    link.monitorRunning = false;
    SetLinkLog(link, "|NC_Init -> Поток ThreadCheck не открывается");
    NC_Close(link);
    return 0;
  }
}

std::array<std::string, 4> FormatCoordinates(float x, float y, float z, float a) {
  return {Right10(base::FormatFixed(x, 4)), Right10(" " + base::FormatFixed(y, 4)),
          Right10(" " + base::FormatFixed(z, 4)), Right10(" " + base::FormatFixed(a, 4))};
}

std::vector<std::string> ControllerInfoLines(const ControllerLink& link) {
  const InfoFrame f = ReadInfo(link);
  const StatusFrame s = ReadStatus(link);
  // axisCount is a byte from the board and may exceed the eight entries of axisPosition.
  const int n = std::min<int>(f.axisCount, 8);
  using std::to_string;
  std::vector<std::string> lines = {
      "Информация о контроллере",
      link.connected.load() == 1 ? "Соединение установлено" : "Нет соединения",
      "Тип контроллера: " + TypeText(f),
      "Версия ПО контроллера: " + to_string(f.firmwareMajor) + "." + to_string(f.firmwareMinor),
      "Каналов осей: " + to_string(f.axisCount),
      "Выходных линий: " + to_string(f.outputCount),
      "Входных линий: " + to_string(f.inputCount),
      "Коммуникационных портов: " + to_string(f.portCount),
      "Внешних модулей: " + to_string(f.moduleCount),
      "Размер буфера комманд: " + to_string(f.bufferSize),
      "Заполнение буфера комманд: " + to_string(link.fillFifths.load()),
      "Тактовая частота: " + to_string(f.clockFrequency),
  };
  for (int i = 0; i < static_cast<int>(f.axisLimit.size()); ++i)
    lines.push_back("Лимит оси " + to_string(i) + " :" + to_string(f.axisLimit[i]));
  lines.push_back("Позиция строки в G коде:" + to_string(s.programLine));
  lines.push_back("Состояние входных линий:" + to_string(s.inputLines));
  lines.push_back("Сосояние буфера:" + to_string(s.bufferFill));
  for (int i = 0; i < n; ++i)
    lines.push_back("Канал " + to_string(i) + " :" + to_string(s.axisPosition[i]));
  return lines;
}

}  // namespace zelvo::link
