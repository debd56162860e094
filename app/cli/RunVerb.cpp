// `zelvo run FILE`: the main job from the terminal. Connects to the board (or a simulated one),
// loads and plans FILE, starts it as the start button would and follows it to the end.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "app/cli/CommandLine.h"
#include "app/cli/TerminalShell.h"
#include "app/cli/Verbs.h"
#include "base/Clock.h"
#include "base/Numbers.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "link/Monitor.h"
#include "ops/Host.h"
#include "ops/JobControl.h"
#include "ops/Monitor.h"
#include "ops/RunButtons.h"
#include "sim/InProcess.h"

namespace zelvo::app {

namespace {

// Exit codes of the verb.
enum : int {
  kFinished = 0,
  kUsage = 2,
  kMachineFolder = 3,  // code.cfg or Motor.set unusable
  kNoBoard = 4,        // the board never answered
  kNotLoaded = 5,      // the program file was refused
  kRefused = 6,        // the job start was refused (busy, soft limits, not planned)
  kLinkLost = 7,       // the link dropped during the job
  kInterrupted = 130,  // Ctrl-C: stopped
};

constexpr int64_t kConnectLimitMs = 10000;  // about four connection attempts

std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted.store(true); }

struct RunOptions {
  std::string file;
  std::string dir = ".";
  std::string port;
  bool simulate = false;
  double timeScale = 1;
  int32_t fromLine = 0;
};

int Usage(const std::string& error) {
  std::fprintf(stderr, "zelvo run: %s\nusage: zelvo run FILE [--dir DIR] (--port DEVICE | --simulate "
               "[--time-scale X]) [--from LINE]\n", error.c_str());
  return kUsage;
}

// Reads the options; an empty text when they make sense, else the complaint.
std::string ReadOptions(const Args& args, RunOptions& options) {
  const CommandLine line = ParseCommandLine(args, {"dir", "port", "time-scale", "from"}, {"simulate"});
  if (!line.error.empty()) return line.error;
  if (line.positional.size() != 1) return "one program file is needed";
  options.file = line.positional[0];
  options.dir = line.GetOr("dir", ".");
  options.simulate = line.Has("simulate");
  options.port = line.GetOr("port", "");
  if (options.port.empty() && !options.simulate) {
    if (const char* env = std::getenv("ZELVO_PORT")) options.port = env;
  }
  if (options.simulate == !options.port.empty())
    return options.simulate ? "--simulate and --port exclude each other" : "--port DEVICE or --simulate is needed";
  if (auto scale = line.Get("time-scale")) {
    bool ok = false;
    options.timeScale = base::ParseLeadingDouble(*scale, &ok);
    if (!ok || options.timeScale <= 0) return "--time-scale needs a positive number";
    if (!options.simulate) return "--time-scale works with --simulate only";
  }
  if (auto from = line.Get("from")) {
    bool ok = false;
    options.fromLine = base::ParseLeadingInt(*from, &ok);
    if (!ok || options.fromLine < 0) return "--from needs a line number";
  }
  return {};
}

// The start-up of the window without the window: settings, motor profile, shell flags.
bool LoadMachine(ops::Host& host, ops::Shell& shell, const std::string& dir) {
  host.machineFolder = dir;
  const std::string settingsPath = (std::filesystem::path(dir) / "code.cfg").string();
  if (!config::LoadSettingsFile(host.settings.list, settingsPath, shell.Boxes())) return false;
  config::TransferParameters(host.settings, config::TransferDirection::ToRecords);
  config::ApplySettings(host.settings, &host.link);
  const std::string motorPath = (std::filesystem::path(dir) / "Motor.set").string();
  if (!config::LoadMotorProfile(host.motors, motorPath, shell.Boxes())) return false;
  host.shell.softLimitsOn.store(1);
  host.shell.coordinatesLive.store(1);
  host.shell.coordinateMode.store(1);
  shell.Press(ops::Button::Stop);
  ops::ShowSpeedSettings(host, shell);
  return true;
}

// The link's own explanation, kept while it is there: a reconnection attempt clears it.
class LinkReason {
 public:
  void Sample(const link::ControllerLink& link) {
    const std::string text = link::LinkLog(link);
    if (!text.empty()) last_ = text;
  }
  std::string Text() const { return last_.empty() ? std::string("нет ответа") : last_; }

 private:
  std::string last_;
};

// Waits until the monitor has shown a connection (the stop button released).
bool WaitForBoard(ops::Host& host, ops::Shell& shell, LinkReason& reason) {
  const int64_t end = base::TickMs() + kConnectLimitMs;
  while (base::TickMs() < end && !interrupted.load()) {
    reason.Sample(host.link);
    if (host.link.connected.load() == 1 && !shell.IsPressed(ops::Button::Stop)) return true;
    base::SleepMs(20);
  }
  return false;
}

std::string CoordinatesLine(const ops::Host& host, const char* title, bool work) {
  const link::StatusFrame status = link::ReadStatus(host.link);
  std::string text = title;
  const int axes = link::AxisCount(host.link);
  for (int i = 0; i < axes; ++i) {
    const config::AxisChannel& c = host.settings.channels[i];
    if (c.axisLetter.empty() || c.stepsPerUnit == 0) continue;
    float v = static_cast<float>(status.axisPosition[i]);
    if (work) v -= config::LoadWorkZero(c);
    text += " " + c.axisLetter + base::FormatFixed(v / c.stepsPerUnit, 4);
  }
  return text;
}

// "[####------]  45%  строка 120  Таймер [ 01:05 ]"
std::string JobProgressText(const ops::Host& host, const TerminalShell& shell) {
  const int32_t line = link::ReadStatus(host.link).programLine + 1;
  const int32_t last = host.programLines.empty() ? 1 : std::max(1, host.programLines.back().lineIndex);
  const int percent = std::clamp(static_cast<int>(int64_t{line} * 100 / last), 0, 100);
  // Field 2 also carries the pipeline's progress texts; only the timer belongs here.
  const std::string timer = shell.StatusText(2);
  const bool isTimer = timer.rfind("Таймер", 0) == 0 || timer == "OK";
  return fmt::format("{} {:3}%  строка {}  {}", ProgressBar(percent, 20), percent, line,
                     isTimer ? timer : std::string());
}

// Presses stop as the operator would, then waits for the board to empty its buffer.
void StopJob(ops::Host& host, TerminalShell& shell) {
  shell.NoteToggled(ops::Button::Stop, true);
  ops::ClickStop(host, shell);
  ops::DrainBoard(host, shell);
}

// Follows the started job until the monitor declares it finished, the link drops or Ctrl-C.
int FollowJob(ops::Host& host, TerminalShell& shell, LinkReason& reason) {
  int64_t nextShow = 0;
  for (;;) {
    reason.Sample(host.link);
    if (interrupted.load()) {
      shell.EndProgressLine();
      shell.PrintLine("Остановлено оператором");
      StopJob(host, shell);
      return kInterrupted;
    }
    if (host.link.connected.load() == 0) {
      shell.EndProgressLine();
      host.shell.jobActive.store(0);
      shell.Release(ops::Button::Start);
      host.shell.runState.store(0);
      shell.PrintLine("Связь с контроллером потеряна: " + reason.Text());
      return kLinkLost;
    }
    if (host.shell.jobActive.load() == 0 && !shell.IsPressed(ops::Button::Start)) {
      shell.ShowProgressLine(JobProgressText(host, shell));
      shell.EndProgressLine();
      return kFinished;
    }
    if (base::TickMs() >= nextShow) {
      shell.ShowProgressLine(JobProgressText(host, shell));
      nextShow = base::TickMs() + (shell.live() ? 200 : 1000);
    }
    base::SleepMs(10);
  }
}

// Why a start did not become a job, when the log has not said it.
std::string RefusalReason(const ops::Host& host) {
  if (host.link.connected.load() == 0) return "Нет контроллера";
  if (ops::IsSystemBusy(host) > 0) return ops::kBusyMessage;
  return host.log.Last();
}

int RunJob(const RunOptions& options, ops::Host& host, TerminalShell& shell) {
  if (!LoadMachine(host, shell, options.dir)) return kMachineFolder;
  ops::ShellMonitor monitor(host, shell);
  if (link::StartMonitor(host.link, monitor) == 0) {
    shell.PrintLine(link::LinkLog(host.link));
    return kNoBoard;
  }
  LinkReason reason;
  int result = kFinished;
  if (!WaitForBoard(host, shell, reason)) {
    shell.PrintLine(interrupted.load() ? "Остановлено оператором" : "Контроллер не отвечает: " + reason.Text());
    result = interrupted.load() ? kInterrupted : kNoBoard;
  } else if (!ops::LoadProgram(host, shell, options.file)) {
    result = kNotLoaded;
  } else {
    host.shell.startLine.store(options.fromLine);
    shell.NoteToggled(ops::Button::Start, true);
    const std::size_t logLines = host.log.Count();
    ops::ClickStart(host, shell);
    if (host.shell.jobActive.load() == 0 && !shell.IsPressed(ops::Button::Start)) {
      if (host.log.Count() == logLines) shell.PrintLine(RefusalReason(host));
      result = kRefused;
    } else {
      result = FollowJob(host, shell, reason);
    }
  }
  if (result == kFinished || result == kInterrupted) {
    shell.PrintLine(CoordinatesLine(host, "Машинные координаты:", false));
    shell.PrintLine(CoordinatesLine(host, "Рабочие координаты:", true));
  }
  link::ProgramExit(host.link);
  return result;
}

}  // namespace

int RunVerb(const Args& args) {
  RunOptions options;
  if (std::string error = ReadOptions(args, options); !error.empty()) return Usage(error);
  std::unique_ptr<sim::Board> board;
  if (options.simulate) {
    sim::BoardOptions boardOptions = sim::DefaultSimulateOptions();
    boardOptions.timeScale = options.timeScale;
    std::string error;
    board = sim::StartInProcessBoard(boardOptions, &error);
    if (!board) {
      std::fprintf(stderr, "zelvo run: no simulated board: %s\n", error.c_str());
      return kNoBoard;
    }
    options.port = board->DevicePath();
  }
  TerminalShell shell(stdout, isatty(fileno(stdout)) == 1);
  auto host = std::make_unique<ops::Host>();
  host->link.portOverride = options.port;
  host->log.SetObserver([&shell](const std::string& line) { shell.PrintLine(line); });
  interrupted.store(false);
  auto previous = std::signal(SIGINT, OnInterrupt);
  const int result = RunJob(options, *host, shell);
  std::signal(SIGINT, previous);
  host->log.SetObserver(nullptr);
  return result;
}

}  // namespace zelvo::app
