// What each verb takes and does, as one table per verb beside the verb's own option reading.
// The usage line of an error, `--help`, `zelvo help` and the manual page are all written from
// these tables, so that an option is described once and adding one is one more row.
#pragma once

#include <span>
#include <string>

namespace zelvo::app {

struct OptionHelp {
  const char* form;     // "--dir DIR"
  const char* text;     // what it does
  bool inArgs = false;  // already spelled out in VerbHelp::args (required, or one of a choice)
};

struct VerbHelp {
  const char* name;  // "plan"; "" for the window
  const char* args;  // what comes before the optional options: "FILE (--port DEVICE | --simulate)"
  const char* summary;  // what the verb does
  std::span<const OptionHelp> options;
  const char* exits;  // "0 planned, 2 usage, ..."
};

// "zelvo plan FILE [--dir DIR] [--json]": the name, the args, then every other option in brackets.
std::string Synopsis(const VerbHelp& help);

// The answer to `--help`: the synopsis, the summary, one line or more per option, the exit codes.
std::string HelpText(const VerbHelp& help);

// "zelvo plan: ERROR" and the usage line on stderr; returns 2, the exit code of a usage error.
int UsageError(const VerbHelp& help, const std::string& error);

// The manual page in roff: the window first, then every verb.
std::string ManPage(const VerbHelp& window, std::span<const VerbHelp* const> verbs,
                    const std::string& version);

// `text` broken into lines of at most `width` characters (counted as UTF-8 code points), each
// after `indent` spaces.
std::string Wrap(const std::string& text, std::size_t width, std::size_t indent);

}  // namespace zelvo::app
