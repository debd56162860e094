// Every verb of `zelvo` with its help table, the window's own table, and the `help` verb that
// shows them: the list, one verb's help, or the manual page.
#pragma once

#include <span>
#include <string>

#include "app/cli/Verbs.h"

namespace zelvo::app {

extern const VerbHelp kWindowHelp;

// The verbs in the order `zelvo help` lists them.
std::span<const Verb> AllVerbs();
const Verb* FindVerb(const std::string& name);

// The answer to `zelvo --help`: the window's help and the synopsis of every verb.
std::string OverviewText();

// `zelvo help [VERB | --man]`.
int HelpVerb(const Args& args);

}  // namespace zelvo::app
