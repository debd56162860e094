/*
 * Runs the session of a verb that drives a board: options are checked, the machine folder loaded,
 * the link opened and the work watched until it ends. Open goes first, since it fills the settings
 * from which switches and coordinates are worked out and starts the monitor that the waits rely
 * on. Both waits poll the link's connected flag every 20 ms and ask a caller's callback whether to
 * give up. Signals reach the code only through two process-wide atomics, read by way of
 * StopSignals.
 */
#include "app/cli/MachineSession.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/cli/MachineFolder.h"
#include "base/Clock.h"
#include "base/MessageBoxes.h"
#include "base/Numbers.h"
#include "link/Monitor.h"
#include "ops/RunButtons.h"
#include "sim/InProcess.h"

namespace zelvo::app {

namespace {

constexpr int64_t kConnectLimitMs = 10000;  // about four connection attempts

int32_t WholeSteps(float steps) {
  // Halves go to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int32_t>(std::nearbyint(steps));
}

// The switch pair of one searched channel in the host's sense (limits are in steps).
sim::LimitSwitch HostSenseSwitch(const config::AxisChannel& c, int axis) {
  // A back-off of 2 units at 400 steps per unit gives 800, so limits of 0 and 40000 steps put the
  // switches at -800 and 40800. The floor of 1 keeps a switch off the limit itself when the
  // back-off is zero.
  const int32_t margin = std::max<int32_t>(1, WholeSteps(c.homeBackoff * c.stepsPerUnit));
  return {axis, WholeSteps(c.lowerLimit) - margin, WholeSteps(c.upperLimit) + margin};
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Zero means no signal yet, which works because signal numbers start at 1. File scope is needed
// since a handler is passed nothing but the number.
std::atomic<int> firstSignal{0};
std::atomic<int> signalCount{0};

extern "C" void NoteStopSignal(int number) {
  int none = 0;
  // Swaps only while the value is still 0, so SIGINT followed by SIGTERM keeps 2. A failed
  // exchange overwrites `none`, hence the local.
  firstSignal.compare_exchange_strong(none, number);
  signalCount.fetch_add(1);
}

}  // namespace

struct StopSignals::Previous {
  // Saved in the order of kStopSignals; the destructor restores by the same index.
  struct sigaction stop[std::size(kStopSignals)];
  struct sigaction pipe;
};

StopSignals::StopSignals() : previous_(std::make_unique<Previous>()) {
  // Cleared before the handlers go in, otherwise a signal arriving in between would be wiped out.
  firstSignal = 0;
  signalCount = 0;
  // The empty braces leave sa_flags at 0, so without SA_RESTART a blocking call can return early
  // with EINTR.
  struct sigaction note {};
  note.sa_handler = NoteStopSignal;
  sigemptyset(&note.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &note, &previous_->stop[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous_->pipe);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &previous_->stop[i], nullptr);
  sigaction(SIGPIPE, &previous_->pipe, nullptr);
}

bool StopSignals::Caught() {
  return firstSignal.load() != 0;
}
int StopSignals::Count() {
  return signalCount.load();
}
// SIGINT (2) gives 130 and SIGTERM (15) gives 143. With nothing caught it gives a bare 128, so ask
// Caught first.
int StopSignals::ExitCode() {
  return 128 + firstSignal.load();
}

std::string ReadSessionOptions(const CommandLine& line, SessionOptions& options) {
  options.simulate = line.Has("simulate");
  options.port = line.GetOr("port", "");
  // The environment is consulted only without --simulate, so a ZELVO_PORT left set does not clash
  // with that option.
  if (options.port.empty() && !options.simulate) {
    if (const char* env = std::getenv("ZELVO_PORT")) options.port = env;
  }
  // Equal flags cover both mistakes: simulate with a port is true == true, neither of them is
  // false == false.
  if (options.simulate == !options.port.empty())
    return options.simulate ? "--simulate and --port exclude each other"
                            : "--port DEVICE or --simulate is needed";
  if (auto scale = line.Get("time-scale")) {
    bool ok = false;
    options.timeScale = base::ParseLeadingDouble(*scale, &ok);
    if (!ok || options.timeScale <= 0) return "--time-scale needs a positive number";
    if (!options.simulate) return "--time-scale works with --simulate only";
  }
  // Comes last because choosing a folder may create the user's copy of the demo machine, which
  // refused options should not cause.
  options.dir = ChooseMachineFolder(line.Get("dir"), options.simulate);
  return {};
}

std::vector<sim::LimitSwitch> SearchSwitches(const config::Settings& settings, int axes) {
  std::vector<sim::LimitSwitch> switches;
  const int n = std::min<int>(axes, static_cast<int>(settings.channels.size()));
  for (int i = 0; i < n; ++i) {
    const config::AxisChannel& c = settings.channels[static_cast<std::size_t>(i)];
    if (c.axisLetter.empty() || c.stepsPerUnit == 0 || c.homeOrder < 1 || c.homeOrder > 100)
      continue;
    // For an inverted channel the pair is negated and swapped, so -800 and 40800 become -40800 and
    // 800 and the low end stays the smaller.
    sim::LimitSwitch sw = HostSenseSwitch(c, i);
    // The board counts an inverted channel the other way round.
    if (c.invertDirection == 1) sw = {i, -sw.high, -sw.low};
    switches.push_back(sw);
  }
  return switches;
}

sim::BoardOptions SimulatedBoardFor(const std::string& folder) {
  sim::BoardOptions options = sim::DefaultSimulateOptions();
  config::Settings settings;
  base::RecordingMessageBoxes quiet;
  if (!LoadMachineSettings(settings, folder, quiet)) return options;
  options.switches = SearchSwitches(settings, options.axes);
  return options;
}

std::string CoordinatesText(const ops::Host& host, const char* title, bool work) {
  const link::StatusFrame status = link::ReadStatus(host.link);
  std::string text = title;
  const int axes = link::AxisCount(host.link);
  for (int i = 0; i < axes; ++i) {
    const config::AxisChannel& c = host.settings.channels[static_cast<std::size_t>(i)];
    if (c.axisLetter.empty() || c.stepsPerUnit == 0) continue;
    float v = static_cast<float>(status.axisPosition[i]);
    // The zero is taken off in steps, before the division: position 12000, zero 4000 and 400 steps
    // per unit print 20.0000.
    if (work) v -= config::LoadWorkZero(c);
    text += " " + c.axisLetter + base::FormatFixed(v / c.stepsPerUnit, 4);
  }
  return text;
}

void LinkReason::Sample(const link::ControllerLink& link) {
  const std::string text = link::LinkLog(link);
  if (!text.empty()) last_ = text;
}

MachineSession::MachineSession(std::string verb, SessionOptions options)
    : verb_(std::move(verb)),
      options_(std::move(options)),
      shell_(stdout, isatty(fileno(stdout)) == 1) {
  host_ = std::make_unique<ops::Host>();
  host_->log.SetObserver([this](const std::string& line) { shell_.PrintLine(line); });
  monitor_ = std::make_unique<ops::ShellMonitor>(*host_, shell_);
}

MachineSession::~MachineSession() {
  // The monitor ends while host and shell still exist, and only if it was started; Open can fail
  // before that point.
  if (monitorStarted_) link::ProgramExit(host_->link);
  host_->log.SetObserver(nullptr);
  host_.reset();  // the link closes before the board it talks to
  if (board_) board_->Stop();
}

bool MachineSession::StartSimulatedBoard(const SwitchPlacement& switches) {
  sim::BoardOptions boardOptions = sim::DefaultSimulateOptions();
  boardOptions.timeScale = options_.timeScale;
  // The look-ahead is planned time, and the simulated board's runs faster than the wall: the
  // host keeps as much wall time of motion ahead of it as it would of a real board.
  host_->link.lookAheadMs = static_cast<int32_t>(std::min(2000 * options_.timeScale, 1.0e9));
  // A time scale of 10 gives 20000 ms of look-ahead and a 10000 ms minimum. The cap of 1e9 keeps
  // both casts within int32_t.
  host_->link.minAheadMs = static_cast<int32_t>(std::min(1000 * options_.timeScale, 1.0e9));
  if (switches) boardOptions.switches = switches(host_->settings, boardOptions.axes);
  std::string error;
  board_ = sim::StartInProcessBoard(boardOptions, &error);
  if (!board_)
    std::fprintf(stderr, "zelvo %s: no simulated board: %s\n", verb_.c_str(), error.c_str());
  return board_ != nullptr;
}

int MachineSession::Open(const std::function<void(ops::MonitorSteps&)>& attach,
                         const SwitchPlacement& switches,
                         const std::function<bool()>& interrupted) {
  if (!StartUpMachine(*host_, shell_, options_.dir)) {
    ExplainMachineFolder("zelvo " + verb_, options_.dir, options_.simulate);
    return kSessionMachineFolder;
  }
  std::string port = options_.port;
  if (options_.simulate) {
    if (!StartSimulatedBoard(switches)) return kSessionNoBoard;
    port = board_->DevicePath();
  }
  host_->link.portOverride = port;
  // The settings named the port already; the device given here wins over their number.
  host_->link.SetPort(host_->link.OpenPortNumber(), {});
  // Steps are attached before the monitor starts, so it never runs without them.
  if (attach) attach(monitor_->steps);
  if (link::StartMonitor(host_->link, *monitor_) == 0) {
    shell_.PrintLine(link::LinkLog(host_->link));
    return kSessionNoBoard;
  }
  // Set before the wait, so the destructor ends the monitor even when the board does not answer.
  monitorStarted_ = true;
  return WaitForBoard(interrupted);
}

// Waits until the monitor has shown a connection (the stop button released).
int MachineSession::WaitForBoard(const std::function<bool()>& interrupted) {
  const auto stopped = [&] { return interrupted && interrupted(); };
  const int64_t end = base::TickMs() + kConnectLimitMs;
  while (base::TickMs() < end && !stopped()) {
    linkReason_.Sample(host_->link);
    if (host_->link.connected.load() == 1 && !shell_.IsPressed(ops::Button::Stop))
      return kSessionDone;
    base::SleepMs(20);
  }
  // The callback is asked again after the loop, so it must stay true once it has turned true;
  // otherwise an interruption is reported as a silent board.
  if (stopped()) {
    shell_.PrintLine("Остановлено оператором");
    return kSessionInterrupted;
  }
  shell_.PrintLine("Контроллер не отвечает: " + linkReason_.Text());
  return kSessionNoBoard;
}

int MachineSession::WaitFor(const std::function<bool()>& finished, int64_t linkGraceMs,
                            const std::function<bool()>& interrupted) {
  // -1 means the link is up. With a grace of 5000, a drop noticed at 1000 is reported on the first
  // pass after 6000, while a reconnection seen before then starts the count afresh. `finished` is
  // tested first, so completed work wins over an interruption or a lost link.
  int64_t downSince = -1;
  while (!finished()) {
    if (interrupted && interrupted()) return kSessionInterrupted;
    const int64_t now = base::TickMs();
    if (host_->link.connected.load() == 1) {
      downSince = -1;
    } else if (downSince < 0) {
      downSince = now;
    } else if (now - downSince > linkGraceMs) {
      shell_.PrintLine("Связь с контроллером потеряна");
      return kSessionLinkLost;
    }
    base::SleepMs(20);
  }
  return kSessionDone;
}

void MachineSession::PressStop() {
  // The button state is set before ClickStop runs, as a toggle changes before its click is
  // handled; draining follows once the stop has been issued.
  shell_.NoteToggled(ops::Button::Stop, true);
  ops::ClickStop(*host_, shell_);
  ops::DrainBoard(*host_, shell_);
}

std::string MachineSession::MachineCoordinates() const {
  return CoordinatesText(*host_, "Машинные координаты:", false);
}

}  // namespace zelvo::app
