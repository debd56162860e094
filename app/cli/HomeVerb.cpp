// `zelvo home`: the base search from the terminal. Connects to the board (or a simulated one
// whose limit switches sit where the machine's settings expect them), runs the search as the
// menu item does and prints its log and the machine coordinates it ends at.
#include <cstdio>

#include "app/cli/CommandLine.h"
#include "app/cli/MachineSession.h"
#include "app/cli/Verbs.h"
#include "ops/BaseSearch.h"

namespace zelvo::app {

constexpr OptionHelp kHomeOptions[] = {
    {"--dir DIR",
     "the machine folder (default: the current folder; with --simulate, a copy of the "
     "demo machine when the current folder is none)",
     true},
    {"--port DEVICE", "the board's serial device (or ZELVO_PORT)", true},
    {"--simulate",
     "a simulated board whose limit switches sit just outside the travel limits on each "
     "searched side",
     true},
    {"--time-scale X", "the simulated board's time runs X times faster", true},
};

const VerbHelp kHomeHelp{
    "home", "[--dir DIR] (--port DEVICE | --simulate [--time-scale X])",
    "Connects to the board and runs the base search as the menu item \"Поиск базы "
    "поля\" does: the channels in homeOrder, each onto its switch, 4 units off, slowly "
    "back, off by homeBackoff, then given homePosition; prints the log and ends with the "
    "machine coordinates. An approach that ends without the switch engaged fails the search. "
    "Ctrl-C, SIGTERM and SIGHUP press stop.",
    kHomeOptions,
    "0 done, 2 usage, 3 machine folder unusable, 4 no board answered, 5 search refused or "
    "failed (the log says why), 7 link lost, 128 + the signal's number when a signal stopped it "
    "(130 Ctrl-C)"};

namespace {

constexpr int64_t kLinkGraceMs = 5000;  // a search does not survive a longer gap sensibly

int Usage(const std::string& error) {
  return UsageError(kHomeHelp, error);
}

// Runs the search to its end; a stop signal presses stop as the operator would.
int RunSearch(MachineSession& session, ops::BaseSearch& search) {
  ops::Host& host = session.host();
  if (!ops::StartBaseSearch(host, search)) return kSessionFailed;
  const int waited = session.WaitFor([&] { return host.shell.searchStep.load() == 0; },
                                     kLinkGraceMs, [] { return StopSignals::Caught(); });
  if (waited == kSessionInterrupted) {
    session.shell().PrintLine("Остановлено оператором");
    session.PressStop();
  }
  if (waited != kSessionDone) {
    host.shell.searchStep.store(0);
    return waited;
  }
  if (search.outcome.load() != ops::SearchOutcome::Complete) return kSessionFailed;
  session.shell().PrintLine("Поиск базы выполнен");
  session.shell().PrintLine(session.MachineCoordinates());
  return kSessionDone;
}

}  // namespace

int HomeVerb(const Args& args) {
  const CommandLine line = ParseCommandLine(args, {"dir", "port", "time-scale"}, {"simulate"});
  if (!line.error.empty()) return Usage(line.error);
  if (!line.positional.empty()) return Usage("unexpected word '" + line.positional[0] + "'");
  SessionOptions options;
  if (std::string error = ReadSessionOptions(line, options); !error.empty()) return Usage(error);
  const StopSignals signals;
  int result = kSessionDone;
  {
    ops::BaseSearch search;
    MachineSession session("home", options);
    result = session.Open(
        [&](ops::MonitorSteps& steps) {
          ops::AttachBaseSearch(steps, session.host(), session.shell(), search);
        },
        SearchSwitches, [] { return StopSignals::Caught(); });
    if (result == kSessionDone) result = RunSearch(session, search);
  }
  return result == kSessionInterrupted ? StopSignals::ExitCode() : result;
}

}  // namespace zelvo::app
