// `zelvo info`: connects to the board (or a simulated one), sends the connection setup and
// prints what the controller-information window shows. No board: the link's own reason.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/cli/MachineFolder.h"
#include "app/cli/Verbs.h"
#include "base/Clock.h"
#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/Settings.h"
#include "config/SettingsCheck.h"
#include "config/SettingsFile.h"
#include "link/ControllerLink.h"
#include "link/Monitor.h"
#include "sim/InProcess.h"

namespace zelvo::app {

constexpr OptionHelp kInfoOptions[] = {
    {"--dir DIR",
     "the machine folder (default: the current folder; with --simulate, a copy of the "
     "demo machine when the current folder is none)",
     true},
    {"--port DEVICE", "the board's serial device (or ZELVO_PORT)", true},
    {"--simulate", "a simulated board started in this process instead", true},
};

const VerbHelp kInfoHelp{
    "info", "[--dir DIR] (--port DEVICE | --simulate)",
    "Connects to the board, sends the connection setup with the machine's parameters and "
    "prints the lines of the controller-information window: type, firmware version, channels, "
    "lines, buffer size and fill, clock, the axis limits, the executing line, inputs, buffer "
    "state and the position of every channel. Errors the board reports go to stderr as log "
    "lines.",
    kInfoOptions,
    "0 shown, 2 usage, 3 machine folder unusable, 4 no board answered (the link's reason is "
    "printed)"};

namespace {

// Keep these in step with the exits text of kInfoHelp, which tells users the numbers.
enum : int { kShown = 0, kUsage = 2, kMachineFolder = 3, kNoBoard = 4 };

constexpr int64_t kSettleMs = 3000;  // the setup frame leaves the slot well within this

struct InfoOptions {
  std::string dir = ".";
  std::string port;
  bool simulate = false;
};

// An empty text when the options make sense, else the complaint.
std::string ReadOptions(const Args& args, InfoOptions& options) {
  const CommandLine line = ParseCommandLine(args, {"dir", "port"}, {"simulate"});
  if (!line.error.empty()) return line.error;
  if (!line.positional.empty()) return "unexpected word '" + line.positional[0] + "'";
  options.simulate = line.Has("simulate");
  options.port = line.GetOr("port", "");
  // The variable is a fallback for real boards: with --simulate it is not read, so an exported
  // ZELVO_PORT does not trip the exclusion test below. An empty "--port=" counts as not given.
  if (options.port.empty() && !options.simulate)
    if (const char* env = std::getenv("ZELVO_PORT")) options.port = env;
  if (options.simulate && !options.port.empty()) return "--simulate and --port exclude each other";
  if (!options.simulate && options.port.empty()) return "--port DEVICE or --simulate is needed";
  // Left to the end because it may copy the demo machine into the user's data folder; a rejected
  // command line then leaves no files behind.
  options.dir = ChooseMachineFolder(line.Get("dir"), options.simulate);
  return {};
}

// False both when code.cfg cannot be loaded and when ApplySettings refuses its values; InfoVerb
// connects in neither case.
bool LoadSettings(config::Settings& settings, link::ControllerLink& link, const std::string& dir) {
  base::StderrMessageBoxes boxes;
  const std::string path = (std::filesystem::path(dir) / "code.cfg").string();
  if (!config::LoadSettingsFile(settings.list, path, boxes)) return false;
  config::TransferParameters(settings, config::TransferDirection::ToRecords);
  // The connection setup would hand refused values to the board.
  if (config::ApplySettings(settings, &link)) return true;
  boxes.Show("Zelvo", config::RefusalMessage(settings.refusals), base::MessageIcon::Warning);
  return false;
}

// Waits until the sender has taken the setup frame out of the slot.
void WaitForSlot(const link::ControllerLink& link) {
  // Polls every 10 ms and gives up silently after kSettleMs, so Connect prints the information
  // even if the frame is still queued.
  const int64_t end = base::TickMs() + kSettleMs;
  while (link.commandState.load() == link::kSlotQueued && base::TickMs() < end) base::SleepMs(10);
}

int Connect(link::ControllerLink& link) {
  // Only 1 counts as connected; for any other result the link's own log is printed as the reason.
  if (link::NC_Init(link) != 1) {
    std::fprintf(stderr, "zelvo info: no controller: %s\n", link::LinkLog(link).c_str());
    return kNoBoard;
  }
  link::SendConnectionSetup(link);
  WaitForSlot(link);
  for (const std::string& line : link::ControllerInfoLines(link)) std::printf("%s\n", line.c_str());
  // Pushes the lines out before InfoVerb shuts the link down.
  std::fflush(stdout);
  return kShown;
}

}  // namespace

int InfoVerb(const Args& args) {
  InfoOptions options;
  if (const std::string error = ReadOptions(args, options); !error.empty()) {
    return UsageError(kInfoHelp, error);
  }
  // Declared before the link and so destroyed after it: the simulated device has to exist as long
  // as the link may use it. Stays null when a real board is used.
  std::unique_ptr<sim::Board> board;
  if (options.simulate) {
    std::string error;
    board = sim::StartInProcessBoard(sim::DefaultSimulateOptions(), &error);
    if (!board) {
      std::fprintf(stderr, "zelvo info: no simulated board: %s\n", error.c_str());
      return kNoBoard;
    }
    // The port was empty until now, since --simulate excludes --port; from here a simulated board
    // is reached by its device path just as a real one.
    options.port = board->DevicePath();
  }
  config::Settings settings;
  base::MessageLog log;
  // The board's Error frames arrive as log lines; show them as they come.
  log.SetObserver([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  // The link is given pointers to settings and log, so both are declared first and outlive it. The
  // observer is already in place, so lines logged from the start are shown.
  link::ControllerLink link(&settings, &log);
  // Set before LoadSettings hands the link to ApplySettings, so the chosen port is in place by the
  // time code.cfg is applied.
  link.portOverride = options.port;
  link::SetPortName(link, options.port);
  if (!LoadSettings(settings, link, options.dir)) {
    // Adds a line only if code.cfg or Motor.set is missing; for refused values the warning from
    // LoadSettings stands alone.
    ExplainMachineFolder("zelvo info", options.dir, options.simulate);
    return kMachineFolder;
  }
  const int result = Connect(link);
  // Runs after a failed connection too, which is why the exit code is kept in result first.
  link::ProgramExit(link);
  return result;
}

}  // namespace zelvo::app
