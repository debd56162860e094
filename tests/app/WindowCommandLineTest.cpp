// `zelvo` without a verb as the program it is: options that make no sense end it with the
// usage text before any window opens.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
  int code = -1;
  std::string output;
};

ProgramRun Zelvo(const std::string& arguments) {
  ProgramRun run;
  const std::string command = std::string(ZELVO_BINARY) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(WindowCommandLine, NonsenseEndsWithTheUsageAndCode2) {
  struct Row {
    const char* arguments;
    const char* says;
  };
  const Row rows[] = {
      {"--bogus", "usage: zelvo [--dir DIR] [--port DEVICE | --simulate]"},
      {"--port /dev/null --simulate", "--port and --simulate exclude each other"},
      {"--dir", "usage:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ProgramRun run = Zelvo(row.arguments);
    EXPECT_EQ(run.code, 2) << run.output;
    EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
  }
}

}  // namespace
