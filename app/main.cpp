// `zelvo` without a verb opens the window; with one, runs that verb in the terminal.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/VerbTable.h"
#include "app/Version.h"
#ifdef ZELVO_HAS_GUI
#include "app/cli/CommandLine.h"
#include "app/gui/StartUp.h"
#endif

namespace {

using zelvo::app::Args;

// A verb's words: its help when asked for anywhere among them, else the verb itself.
int RunVerbWords(const zelvo::app::Verb& verb, const Args& words) {
  // Help wins wherever it stands, whatever the other words are, and the verb then does not run.
  if (std::find(words.begin(), words.end(), "--help") != words.end()) {
    std::fputs(zelvo::app::HelpText(*verb.help).c_str(), stdout);
    return 0;
  }
  return verb.run(words);
}

// Without ZELVO_HAS_GUI the words are not looked at: whatever they are, the message and exit code
// 2 follow.
int RunWindowWords(int argc, char** argv, const Args& words) {
#ifdef ZELVO_HAS_GUI
  const zelvo::app::CommandLine command =
      zelvo::app::ParseCommandLine(words, {"dir", "port"}, {"simulate"});
  // A parse error is reported ahead of a stray word; the window accepts no positional words.
  if (!command.error.empty() || !command.positional.empty())
    return zelvo::app::UsageError(zelvo::app::kWindowHelp,
                                  command.error.empty() ? "unexpected word" : command.error);
  return zelvo::app::RunWindow(argc, argv, command);
#else
  std::fprintf(stderr, "zelvo: this build has no window; see 'zelvo help'\n");
  return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  Args words(argv + 1, argv + argc);
  // A first word without a leading dash has to be a verb, so a mistyped one ends with exit code 2
  // instead of opening the window.
  if (!words.empty() && words[0].rfind("-", 0) != 0) {
    const std::string name = words[0];
    words.erase(words.begin());
    if (const zelvo::app::Verb* verb = zelvo::app::FindVerb(name))
      return RunVerbWords(*verb, words);
    std::fprintf(stderr, "zelvo: unknown verb '%s'\n%s", name.c_str(),
                 zelvo::app::OverviewText().c_str());
    return 2;
  }
  // Looks at the first word only; a later --help goes on to the window's words.
  if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
    std::fputs(zelvo::app::OverviewText().c_str(), stdout);
    return 0;
  }
  // Accepted only when it stands alone.
  if (words.size() == 1 && words[0] == "--version") {
    std::printf("%s\n", zelvo::app::VersionText().c_str());
    return 0;
  }
  return RunWindowWords(argc, argv, words);
}
