/*
 * Keeps one static table that ties each verb's name to its function and help table, and answers
 * help requests from it. Lookup by name, the verb list, the overview text and the manual page all
 * walk that table, so a new row reaches them without further work. HelpVerb picks the answer from
 * its words: none gives the overview, --man the manual page, a verb's name that verb's help, and
 * the rest ends in UsageError. The layout itself is left to HelpText, Synopsis and ManPage.
 */
#include "app/VerbTable.h"

#include <cstdio>
#include <vector>

#include "app/Version.h"

namespace zelvo::app {

constexpr OptionHelp kWindowOptions[] = {
    {"--dir DIR",
     "the machine folder: code.cfg, Motor.set, B1.abn, the button pictures and help pages "
     "(default: the current folder)",
     true},
    {"--port DEVICE",
     "the board's serial device (or ZELVO_PORT); wins over the port chosen in the menu "
     "\"Порт\" and over COM n of code.cfg",
     true},
    {"--simulate",
     "start a simulated board in this process and connect to it; without --dir, when the "
     "current folder is not a machine folder, a copy of the demo machine in the user's data "
     "folder is used",
     true},
    {"--version", "print the version and the source revision", true},
    {"--help", "this text; with a verb, that verb's help", true},
};

// The extern declaration in the header matters: a const at namespace scope would otherwise be
// private to this source file. The empty name keeps a verb out of the synopsis, and the empty
// exits drops the exit-code line.
const VerbHelp kWindowHelp{
    "", "[--dir DIR] [--port DEVICE | --simulate]",
    "Without a verb, opens the window of the machine in the machine folder and connects to "
    "its board: on --port (or ZELVO_PORT) when given, else on the device chosen in the menu "
    "\"Порт\", else on COM n of code.cfg (/dev/ttyUSB(n-1)). Ctrl-C or SIGTERM closes it "
    "as its close box does.",
    kWindowOptions, ""};

constexpr OptionHelp kHelpOptions[] = {
    {"VERB", "show the help of that verb", true},
    {"--man", "print the manual page (roff)", true},
};

const VerbHelp kHelpHelp{"help", "[VERB | --man]", "Shows the verbs and what they take.",
                         kHelpOptions, "0 shown, 2 no such verb"};

namespace {

// Row order is the order of both the overview and the manual page. Without ZELVO_HAS_GUI there is
// no plot row, and FindVerb("plot") gives null.
const Verb kVerbs[] = {
    {"run", RunVerb, &kRunHelp},          {"plan", PlanVerb, &kPlanHelp},
    {"stream", StreamVerb, &kStreamHelp},
#ifdef ZELVO_HAS_GUI
    {"plot", RunPlotVerb, &kPlotHelp},
#endif
    {"info", InfoVerb, &kInfoHelp},       {"home", HomeVerb, &kHomeHelp},
    {"flash", FlashVerb, &kFlashHelp},    {"sim", SimVerb, &kSimHelp},
    {"ports", PortsVerb, &kPortsHelp},    {"help", HelpVerb, &kHelpHelp},
};

std::string ManPageText() {
  std::vector<const VerbHelp*> helps;
  for (const Verb& verb : kVerbs) helps.push_back(verb.help);
  return ManPage(kWindowHelp, helps, VersionText());
}

}  // namespace

std::span<const Verb> AllVerbs() {
  return kVerbs;
}

// Matches the whole name, case included. The result points into the static table, so it stays
// valid and is not the caller's to free.
const Verb* FindVerb(const std::string& name) {
  for (const Verb& verb : kVerbs)
    if (name == verb.name) return &verb;
  return nullptr;
}

std::string OverviewText() {
  std::string text = HelpText(kWindowHelp) + "\nVerbs:\n";
  for (const Verb& verb : kVerbs) text += "  " + Synopsis(*verb.help) + "\n";
  return text + "\n'zelvo VERB --help' tells more of each.\n";
}

int HelpVerb(const Args& args) {
  if (args.empty()) {
    std::fputs(OverviewText().c_str(), stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--man") {
    std::fputs(ManPageText().c_str(), stdout);
    return 0;
  }
  const Verb* verb = args.size() == 1 ? FindVerb(args[0]) : nullptr;
  // args[0] exists here, since an empty list has returned above.
  if (!verb) return UsageError(kHelpHelp, "no verb '" + args[0] + "'");
  std::fputs(HelpText(*verb->help).c_str(), stdout);
  return 0;
}

}  // namespace zelvo::app
