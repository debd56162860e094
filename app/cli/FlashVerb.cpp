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
    "board reports afterwards.",
    kFlashOptions,
    "0 updated, 2 usage, 3 machine folder unusable, 4 no board answered, 5 refused or failed, "
    "or the board stayed in its bootloader (the log says why), 7 link lost"};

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

int RunUpdate(MachineSession& session, ops::FirmwareUpdate& update) {
  ops::Host& host = session.host();
  if (!ops::StartFirmwareUpdate(host, update)) return kSessionFailed;
  const int waited = session.WaitFor([&] { return host.shell.updateStep.load() == 0; }, kLinkGraceMs);
  if (waited != kSessionDone) {
    host.shell.updateStep.store(0);
    return waited;
  }
  if (update.outcome.load() != ops::UpdateOutcome::Complete) return kSessionFailed;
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
  MachineSession session("flash", options);
  int result = session.Open([&](ops::MonitorSteps& steps) {
    ops::AttachFirmwareUpdate(steps, session.host(), session.shell(), update);
  });
  if (result == kSessionDone) result = RunUpdate(session, update);
  return result;
}

}  // namespace zelvo::app
