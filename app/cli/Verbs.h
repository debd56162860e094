// The command-line verbs of `zelvo`. Each prints what the window would show (log lines,
// list cells, progress) and returns the process exit code: 0 on success.
#pragma once

#include <string>
#include <vector>

namespace zelvo::app {

using Args = std::vector<std::string>;  // the words after the verb

struct Verb {
  const char* name;
  int (*run)(const Args& args);
  const char* usage;
};

}  // namespace zelvo::app
