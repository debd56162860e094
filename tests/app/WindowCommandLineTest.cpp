// `zelvo` without a verb as the program it is: options that make no sense end it with the
// usage text before any window opens, and the stop signals close the window it opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"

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

// Ctrl-C, SIGTERM and SIGHUP (the terminal it was started from closed) end the window as its
// close box does: a clean exit, not death by the signal with the board left running.
TEST(WindowCommandLine, AStopSignalClosesTheWindowCleanly) {
  using namespace std::chrono_literals;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const zelvo::testing::TempDir dir;
    for (const auto& entry :
         std::filesystem::directory_iterator(zelvo::testing::ExamplesDir() / "machine"))
      std::filesystem::copy(entry.path(), dir / entry.path().filename().string());
    const auto settings = dir / "code.cfg";
    const auto written = std::filesystem::last_write_time(settings);
    const pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      execl(ZELVO_BINARY, ZELVO_BINARY, "--dir", dir.path().c_str(), "--simulate",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // The start-up save is the last step before the window's event loop.
    for (int i = 0; i < 500 && std::filesystem::last_write_time(settings) == written; ++i)
      std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(300ms);
    kill(pid, signal);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 500 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++i)
      std::this_thread::sleep_for(20ms);
    if (ended != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the window did not close";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
