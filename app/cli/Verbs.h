// The command-line verbs of `zelvo`. Each prints what the window would show (log lines,
// list cells, progress) and returns the process exit code: 0 on success. Each has its help
// table beside its option reading.
#pragma once

#include <string>
#include <vector>

#include "app/cli/Help.h"

namespace zelvo::app {

using Args = std::vector<std::string>;  // the words after the verb

struct Verb {
  const char* name;
  int (*run)(const Args& args);
  const VerbHelp* help;
};

extern const VerbHelp kRunHelp, kPlanHelp, kStreamHelp, kInfoHelp, kHomeHelp, kFlashHelp, kSimHelp,
    kPortsHelp;

int RunVerb(const Args& args);
int SimVerb(const Args& args);
int PlanVerb(const Args& args);
int StreamVerb(const Args& args);
int HomeVerb(const Args& args);
int FlashVerb(const Args& args);
int InfoVerb(const Args& args);
int PortsVerb(const Args& args);
// In the window's library, which builds without Qt leave out.
extern const VerbHelp kPlotHelp;
int RunPlotVerb(const Args& args);

}  // namespace zelvo::app
