// `zelvo run FILE`: the main job from the terminal. Connects to the board (or a simulated one),
// loads and plans FILE, starts it as the start button would and follows it to the end.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "app/cli/CommandLine.h"
#include "app/cli/MachineSession.h"
#include "app/cli/TerminalShell.h"
#include "app/cli/Verbs.h"
#include "base/Clock.h"
#include "link/Monitor.h"
#include "ops/Host.h"
#include "ops/JobControl.h"
#include "ops/RunButtons.h"

namespace zelvo::app {

namespace {

// Exit codes of the verb; the session's own codes where it ends the verb.
enum : int {
  kFinished = kSessionDone,
  kUsage = kSessionUsage,
  kMachineFolder = kSessionMachineFolder,  // code.cfg or Motor.set unusable
  kNoBoard = kSessionNoBoard,              // the board never answered
  kNotLoaded = 5,                          // the program file was refused
  kRefused = 6,                            // the job start was refused (busy, soft limits, not planned)
  kLinkLost = kSessionLinkLost,            // the link dropped during the job
  kInterrupted = kSessionInterrupted,      // Ctrl-C: stopped
};

std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted.store(true); }

struct RunOptions {
  std::string file;
  SessionOptions session;
  int32_t fromLine = 0;
  gcode::LoadOptions load;
};

int Usage(const std::string& error) {
  std::fprintf(stderr, "zelvo run: %s\nusage: zelvo run FILE [--dir DIR] (--port DEVICE | --simulate "
               "[--time-scale X]) [--from LINE] [--add-percent]\n", error.c_str());
  return kUsage;
}

// Reads the options; an empty text when they make sense, else the complaint.
std::string ReadOptions(const Args& args, RunOptions& options) {
  const CommandLine line =
      ParseCommandLine(args, {"dir", "port", "time-scale", "from"}, {"simulate", "add-percent"});
  if (!line.error.empty()) return line.error;
  if (line.positional.size() != 1) return "one program file is needed";
  options.file = line.positional[0];
  if (std::string error = ReadSessionOptions(line, options.session); !error.empty()) return error;
  if (!ReadLineNumber(line, "from", options.fromLine)) return "--from needs a line number";
  options.load.addStartLine = line.Has("add-percent");
  return {};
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

// Follows the started job until the monitor declares it finished, the link drops or Ctrl-C.
int FollowJob(MachineSession& session) {
  ops::Host& host = session.host();
  TerminalShell& shell = session.shell();
  LinkReason& reason = session.linkReason();
  int64_t nextShow = 0;
  for (;;) {
    reason.Sample(host.link);
    if (interrupted.load()) {
      shell.EndProgressLine();
      shell.PrintLine("Остановлено оператором");
      session.PressStop();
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

// Loads the program, presses start and follows the job; the job's exit code.
int StartAndFollow(const RunOptions& options, MachineSession& session) {
  ops::Host& host = session.host();
  TerminalShell& shell = session.shell();
  if (!ops::LoadProgram(host, shell, options.file, options.load)) return kNotLoaded;
  host.shell.startLine.store(options.fromLine);
  shell.NoteToggled(ops::Button::Start, true);
  const std::size_t logLines = host.log.Count();
  ops::ClickStart(host, shell);
  if (host.shell.jobActive.load() == 0 && !shell.IsPressed(ops::Button::Start)) {
    if (host.log.Count() == logLines) shell.PrintLine(RefusalReason(host));
    return kRefused;
  }
  return FollowJob(session);
}

int RunJob(const RunOptions& options) {
  MachineSession session("run", options.session);
  int result = session.Open({}, {}, [] { return interrupted.load(); });
  if (result == kSessionDone) result = StartAndFollow(options, session);
  if (result == kFinished || result == kInterrupted) {
    session.shell().PrintLine(CoordinatesText(session.host(), "Машинные координаты:", false));
    session.shell().PrintLine(CoordinatesText(session.host(), "Рабочие координаты:", true));
  }
  return result;
}

}  // namespace

int RunVerb(const Args& args) {
  RunOptions options;
  if (std::string error = ReadOptions(args, options); !error.empty()) return Usage(error);
  interrupted.store(false);
  auto previous = std::signal(SIGINT, OnInterrupt);
  const int result = RunJob(options);
  std::signal(SIGINT, previous);
  return result;
}

}  // namespace zelvo::app
