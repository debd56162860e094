// The help of every verb as a user asks for it, and the manual page and the README written
// from the same tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/VerbTable.h"
#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace zelvo::app {
namespace {

using testing::RunCommand;

// Runs the built program through a shell and compares its output with the verb table linked into
// the test, so a verb or option added to the table is checked without a new test. AllVerbs()
// supplies the verbs and Synopsis() the expected usage text, which is then looked for in the help,
// the manual page and the README. The words go into the command unquoted, so redirections written
// in them reach the shell.
std::string Zelvo(const std::string& words) {
  return std::string(ZELVO_BINARY) + " " + words;
}

TEST(Help, EveryVerbAnswersHelpWithItsUsageAndExit0) {
  for (const Verb& verb : AllVerbs()) {
    SCOPED_TRACE(verb.name);
    const auto run = RunCommand(Zelvo(std::string(verb.name) + " --help 2>&1"));
    EXPECT_EQ(run.code, 0) << run.output;
    // With a start position of 0, rfind can match only at the very beginning, so this means
    // "starts with".
    EXPECT_EQ(run.output.rfind("usage: " + Synopsis(*verb.help) + "\n", 0), 0u) << run.output;
    for (const OptionHelp& option : verb.help->options)
      EXPECT_NE(run.output.find(std::string("  ") + option.form), std::string::npos) << option.form;
  }
}

TEST(Help, UnknownOptionsStillEndWithTheUsageAndExit2) {
  for (const Verb& verb : AllVerbs()) {
    SCOPED_TRACE(verb.name);
    // The order of the redirections matters: stderr first takes over the captured output, then
    // stdout is dropped, so the usage must be on stderr.
    const auto run =
        RunCommand(Zelvo(std::string(verb.name) + " --no-such-option 2>&1 >/dev/null"));
    EXPECT_EQ(run.code, 2) << run.output;
    EXPECT_NE(run.output.find("usage: zelvo " + std::string(verb.name)), std::string::npos)
        << run.output;
  }
}

TEST(Help, TheProgramTellsItsVersionAndRevision) {
  const auto run = RunCommand(Zelvo("--version"));
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.output.rfind("zelvo 1.", 0) == 0 &&
              run.output.find(" (revision ") != std::string::npos)
      << run.output;
  // An empty revision would print as "(revision )" and still pass the check above.
  EXPECT_EQ(run.output.find("revision )"), std::string::npos) << run.output;
}

TEST(Help, TheOverviewListsEveryVerb) {
  for (const char* words : {"--help", "help"}) {
    const auto run = RunCommand(Zelvo(words));
    EXPECT_EQ(run.code, 0) << words;
    for (const Verb& verb : AllVerbs())
      EXPECT_NE(run.output.find("  " + Synopsis(*verb.help) + "\n"), std::string::npos);
  }
  EXPECT_EQ(RunCommand(Zelvo("help nonsense 2>/dev/null")).code, 2);
}

// roff sees a hyphen as "\-".
std::string Roff(std::string text) {
  // The step of 2 passes the inserted backslash and the hyphen; a shorter one would find the same
  // hyphen forever. "a-b" matches at 1, becomes "a\-b", and the search goes on at 3.
  for (std::size_t at = 0; (at = text.find('-', at)) != std::string::npos; at += 2)
    text.insert(at, "\\");
  return text;
}

TEST(Help, TheManualPageHoldsEveryVerbAndOption) {
  const auto run = RunCommand(Zelvo("help --man"));
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output.rfind(".TH ZELVO 1", 0), 0u);
  for (const Verb& verb : AllVerbs()) {
    EXPECT_NE(run.output.find(".SS \"" + Roff(Synopsis(*verb.help)) + "\""), std::string::npos)
        << verb.name;
    for (const OptionHelp& option : verb.help->options)
      EXPECT_NE(run.output.find(".B " + Roff(option.form) + "\n"), std::string::npos)
          << option.form;
  }
}

// The README's table of verbs starts each row with the verb's synopsis, so a new option shows
// there too.
TEST(Help, TheReadmeShowsEverySynopsis) {
  const std::string readme = testing::ReadFile(testing::ExamplesDir().parent_path() / "README.md");
  for (const Verb& verb : AllVerbs()) {
    std::string cell;
    // Six characters are "zelvo ", which the README rows omit. A bare '|' would end the table cell
    // in Markdown, hence the backslash.
    for (const char c : Synopsis(*verb.help).substr(6))
      cell += c == '|' ? std::string("\\|") : std::string(1, c);
    EXPECT_NE(readme.find("| `" + cell + "` |"), std::string::npos) << "README row for: " << cell;
  }
}

}  // namespace
}  // namespace zelvo::app
