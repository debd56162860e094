// `zelvo stream FILE`: loads, parses, plans and encodes a program as a job start would, and
// writes the motion command stream to a file. `zelvo stream --dump STREAMFILE` reads such a
// file back: one line per command, then the totals, and the offset of anything it cannot read.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/cli/MachineFolder.h"
#include "app/cli/StreamOutput.h"
#include "app/cli/Verbs.h"
#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "gcode/ByteQueue.h"
#include "gcode/Dialect.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/StreamReader.h"

namespace zelvo::app {

constexpr OptionHelp kStreamOptions[] = {
    {"FILE", "the G-code program to encode", true},
    {"--from LINE", "encode from program line LINE (the approach move is not part of it)", true},
    {"-o OUT", "the stream file to write (default: FILE with the extension .stream)", true},
    {"--dump STREAMFILE",
     "read a stream file back instead: one line per command (offset, name, "
     "operands; for Move and Interp the bit-data length and the steps "
     "per axis), then the byte count, the commands by kind and the steps "
     "per axis",
     true},
    {"--dir DIR",
     "the machine folder (default: the current folder); with --dump, the axes carry their "
     "letters and the steps follow invertDirection"},
    {"--add-percent",
     "open a file whose first line is not \"%\" as if a \"%\" line stood in front"},
};

const VerbHelp kStreamHelp{
    "stream", "(FILE [--from LINE] [-o OUT] | --dump STREAMFILE)",
    "Loads, parses, plans and encodes FILE as a job start does and writes the motion command "
    "stream to OUT; or reads a stream file back.",
    kStreamOptions,
    "0 done, 2 usage, 3 machine folder unusable, 5 file refused, 6 not planned or words that "
    "must not run, 7 file not written or read, 8 an unknown opcode or a command cut off (its "
    "offset is printed)"};

namespace {

enum : int {
  kDone = 0,
  kUsage = 2,
  kMachineFolder = 3,  // code.cfg or Motor.set unusable
  kNotLoaded = 5,      // the program file was refused
  kNotPlanned = 6,     // the planner refused the program, or it holds words that must not run
  kFileError = 7,      // the stream file could not be written or read
  kBadStream = 8,      // the stream holds an unknown opcode or ends inside a command
};

int Usage(const std::string& error) {
  return UsageError(kStreamHelp, error);
}

struct Machine {
  config::Settings settings;
  config::MotorProfiles motors;
  base::StderrMessageBoxes boxes;
};

// "Интерполяция - 42.00%" redrawn in place on a terminal; nothing when stderr is a file.
base::ProgressCallback TerminalProgress() {
  if (isatty(fileno(stderr)) != 1) return [](int32_t, std::string_view) {};
  return [](int32_t, std::string_view text) {
    std::fprintf(stderr, "\r%.*s\x1b[K", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
  };
}

void EndProgress() {
  if (isatty(fileno(stderr)) == 1) std::fprintf(stderr, "\r\x1b[K");
}

// Loads, parses, plans and encodes FILE from the beginning or from `fromLine`.
int EncodeFile(const CommandLine& line) {
  const std::string file = line.positional[0];
  int32_t fromLine = -1;
  if (!ReadLineNumber(line, "from", fromLine)) return Usage("--from needs a line number");
  std::string outPath = line.GetOr("out", "");
  if (outPath.empty()) outPath = std::filesystem::path(file).replace_extension(".stream").string();

  base::MessageLog log;
  log.SetObserver([](const std::string& text) { std::printf("%s\n", text.c_str()); });
  Machine machine;
  const std::string dir = line.GetOr("dir", ".");
  if (!LoadMachineSettings(machine.settings, dir, machine.boxes) ||
      !LoadMachineMotors(machine.motors, dir, machine.boxes))
    return kMachineFolder;

  gcode::LineList lines;
  base::AddLogMessage(log, "Загрузка файла -" + file);
  const gcode::LoadOptions options{line.Has("add-percent")};
  if (!gcode::ReadProgramFile(lines, file, {}, machine.boxes, nullptr, options)) return kNotLoaded;
  gcode::DialectCheck check;
  if (!gcode::PrepareDialect(lines, machine.settings, gcode::LineSource::Program, check, log,
                             machine.boxes))
    return kNotLoaded;
  if (!check.refusals.empty()) {
    std::fprintf(stderr, "zelvo stream: the program holds words that must not run\n");
    return kNotPlanned;
  }
  gcode::FeedStats stats;
  gcode::ParseProgram(lines, machine.settings, {}, gcode::kParseFromWorkZero, -1, stats, {});
  if (!gcode::PlanFeeds(lines, machine.settings, machine.motors, -1, log, {})) {
    std::fprintf(stderr, "zelvo stream: the program could not be planned\n");
    return kNotPlanned;
  }
  gcode::ByteQueue queue;
  gcode::EncodeProgram(lines, queue, fromLine, machine.settings, &log, TerminalProgress());
  EndProgress();
  if (!WriteStreamFile(outPath, queue)) {
    std::fprintf(stderr, "zelvo stream: cannot write %s\n", outPath.c_str());
    return kFileError;
  }
  std::printf("%s\n", outPath.c_str());
  return kDone;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Prints every command of a stream file, then the totals; an unreadable command ends the dump
// with its offset.
int DumpFile(const CommandLine& line) {
  Machine machine;
  const bool withMachine = line.Get("dir").has_value();
  if (withMachine && !LoadMachineSettings(machine.settings, *line.Get("dir"), machine.boxes))
    return kMachineFolder;
  const std::string path = *line.Get("dump");
  std::vector<uint8_t> stream;
  if (!ReadBytes(path, stream)) {
    std::fprintf(stderr, "zelvo stream: cannot read %s\n", path.c_str());
    return kFileError;
  }
  gcode::StreamSummary summary;
  const bool ok =
      WriteStreamDump(stream, withMachine ? &machine.settings : nullptr, stdout, summary);
  if (!ok) {
    std::fflush(stdout);
    const uint64_t at = summary.errorOffset;
    if (summary.status == gcode::ReadStatus::UnknownOpcode)
      std::fprintf(stderr, "zelvo stream: unknown opcode 0x%02X at offset %llu\n", stream[at],
                   static_cast<unsigned long long>(at));
    else
      std::fprintf(stderr, "zelvo stream: the stream ends inside the command at offset %llu\n",
                   static_cast<unsigned long long>(at));
    return kBadStream;
  }
  return kDone;
}

}  // namespace

int StreamVerb(const Args& args) {
  Args words;
  for (std::size_t i = 0; i < args.size(); ++i)
    words.push_back(args[i] == "-o" ? std::string("--out") : args[i]);
  const CommandLine line =
      ParseCommandLine(words, {"dir", "from", "out", "dump"}, {"help", "add-percent"});
  if (!line.error.empty()) return Usage(line.error);
  if (line.Get("dump")) {
    if (!line.positional.empty() || line.Get("from") || line.Get("out"))
      return Usage("--dump takes one stream file alone");
    return DumpFile(line);
  }
  if (line.positional.size() != 1) return Usage("one program file is needed");
  return EncodeFile(line);
}

}  // namespace zelvo::app
