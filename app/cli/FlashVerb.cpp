// `zelvo flash`: the firmware update from the terminal. Connects to the board (or a simulated
// one), runs the update as the menu item does with IMAGE (default "B1.abn" in the machine
// folder), prints its log, and ends with the version the board reports afterwards.
#include <cstdio>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/cli/MachineSession.h"
#include "app/cli/Verbs.h"
#include "base/Clock.h"
#include "link/ControllerLink.h"
#include "ops/FirmwareUpdate.h"

namespace zelvo::app {

constexpr OptionHelp kFlashOptions[] = {
    {"IMAGE", "the firmware image (default: B1.abn in the machine folder)", true},
    {"--dir DIR",
     "the machine folder (default: the current folder; with --simulate, a copy of the "
     "demo machine when the current folder is none)",
     true},
    {"--port DEVICE", "the board's serial device (or ZELVO_PORT)", true},
    {"--simulate", "a simulated board started in this process instead", true},
};

const VerbHelp kFlashHelp{
    "flash", "[IMAGE] [--dir DIR] (--port DEVICE | --simulate)",
    "Connects to the board and runs the firmware update as the menu item \"Обновить "
    "прошивку\" does with IMAGE: the bootloader, the image as stream data, the "
    "restart, the parameters and positions given back; prints the log and the version the "
    "board reports afterwards. A signal ends the update at its next safe point (at once while "
    "the board runs its firmware, at the update's end once it was sent to its bootloader); a "
    "second signal ends it at once and says the board may need the update again.",
    kFlashOptions,
    "0 updated, 2 usage, 3 machine folder unusable, 4 no board answered, 5 refused or failed, "
    "or the board stayed in its bootloader (the log says why), 7 link lost, 128 + the signal's "
    "number after a signal"};

namespace {

// The board restarts twice; the link's own reconnection brings the update back after a gap.
constexpr int64_t kLinkGraceMs = 15000;
constexpr int64_t kInfoWaitMs = 3000;

int Usage(const std::string& error) {
  return UsageError(kFlashHelp, error);
}

// Asks the board who it is now; false when no Info frame came back.
bool FreshInfo(ops::Host& host, link::InfoFrame& info) {
  const int32_t before = host.link.infoCount.load();
  link::QueueBareFrame(host.link, link::FrameType::InfoRequest, false);
  const int64_t end = base::TickMs() + kInfoWaitMs;
  while (host.link.infoCount.load() == before) {
    if (base::TickMs() >= end) return false;
    base::SleepMs(20);
  }
  info = link::ReadInfo(host.link);
  return true;
}

// The update's own steps do not look at the board's answer after the restart: a refused
// image leaves it in its bootloader, and that must not pass for a success.
int CheckNewFirmware(MachineSession& session) {
  link::InfoFrame info;
  if (!FreshInfo(session.host(), info)) {
    session.shell().PrintLine("Контроллер не отвечает после обновления");
    return kSessionFailed;
  }
  if (info.controllerType == 0) {
    session.shell().PrintLine("Контроллер остался в режиме обновления");
    return kSessionFailed;
  }
  session.shell().PrintLine("Версия ПО контроллера: " + std::to_string(info.firmwareMajor) + "." +
                            std::to_string(info.firmwareMinor));
  return kSessionDone;
}

// A stop signal ends the update at its next safe point: at once while the board still runs
// its firmware, else at its end. A second one abandons it wherever it is.
void PassOnStopSignals(TerminalShell& shell, ops::FirmwareUpdate& update, bool& told) {
  if (StopSignals::Count() > 1) update.abandonAsked.store(true);
  if (!StopSignals::Caught() || told) return;
  told = true;
  update.stopAsked.store(true);
  shell.PrintLine(
      "Обновление прошивки остановится в безопасной точке; повторный сигнал прервёт его сразу.");
}

int RunUpdate(MachineSession& session, ops::FirmwareUpdate& update) {
  ops::Host& host = session.host();
  if (!ops::StartFirmwareUpdate(host, update)) return kSessionFailed;
  bool told = false;
  const int waited = session.WaitFor(
      [&] {
        PassOnStopSignals(session.shell(), update, told);
        return host.shell.updateStep.load() == 0;
      },
      kLinkGraceMs);
  const ops::UpdateOutcome outcome = update.outcome.load();
  if (outcome != ops::UpdateOutcome::Complete && outcome != ops::UpdateOutcome::Stopped &&
      update.bootloaderAsked.load())
    session.shell().PrintLine(ops::kMayNeedUpdate);
  if (waited != kSessionDone) {
    host.shell.updateStep.store(0);
    return waited;
  }
  if (outcome != ops::UpdateOutcome::Complete) return kSessionFailed;
  return CheckNewFirmware(session);
}

}  // namespace

int FlashVerb(const Args& args) {
  const CommandLine line = ParseCommandLine(args, {"dir", "port"}, {"simulate"});
  if (!line.error.empty()) return Usage(line.error);
  if (line.positional.size() > 1) return Usage("at most one image file");
  SessionOptions options;
  if (std::string error = ReadSessionOptions(line, options); !error.empty()) return Usage(error);
  ops::FirmwareUpdate update;
  if (!line.positional.empty()) update.imagePath = line.positional[0];
  const StopSignals signals;
  MachineSession session("flash", options);
  int result = session.Open(
      [&](ops::MonitorSteps& steps) {
        ops::AttachFirmwareUpdate(steps, session.host(), session.shell(), update);
      },
      {}, [] { return StopSignals::Caught(); });
  if (result == kSessionDone) result = RunUpdate(session, update);
  return StopSignals::Caught() ? StopSignals::ExitCode() : result;
}

}  // namespace zelvo::app
