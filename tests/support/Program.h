// Runs a command through the shell as a user would and keeps what it printed and its exit code.
#pragma once

#include <string>

namespace zelvo::testing {

struct ProgramRun {
  int code = -1;       // the exit code; -1 when it did not exit by itself
  std::string output;  // standard output, and standard error when the command sends it there
};

ProgramRun RunCommand(const std::string& command);

// `text` in single quotes for the shell.
std::string ShellQuoted(const std::string& text);

}  // namespace zelvo::testing
