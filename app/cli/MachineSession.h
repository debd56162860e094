// The common frame of the verbs that drive the board (`run`, `home`, `flash`): the
// machine folder loaded as start-up does, the board (or a simulated one) connected, the
// monitor running, and the wait for the job or step machine with an eye on the link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/cli/TerminalShell.h"
#include "config/Settings.h"
#include "link/ControllerLink.h"
#include "ops/Host.h"
#include "ops/Monitor.h"
#include "sim/Board.h"

namespace zelvo::app {

// Exit codes shared by the session verbs.
enum : int {
  kSessionDone = 0,
  kSessionUsage = 2,
  kSessionMachineFolder = 3,  // code.cfg or Motor.set unusable
  kSessionNoBoard = 4,        // the board never answered
  kSessionFailed = 5,         // the operation ended with a failure; the log says why
  kSessionLinkLost = 7,       // the link stayed down while the operation waited
  kSessionInterrupted = 130,  // a stop signal; the verb ends with StopSignals::ExitCode()
};

// The signals that end a verb which drives the board (Ctrl-C, SIGTERM, SIGHUP) only note
// themselves while one of these lives, so the verb stops the board before it ends; a write to
// a reader that has gone (a closed pipe) fails instead of ending the program. The previous
// handlers come back when it ends. One at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static bool Caught();  // one of them has arrived
  static int Count();    // how many have arrived
  // 128 + the number of the first one, as a shell reports a program such a signal ended.
  static int ExitCode();

 private:
  struct Previous;
  std::unique_ptr<Previous> previous_;
};

struct SessionOptions {
  std::string dir = ".";
  std::string port;
  bool simulate = false;
  double timeScale = 1;  // simulated seconds per wall second, with --simulate
};

// Reads --dir, --port (or ZELVO_PORT), --simulate and --time-scale from a parsed line; an empty
// text when they make sense, else the complaint.
std::string ReadSessionOptions(const CommandLine& line, SessionOptions& options);

// Limit switches of a simulated board that let the machine's base search succeed: each
// searched channel gets its switch just beyond the travel limit on the searched side (by the
// back-off distance, at least one step) and one beyond the other limit; board steps.
std::vector<sim::LimitSwitch> SearchSwitches(const config::Settings& settings, int axes);

// The `--simulate` board for the machine in `folder`: the defaults, with the switches of
// SearchSwitches when its code.cfg can be read (without a word when not: start-up says so).
sim::BoardOptions SimulatedBoardFor(const std::string& folder);

// Where a simulated board's switches go, for the machine's settings and the board's channels.
using SwitchPlacement =
    std::function<std::vector<sim::LimitSwitch>(const config::Settings&, int axes)>;

// `title` and the board's last position of every named channel, in units, four decimals;
// with `work`, counted from the work zero.
std::string CoordinatesText(const ops::Host& host, const char* title, bool work);

// The link's own explanation of a failed or lost connection, kept while it is there: a
// reconnection attempt clears it.
class LinkReason {
 public:
  void Sample(const link::ControllerLink& link);
  std::string Text() const { return last_.empty() ? std::string("нет ответа") : last_; }

 private:
  std::string last_;
};

class MachineSession {
 public:
  MachineSession(std::string verb, SessionOptions options);
  ~MachineSession();  // ends the monitor and the link, then the simulated board

  // Loads the machine, starts the board when simulated (its switches from `switches`, when
  // given), starts the monitor with `steps` and waits for the board, or until `interrupted`
  // turns true. kSessionDone or the code.
  int Open(const std::function<void(ops::MonitorSteps&)>& attach,
           const SwitchPlacement& switches = {}, const std::function<bool()>& interrupted = {});

  // Waits until `finished` holds; kSessionDone, or kSessionLinkLost when the link stays down
  // for `linkGraceMs`, or kSessionInterrupted when `interrupted` turns true.
  int WaitFor(const std::function<bool()>& finished, int64_t linkGraceMs,
              const std::function<bool()>& interrupted = {});

  // Presses stop as the operator would, then waits for the board to empty its buffer.
  void PressStop();

  // "Машинные координаты: X… Y…" from the board's last positions.
  std::string MachineCoordinates() const;

  ops::Host& host() { return *host_; }
  TerminalShell& shell() { return shell_; }
  LinkReason& linkReason() { return linkReason_; }

 private:
  bool StartSimulatedBoard(const SwitchPlacement& switches);
  int WaitForBoard(const std::function<bool()>& interrupted);

  std::string verb_;
  SessionOptions options_;
  TerminalShell shell_;
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<ops::Host> host_;
  std::unique_ptr<ops::ShellMonitor> monitor_;
  bool monitorStarted_ = false;
  LinkReason linkReason_;
};

}  // namespace zelvo::app
