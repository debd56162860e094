// `zelvo` without a verb opens the window; with one, runs that verb in the terminal.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli/Verbs.h"
#ifdef ZELVO_HAS_GUI
#include "app/cli/CommandLine.h"
#include "app/gui/StartUp.h"
#endif

namespace zelvo::app {
int RunVerb(const Args& args);
int SimVerb(const Args& args);
int PlanVerb(const Args& args);
int StreamVerb(const Args& args);
int HomeVerb(const Args& args);
int FlashVerb(const Args& args);
int InfoVerb(const Args& args);
#ifdef ZELVO_HAS_GUI
int RunPlotVerb(const Args& args);
#endif
// Verbs register here, one line each.
const Verb kVerbs[] = {
    {"run", RunVerb, "run FILE [--dir DIR] (--port DEVICE | --simulate [--time-scale X]) [--from LINE]"},
    {"plan", PlanVerb, "plan FILE [--dir DIR] [--json]"},
    {"stream", StreamVerb, "stream FILE [--dir DIR] [--from LINE] [-o OUT] | stream --dump STREAMFILE [--dir DIR]"},
#ifdef ZELVO_HAS_GUI
    {"plot", RunPlotVerb, "plot FILE [--dir DIR] [--mode 1|2|3|4] [--colour white|grey|depth] [--no-field] [--size WIDTHxHEIGHT] [--segment LINE] -o OUT.png"},
#endif
    {"info", InfoVerb, "info [--dir DIR] (--port DEVICE | --simulate)"},
    {"home", HomeVerb, "home [--dir DIR] (--port DEVICE | --simulate [--time-scale X])"},
    {"flash", FlashVerb, "flash [IMAGE] [--dir DIR] (--port DEVICE | --simulate)"},
    {"sim", SimVerb, "sim [--axes N] [--buffer BYTES] [--time-scale X] [--line-rate on|off] [--switch A:LOW:HIGH] [--faults LIST] [--seed N] ..."},
    {"help", nullptr, "help                 this list"},
};
}  // namespace zelvo::app

namespace {

int PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: zelvo [--dir DIR] [--port DEVICE | --simulate]   (opens the window)\n");
  for (const auto& verb : zelvo::app::kVerbs) std::fprintf(out, "       zelvo %s\n", verb.usage);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  zelvo::app::Args words(argv + 1, argv + argc);
  if (!words.empty() && words[0].rfind("-", 0) != 0) {
    const std::string name = words[0];
    words.erase(words.begin());
    if (name == "help") return PrintUsage(stdout);
    for (const auto& verb : zelvo::app::kVerbs)
      if (verb.run && name == verb.name) return verb.run(words);
    std::fprintf(stderr, "zelvo: unknown verb '%s'\n", name.c_str());
    return PrintUsage(stderr);
  }
  if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) return PrintUsage(stdout);
#ifdef ZELVO_HAS_GUI
  const zelvo::app::CommandLine command = zelvo::app::ParseCommandLine(words, {"dir", "port"}, {"simulate"});
  if (!command.error.empty() || !command.positional.empty()) {
    std::fprintf(stderr, "zelvo: %s\n", command.error.empty() ? "unexpected word" : command.error.c_str());
    return PrintUsage(stderr);
  }
  return zelvo::app::RunWindow(argc, argv, command);
#else
  std::fprintf(stderr, "zelvo: this build has no window; see 'zelvo help'\n");
  return 2;
#endif
}
