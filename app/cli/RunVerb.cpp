// `zelvo run FILE`: the main job from the terminal. Connects to the board (or a simulated one),
// loads and plans FILE, starts it as the start button would and follows it to the end.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/cli/MachineSession.h"
#include "app/cli/TerminalShell.h"
#include "app/cli/Verbs.h"
#include "base/Clock.h"
#include "base/Numbers.h"
#include "link/Monitor.h"
#include "ops/FeedOverride.h"
#include "ops/Host.h"
#include "ops/JobControl.h"
#include "ops/JobResume.h"
#include "ops/RunButtons.h"

namespace zelvo::app {

constexpr OptionHelp kRunOptions[] = {
    {"FILE", "the G-code program", true},
    {"--dir DIR",
     "the machine folder with code.cfg and Motor.set (default: the current folder; with "
     "--simulate, a copy of the demo machine when the current folder is none)",
     true},
    {"--port DEVICE", "the board's serial device (or ZELVO_PORT); see zelvo ports", true},
    {"--simulate", "a simulated board started in this process instead", true},
    {"--time-scale X", "the simulated board's time runs X times faster", true},
    {"--speed PERCENT",
     "the feed override (processing speed), 1 to 120 % of the programmed working feeds; on a "
     "terminal + and - change it by 10 while the job runs, felt about 2 s later"},
    {"--from LINE", "start at program line LINE, with the approach move first"},
    {"--add-percent",
     "open a file whose first line is not \"%\" as if a \"%\" line stood in front"},
    {"--resume",
     "continue the job that ended before its end from the machine folder's journal: the same "
     "file and motion parameters, from the line before the last one the board reported, with "
     "the approach move first; a position that cannot be trusted needs zelvo home first"},
};

const VerbHelp kRunHelp{
    "run", "FILE [--dir DIR] (--port DEVICE | --simulate [--time-scale X])",
    "Connects to the board, loads and plans FILE and starts it as the start button does; "
    "shows the log, the executing line and the run timer (a progress line on a terminal, "
    "plain lines otherwise) and ends with the machine and work coordinates. Ctrl-C, SIGTERM "
    "and SIGHUP press stop. A board that reports a limit switch, or holds work it neither "
    "moves on nor drains for 3 s, ends the job as stopped by the board.",
    kRunOptions,
    "0 finished (the board executed the whole job), 2 usage, 3 machine folder unusable, 4 no "
    "board answered, 5 file refused, 6 start refused (busy, soft limits, not planned, words "
    "that must not run, an axis the board has no channel for, no report of where the board "
    "stands), 7 link lost during the job or its transfer cut, 8 the board stopped executing the "
    "job, 9 resume refused (no journal, another or a changed file, changed motion parameters or "
    "work zero, a position to be found first), 128 + the signal's number when a signal stopped "
    "it (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP). Every run that ends otherwise than finished or "
    "stopped by Ctrl-C prints the command that continues the job"};

namespace {

// Exit codes of the verb; the session's own codes where it ends the verb.
enum : int {
  kFinished = kSessionDone,
  kUsage = kSessionUsage,
  kMachineFolder = kSessionMachineFolder,  // code.cfg or Motor.set unusable
  kNoBoard = kSessionNoBoard,              // the board never answered
  kNotLoaded = 5,                          // the program file was refused
  kRefused = 6,                        // the job start was refused (busy, soft limits, not planned)
  kLinkLost = kSessionLinkLost,        // the link dropped or the job's transfer was cut
  kBoardStopped = 8,                   // the board stopped executing the job (switch, stall)
  kResumeRefused = 9,                  // --resume found nothing to continue, or must not
  kInterrupted = kSessionInterrupted,  // a stop signal: the board stopped; 128 + the signal
};

struct RunOptions {
  std::string file;
  SessionOptions session;
  float speed = 0;  // per cent; 0: as code.cfg says
  int32_t fromLine = 0;
  bool resume = false;
  gcode::LoadOptions load;
};

int Usage(const std::string& error) {
  return UsageError(kRunHelp, error);
}

// --speed PERCENT: a whole or decimal number from 1 to 120.
std::string ReadSpeed(const CommandLine& line, float& speed) {
  const auto text = line.Get("speed");
  if (!text) return {};
  bool ok = false;
  const double value = base::ParseLeadingDouble(*text, &ok);
  if (!ok || !(value >= 1 && value <= 120)) return "--speed needs a per cent from 1 to 120";
  speed = static_cast<float>(value);
  return {};
}

// Reads the options; an empty text when they make sense, else the complaint.
std::string ReadOptions(const Args& args, RunOptions& options) {
  const CommandLine line = ParseCommandLine(args, {"dir", "port", "time-scale", "from", "speed"},
                                            {"simulate", "add-percent", "resume"});
  if (!line.error.empty()) return line.error;
  if (line.positional.size() != 1) return "one program file is needed";
  options.file = line.positional[0];
  if (std::string error = ReadSessionOptions(line, options.session); !error.empty()) return error;
  if (!ReadLineNumber(line, "from", options.fromLine)) return "--from needs a line number";
  if (std::string error = ReadSpeed(line, options.speed); !error.empty()) return error;
  options.load.addStartLine = line.Has("add-percent");
  options.resume = line.Has("resume");
  if (options.resume && line.Has("from")) return "--from and --resume exclude each other";
  // A resumed job keeps the override it was cut with; + and - still change it while it runs.
  if (options.resume && line.Has("speed")) return "--speed and --resume exclude each other";
  return {};
}

// "[####------]  45%  строка 120  Таймер [ 01:05 ]"
std::string JobProgressText(const ops::Host& host, const TerminalShell& shell) {
  const int32_t line = link::ReadStatus(host.link).programLine + 1;
  const int32_t last =
      host.programLines.empty() ? 1 : std::max(1, host.programLines.back().lineIndex);
  const int percent = std::clamp(static_cast<int>(int64_t{line} * 100 / last), 0, 100);
  // Field 2 also carries the pipeline's progress texts; only the timer belongs here.
  const std::string timer = shell.StatusText(2);
  const bool isTimer = timer.rfind("Таймер", 0) == 0 || timer == "OK";
  return fmt::format("{} {:3}%  строка {}  подача {}%  {}", ProgressBar(percent, 20), percent, line,
                     std::lround(host.settings.machine.processingSpeed),
                     isTimer ? timer : std::string());
}

// The exit code of a job the monitor has ended; only a job the board executed to its end
// counts as finished.
int EndedJobCode(const ops::Host& host, TerminalShell& shell) {
  switch (host.shell.jobOutcome.load()) {
    case base::JobOutcome::Finished:
      return kFinished;
    case base::JobOutcome::BoardStopped:
      return kBoardStopped;
    default:
      shell.PrintLine("Программа не выполнена до конца");
      return kLinkLost;
  }
}

// The keys + and - of a terminal on standard input change the feed override by 10 while the
// job runs. A change is applied at most twice a second: each plans and encodes the rest of the
// program again.
class SpeedKeys {
 public:
  // Takes the keys pressed since the last call; true when the override was changed.
  bool Step(ops::Host& host) {
    for (int key; (key = keys_.Next()) >= 0;) {
      const float now = wanted_ > 0 ? wanted_ : host.settings.machine.processingSpeed;
      if (key == '+' || key == '=') wanted_ = std::min(now + 10, 120.0f);
      if (key == '-' || key == '_') wanted_ = std::max(now - 10, 1.0f);
    }
    if (!(wanted_ > 0) || base::TickMs() < nextChangeMs_) return false;
    ops::ChangeFeedOverride(host, wanted_);
    wanted_ = 0;
    nextChangeMs_ = base::TickMs() + 500;
    return true;
  }

 private:
  TerminalKeys keys_{true};
  float wanted_ = 0;  // per cent, not yet applied; 0: none
  int64_t nextChangeMs_ = 0;
};

// Follows the started job until the monitor ends it, the link drops or a stop signal comes.
int FollowJob(MachineSession& session) {
  ops::Host& host = session.host();
  TerminalShell& shell = session.shell();
  LinkReason& reason = session.linkReason();
  SpeedKeys keys;
  int64_t nextShow = 0;
  for (;;) {
    reason.Sample(host.link);
    if (keys.Step(host)) nextShow = 0;
    if (StopSignals::Caught()) {
      shell.EndProgressLine();
      shell.PrintLine("Остановлено оператором");
      // Ctrl-C is the operator's stop; a service manager's SIGTERM or a closed terminal's
      // SIGHUP stops the board too, but the job may be continued.
      if (StopSignals::ExitCode() != 128 + SIGINT) host.journal.Keep();
      session.PressStop();
      return kInterrupted;
    }
    if (host.link.connected.load() == 0) {
      host.journal.Keep();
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
      return EndedJobCode(host, shell);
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

// Presses start for the loaded program from `fromLine` and follows the job; its exit code.
int StartLoadedAndFollow(int32_t fromLine, MachineSession& session) {
  ops::Host& host = session.host();
  TerminalShell& shell = session.shell();
  if (StopSignals::Caught()) return kInterrupted;  // nothing has moved yet
  host.shell.startLine.store(fromLine);
  shell.NoteToggled(ops::Button::Start, true);
  const std::size_t logLines = host.log.Count();
  ops::ClickStart(host, shell);
  if (host.shell.jobActive.load() == 0 && !shell.IsPressed(ops::Button::Start)) {
    if (host.log.Count() == logLines) shell.PrintLine(RefusalReason(host));
    return kRefused;
  }
  return FollowJob(session);
}

// Loads the program, presses start and follows the job; the job's exit code.
int StartAndFollow(const RunOptions& options, MachineSession& session) {
  ops::Host& host = session.host();
  if (options.speed > 0) host.settings.machine.processingSpeed = options.speed;
  // A board still busy with a job (one that a killed run left running, say) refuses the load.
  if (!ops::LoadProgram(host, session.shell(), options.file, options.load))
    return ops::IsSystemBusy(host) > 0 ? kRefused : kNotLoaded;
  return StartLoadedAndFollow(options.fromLine, session);
}

// How long a board that a killed host left running may take to finish what it holds.
constexpr int64_t kResumeSettleMs = 120000;

// Continues the job of the machine folder's journal, when the file and settings still match.
int ResumeAndFollow(const RunOptions& options, MachineSession& session, bool& needsSearch) {
  const ops::ResumePlan plan =
      ops::PrepareResume(session.host(), session.shell(), options.file, kResumeSettleMs);
  if (plan.verdict != ops::ResumeVerdict::Ready) {
    session.shell().PrintLine(plan.message);
    needsSearch = plan.verdict == ops::ResumeVerdict::PositionUnknown;
    return kResumeRefused;
  }
  return StartLoadedAndFollow(plan.line, session);
}

std::string Quoted(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_./=:+,") == std::string::npos)
    return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Absolute(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

// This program as the shell can start it again: its own file, so the command works from any
// folder and whatever PATH holds.
std::string ThisProgram() {
  std::error_code ignored;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return self.empty() ? std::string("zelvo") : self.string();
}

// The board options of this run, as the command line gave them.
std::string BoardWords(const SessionOptions& session) {
  if (!session.simulate) return " --port " + Quoted(session.port);
  std::string words = " --simulate";
  if (session.timeScale != 1) words += " --time-scale " + base::FormatTrimmed(session.timeScale, 6);
  return words;
}

// The command that continues the job this run left, and the base search before it when the
// position must be found first.
void PrintResumeCommand(const RunOptions& options, MachineSession& session, bool needsSearch) {
  ops::JobJournal journal;
  if (!ops::PendingResume(session.host(), journal) ||
      Absolute(options.file) != Absolute(journal.program))
    return;
  const std::string dir = " --dir " + Quoted(Absolute(options.session.dir));
  const std::string board = BoardWords(options.session);
  // A board simulated in this process went with it: the next one starts at zero.
  const bool positionLost = options.session.simulate ||
                            (journal.distrust != ops::Distrust::None && !journal.positionRestored);
  if (needsSearch || positionLost)
    session.shell().PrintLine("Сначала поиск базы: " + ThisProgram() + " home" + dir + board);
  session.shell().PrintLine("Продолжить работу: " + ThisProgram() + " run " +
                            Quoted(journal.program) + dir + board +
                            (options.load.addStartLine ? " --add-percent" : "") + " --resume");
}

int RunJob(const RunOptions& options) {
  MachineSession session("run", options.session);
  int result = session.Open({}, {}, [] { return StopSignals::Caught(); });
  bool needsSearch = false;
  if (result == kSessionDone)
    result = options.resume ? ResumeAndFollow(options, session, needsSearch)
                            : StartAndFollow(options, session);
  ops::SettleJobJournal(session.host());
  if (result != kFinished) PrintResumeCommand(options, session, needsSearch);
  if (result == kFinished || result == kInterrupted || result == kBoardStopped) {
    session.shell().PrintLine(CoordinatesText(session.host(), "Машинные координаты:", false));
    session.shell().PrintLine(CoordinatesText(session.host(), "Рабочие координаты:", true));
  }
  return result == kInterrupted ? StopSignals::ExitCode() : result;
}

}  // namespace

int RunVerb(const Args& args) {
  RunOptions options;
  if (std::string error = ReadOptions(args, options); !error.empty()) return Usage(error);
  const StopSignals signals;
  return RunJob(options);
}

}  // namespace zelvo::app
