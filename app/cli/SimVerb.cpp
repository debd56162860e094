// `zelvo sim`: a simulated board on a fresh pseudo-terminal. The first line printed is the
// device path to give the host (`--port`); the board serves it until interrupted.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "app/cli/CommandLine.h"
#include "app/cli/Verbs.h"
#include "base/Numbers.h"
#include "sim/Board.h"

namespace zelvo::app {

// Fills sim::BoardOptions from the command line, starts a sim::Board with them and then only waits
// for signals. The readers below each return an empty text on success or a complaint, and the
// first complaint ends the verb as a usage error before a board exists. While the board runs, the
// signal handlers and the waiting loop in SimVerb share two atomic flags: the handlers set them,
// and the loop does the printing and the shutdown.
constexpr OptionHelp kSimOptions[] = {
    {"--axes N", "channels of the board, 1 to 8"},
    {"--buffer BYTES", "the size of its command buffer"},
    {"--clock HZ", "its clock, the ticks per second of the stream"},
    {"--type T", "the controller type it reports"},
    {"--version M.N", "the firmware version it reports"},
    {"--time-scale X", "its time runs X times faster"},
    {"--line-rate on|off", "bytes take the time of 115200 baud on the line, or none"},
    {"--switch AXIS:LOW:HIGH",
     "limit switches of an axis at these step positions; repeated, or a "
     "comma list"},
    {"--status own|asked",
     "own: it reports its state on its own; asked: only in answer to a status request, and it "
     "answers stream data with bare Acks"},
    {"--faults LIST",
     "a comma list of drop=P, corrupt=P, delay=MS, reject=P, silent-after=N, "
     "reset-after=N, unplug-after=N (back after unplug-for=MS, default 1000, on the "
     "same path), bare-ack-after=N (stream data answered with bare Acks after N frames)"},
    {"--seed N", "the seed of the faults' dice"},
    {"--record FILE",
     "appends what the board executes to FILE: a line for every command, every Move and "
     "Interp with the ticks it executed, positions set, stops and restarts"},
};

const VerbHelp kSimHelp{
    "sim", "",
    "A simulated board on a pseudo-terminal: prints the device path for --port on its first "
    "line and serves until interrupted; SIGUSR1 prints the axes' positions in steps "
    "(positions: X Y ...), and so does the end.",
    kSimOptions,
    "0 ended by a signal, 1 no pseudo-terminal or the record file cannot be written, 2 usage"};

namespace {

// Handlers may interrupt the program at any point, even inside printf, so they do no more than
// store a flag here.
std::atomic<bool> stopSim{false};
std::atomic<bool> tellPositions{false};
extern "C" void OnSimSignal(int) {
  stopSim.store(true);
}
// Requests are not counted: several signals within one 20 ms round of the loop give one line of
// positions.
extern "C" void OnPositionsSignal(int) {
  tellPositions.store(true);
}

// "positions: X Y Z A", the board's steps per axis, for whoever drives it through a window.
void PrintPositions(const sim::Board& board, int axes) {
  // One view serves the whole line, so the axes are not read by separate calls.
  const sim::BoardView view = board.View();
  std::string where = "positions:";
  // Bounded by the axis count asked for as well as by the view: with --axes 3 at most three
  // numbers are printed.
  for (int k = 0; k < axes && k < int(view.positions.size()); ++k)
    where += " " + std::to_string(view.positions[k]);
  std::printf("%s\n", where.c_str());
  // Output to a pipe is block-buffered, so without the flush a program waiting for this line would
  // not see it yet.
  std::fflush(stdout);
}

int SimUsage(const std::string& error) {
  return UsageError(kSimHelp, error);
}

// A whole number within [low, high]; false when the text is anything else.
bool ReadInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  bool ok = false;
  const int32_t v = base::ParseLeadingInt(text, &ok);
  // Formatting the number back and comparing it with the text refuses whatever the parser would
  // skip or ignore: "12abc" reads as 12 at best, and "12" differs from it. On false, value is left
  // untouched.
  if (!ok || base::FormatFixed(v, 0) != text || v < low || v > high) return false;
  value = v;
  return true;
}

// Every --switch value (the option may be repeated, each value may be a comma list).
std::string ReadSwitches(const Args& args, std::vector<sim::LimitSwitch>& switches) {
  // Walks the raw arguments in order, so each repetition counts, in both the "--switch VALUE" and
  // the "--switch=VALUE" form.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--switch" && i + 1 < args.size())
      value = args[++i];
    else if (args[i].rfind("--switch=", 0) == 0)
      value = args[i].substr(9);
    else
      continue;
    std::size_t at = 0;
    // The <= lets an empty value or the end after a trailing comma reach ParseSwitch as an empty
    // piece. In a value of 11 characters with its comma at 5, the pieces are 0 to 5 and 6 to 11;
    // then at becomes 12 and the loop ends.
    while (at <= value.size()) {
      const std::size_t comma = std::min(value.find(',', at), value.size());
      sim::LimitSwitch limit;
      std::string error;
      if (!sim::ParseSwitch(std::string_view(value).substr(at, comma - at), limit, &error))
        return error;
      switches.push_back(limit);
      at = comma + 1;
    }
  }
  return {};
}

// The numeric options; an empty text when they all make sense.
std::string ReadNumbers(const CommandLine& line, sim::BoardOptions& options) {
  // One row per option: its name, its inclusive range and where the value goes. The ranges also
  // keep the narrowing casts lossless, such as 255 for the uint8_t type, so a wider range needs a
  // look at its cast.
  struct Field {
    const char* name;
    int64_t low, high;
    std::function<void(int64_t)> set;
  };
  const Field fields[] = {
      {"axes", 1, 8, [&](int64_t v) { options.axes = static_cast<int>(v); }},
      {"buffer", 1, 1 << 24, [&](int64_t v) { options.bufferSize = static_cast<int32_t>(v); }},
      {"clock", 1, INT32_MAX, [&](int64_t v) { options.clockHz = static_cast<int32_t>(v); }},
      {"type", 1, 255, [&](int64_t v) { options.type = static_cast<uint8_t>(v); }},
      {"seed", 0, INT32_MAX, [&](int64_t v) { options.seed = static_cast<uint32_t>(v); }},
  };
  for (const Field& field : fields) {
    const auto text = line.Get(field.name);
    // An option that was not given keeps the default of BoardOptions.
    if (!text) continue;
    int64_t value = 0;
    if (!ReadInt(*text, field.low, field.high, value))
      return "--" + std::string(field.name) + " needs a whole number from " +
             std::to_string(field.low) + " to " + std::to_string(field.high);
    field.set(value);
  }
  return {};
}

// Checks run in a fixed order and stop at the first complaint. Options may be partly filled by
// then, so the caller must not use them after a non-empty result.
std::string ReadSimOptions(const Args& args, sim::BoardOptions& options) {
  const CommandLine line =
      ParseCommandLine(args,
                       {"axes", "buffer", "clock", "type", "version", "time-scale", "line-rate",
                        "switch", "status", "faults", "seed", "record"},
                       {"help"});
  if (!line.error.empty()) return line.error;
  if (!line.positional.empty()) return "unexpected word '" + line.positional[0] + "'";
  if (std::string error = ReadNumbers(line, options); !error.empty()) return error;
  if (auto version = line.Get("version");
      version && !sim::ParseVersion(*version, options.versionMajor, options.versionMinor))
    return "--version needs MAJOR.MINOR, each 0 to 255";
  if (auto scale = line.Get("time-scale")) {
    bool ok = false;
    options.timeScale = base::ParseLeadingDouble(*scale, &ok);
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    if (!ok || !(options.timeScale > 0)) return "--time-scale needs a number above 0";
  }
  if (auto rate = line.Get("line-rate")) {
    if (*rate != "on" && *rate != "off") return "--line-rate is on or off";
    options.lineRate = *rate == "on";
  }
  if (auto status = line.Get("status")) {
    if (*status != "own" && *status != "asked") return "--status is own or asked";
    options.statusWhenAsked = *status == "asked";
  }
  if (auto record = line.Get("record")) {
    if (record->empty()) return "--record needs a file";
    options.recordPath = *record;
  }
  if (auto faults = line.Get("faults")) {
    std::string error;
    if (!sim::ParseFaults(*faults, options.faults, &error)) return error;
  }
  // "switch" is listed for ParseCommandLine above so that it is a known option with a value, but
  // its values are collected here from the arguments themselves.
  return ReadSwitches(args, options.switches);
}

}  // namespace

int SimVerb(const Args& args) {
  sim::BoardOptions options;
  options.recordStream = false;  // it serves for as long as it is left running
  if (std::string error = ReadSimOptions(args, options); !error.empty()) return SimUsage(error);
  if (!options.recordPath.empty()) {
    // Tries the record file before the board starts, so an unwritable path ends with a clear
    // message and code 1. Append mode creates a missing file and keeps the contents of an existing
    // one.
    std::FILE* record = std::fopen(options.recordPath.c_str(), "ab");
    if (!record) {
      std::fprintf(stderr, "zelvo sim: cannot write %s\n", options.recordPath.c_str());
      return 1;
    }
    std::fclose(record);
  }
  sim::Board board(options);
  std::string error;
  if (!board.Start(&error)) {
    std::fprintf(stderr, "zelvo sim: no pseudo-terminal: %s\n", error.c_str());
    return 1;
  }
  // The path is flushed at once because whoever started this process may be reading it from a pipe
  // before connecting.
  std::printf("%s\n", board.DevicePath().c_str());
  std::fflush(stdout);
  // Cleared before the handlers are installed; clearing it afterwards could wipe out a stop that
  // had just arrived.
  stopSim.store(false);
  auto previousInt = std::signal(SIGINT, OnSimSignal);
  auto previousTerm = std::signal(SIGTERM, OnSimSignal);
  auto previousUsr1 = std::signal(SIGUSR1, OnPositionsSignal);
  while (!stopSim.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // exchange reads and clears the flag in one step, so a request that arrives during printing
    // stays set for the next round.
    if (tellPositions.exchange(false)) PrintPositions(board, options.axes);
  }
  // With the earlier handlers back in place, a further signal during the shutdown is treated as it
  // was before the verb ran.
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  std::signal(SIGUSR1, previousUsr1);
  PrintPositions(board, options.axes);  // where the axes were left
  board.Stop();
  return 0;
}

}  // namespace zelvo::app
