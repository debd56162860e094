// `zelvo plan FILE`: loads, parses, plans and estimates a program without a board, printing
// the log as the window would show it and then the program list, or everything as JSON.
#include <cstdio>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/cli/MachineFolder.h"
#include "app/cli/PlanOutput.h"
#include "app/cli/Verbs.h"
#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "gcode/Dialect.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/RunTime.h"

namespace zelvo::app {

constexpr OptionHelp kPlanOptions[] = {
    {"FILE", "the G-code program", true},
    {"--dir DIR", "the machine folder with code.cfg and Motor.set (default: the current folder)"},
    {"--json",
     "print one JSON object instead: every record (a line, or a chord of an arc with the line "
     "number it came from) with its state, targets, step counts, lead axis, "
     "feed, entry and exit speeds, braking fields and time, and the total; the log goes to "
     "stderr"},
    {"--add-percent",
     "open a file whose first line is not \"%\" as if a \"%\" line stood in front"},
};

const VerbHelp kPlanHelp{
    "plan", "FILE",
    "Loads, parses, plans and estimates FILE with the board absent (the program starts at 0) "
    "and prints the log as the window shows it, then every row of the program list "
    "tab-separated under its headings.",
    kPlanOptions,
    "0 planned, 2 usage, 3 machine folder unusable, 5 file refused, 6 the planner refused the "
    "program or it holds words that must not run (the reason is in the log)"};

namespace {

enum : int {
  kPlanned = 0,
  kUsage = 2,
  kMachineFolder = 3,  // code.cfg or Motor.set unusable
  kNotLoaded = 5,      // the program file was refused
  kNotPlanned = 6,     // the planner refused the program, or it holds words that must not run
};

struct PlanRun {
  config::Settings settings;
  config::MotorProfiles motors;
  gcode::LineList lines;
  gcode::FeedStats stats;
  base::MessageLog log;
  base::StderrMessageBoxes boxes;
  gcode::DialectCheck check;
  float total = 0;
};

int Usage(const std::string& error) {
  return UsageError(kPlanHelp, error);
}

// The pipeline as opening a file runs it, with its log lines; the board is not there, so
// the program starts at 0. Returns the exit code.
int LoadAndPlan(PlanRun& run, const std::string& file, gcode::LoadOptions options) {
  base::AddLogMessage(run.log, "Загрузка файла -" + file);
  if (!gcode::ReadProgramFile(run.lines, file, {}, run.boxes, nullptr, options)) return kNotLoaded;
  base::AddLogMessage(run.log, "Завершено");
  if (!gcode::PrepareDialect(run.lines, run.settings, gcode::LineSource::Program, run.check,
                             run.log, run.boxes))
    return kNotLoaded;
  base::AddLogMessage(run.log, "Просмотр файла");
  gcode::ParseProgram(run.lines, run.settings, {}, gcode::kParseFromWorkZero, -1, run.stats, {});
  base::AddLogMessage(run.log, "Завершено");
  base::AddLogMessage(run.log, "Расстановка подач");
  const bool planned = gcode::PlanFeeds(run.lines, run.settings, run.motors, -1, run.log, {});
  run.total = gcode::EstimateRunTime(run.lines, run.log, {});
  base::AddLogMessage(run.log, "Завершено");
  return planned && run.check.refusals.empty() ? kPlanned : kNotPlanned;
}

}  // namespace

int PlanVerb(const Args& args) {
  const CommandLine line = ParseCommandLine(args, {"dir"}, {"json", "add-percent"});
  if (!line.error.empty()) return Usage(line.error);
  if (line.positional.size() != 1) return Usage("one program file is needed");
  const bool json = line.Has("json");
  PlanRun run;
  // With --json the standard output carries the object alone; the log goes to stderr.
  std::FILE* logOut = json ? stderr : stdout;
  run.log.SetObserver(
      [logOut](const std::string& text) { std::fprintf(logOut, "%s\n", text.c_str()); });
  const std::string dir = line.GetOr("dir", ".");
  if (!LoadMachineSettings(run.settings, dir, run.boxes) ||
      !LoadMachineMotors(run.motors, dir, run.boxes))
    return kMachineFolder;
  const int code =
      LoadAndPlan(run, line.positional[0], gcode::LoadOptions{line.Has("add-percent")});
  if (code == kNotLoaded) return code;
  if (json)
    WritePlanJson(run.lines, code == kPlanned, run.total, stdout);
  else
    WritePlanTable(run.lines, run.settings, stdout);
  if (!run.check.refusals.empty())
    std::fprintf(stderr, "zelvo plan: the program holds words that must not run\n");
  else if (code == kNotPlanned)
    std::fprintf(stderr, "zelvo plan: the program could not be planned\n");
  return code;
}

}  // namespace zelvo::app
