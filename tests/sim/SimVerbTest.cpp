// `zelvo sim` as a user runs it: the device path on the first line, a board behind it, a clean
// end on an interrupt.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/sim/LineClient.h"
#include "tests/support/ExecutedRecord.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace zelvo::sim {
namespace {

using link::FrameType;
using testing::LineClient;

// A Child does not clean up after itself: ExitCode both reaps the process and closes the pipe, so
// it is called once for each child.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child Spawn(std::vector<std::string> words) {
  // The argv pointers lead into the strings of words, so the program path goes in before they are
  // taken, and words must not change until posix_spawn returns.
  words.insert(words.begin(), ZELVO_BINARY);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent has closed its write end, so once the child exits a read returns 0 and FirstLine
  // ends without waiting out its timeout.
  child.out = pipeFds[0];
  return child;
}

// The first line the child prints, waiting at most 5 s.
std::string FirstLine(const Child& child) {
  std::string line;
  char c = 0;
  while (line.size() < 4096) {
    pollfd p{child.out, POLLIN, 0};
    // Reading one byte at a time leaves whatever follows the newline in the pipe. A timeout, an
    // end of file and a newline all end the loop, so an empty result can mean that the child ended
    // without printing.
    if (::poll(&p, 1, 5000) <= 0 || ::read(child.out, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

int ExitCode(const Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  ::close(child.out);
  // A child killed by a signal gives -1, so expecting 0 after SIGINT also proves that the program
  // caught the signal and ended by itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimVerb, ServesABoardOnThePrintedPathUntilInterrupted) {
  Child child =
      Spawn({"sim", "--line-rate", "off", "--axes", "3", "--version", "2.5", "--buffer", "9000"});
  const std::string path = FirstLine(child);
  ASSERT_FALSE(path.empty());
  {
    // The inner block closes the device path before the interrupt is sent.
    LineClient line;
    ASSERT_TRUE(line.Open(path)) << path;
    ASSERT_TRUE(line.Write(testing::BareFrame(FrameType::InfoRequest)));
    const auto info = line.NextFrameOfType(FrameType::Info, 3000);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[link::info::axisCount], 3);
    EXPECT_EQ((*info)[link::info::firmwareMajor], 2);
    EXPECT_EQ((*info)[link::info::firmwareMinor], 5);
    EXPECT_EQ(link::ReadI32(info->data() + link::info::bufferSize), 9000);
  }
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
}

TEST(SimVerb, AStatusWhenAskedBoardAnswersStreamDataWithABareAck) {
  Child child =
      Spawn({"sim", "--line-rate", "off", "--status", "asked", "--faults", "bare-ack-after=100"});
  const std::string path = FirstLine(child);
  ASSERT_FALSE(path.empty());
  {
    LineClient line;
    ASSERT_TRUE(line.Open(path)) << path;
    ASSERT_TRUE(
        line.Write(link::BuildFrame(FrameType::StreamData, 1, std::vector<uint8_t>(5, 0x17))));
    // NextFrame takes whatever comes first, so a Status frame sent unasked would fail the type
    // check below; NextFrameOfType would pass over it and hide the difference.
    const auto answer = line.NextFrame(3000);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[link::frame::type], static_cast<uint8_t>(FrameType::Ack));
  }
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  EXPECT_EQ(ExitCode(child), 0);
}

TEST(SimVerb, RecordsWhatTheBoardExecutes) {
  zelvo::testing::TempDir dir;
  const std::string record = (dir / "executed.txt").string();
  Child child = Spawn({"sim", "--line-rate", "off", "--record", record});
  const std::string path = FirstLine(child);
  ASSERT_FALSE(path.empty());
  {
    LineClient line;
    ASSERT_TRUE(line.Open(path)) << path;
    // Line 4: ten steps of axis 2 in its negative direction, at 1000 ticks a second.
    const std::vector<uint8_t> stream = {0x18, 1, 0x0B, 0xE8, 3, 0,    0, 0x0C, 0xE8, 3,    0, 0,
                                         0x17, 4, 0,    0,    0, 0x14, 2, 0x15, 0,    0x1E, 10};
    ASSERT_TRUE(line.Write(link::BuildFrame(FrameType::StreamData, 1, stream)));
    ASSERT_TRUE(line.Write(testing::CommandFrame({2})));
    ASSERT_TRUE(line.NextFrameOfType(FrameType::Ack, 3000));
    // The Ack alone does not show that the steps have run, so the record is polled up to 300
    // times, 10 ms apart, for about 3 s. The checks read it again after the child has exited, when
    // it no longer changes.
    for (int i = 0; i < 300 && zelvo::testing::ReadExecutedRecord(record).segments.empty(); ++i)
      ::usleep(10000);
  }
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  EXPECT_EQ(ExitCode(child), 0);
  const zelvo::testing::ExecutedRecord executed = zelvo::testing::ReadExecutedRecord(record);
  ASSERT_TRUE(executed.valid) << executed.error;
  ASSERT_EQ(executed.segments.size(), 1u);
  EXPECT_EQ(executed.segments[0].line, 4);
  EXPECT_EQ(executed.position[2], -10);
  // The directory "none" does not exist, so the record cannot be created: no path is printed and
  // the exit code is 1, while bad options give 2.
  Child unwritable = Spawn({"sim", "--record", (dir / "none" / "executed.txt").string()});
  EXPECT_EQ(FirstLine(unwritable), "");
  EXPECT_EQ(ExitCode(unwritable), 1);
}

TEST(SimVerb, RefusesBadOptions) {
  for (const char* bad : {"--axes=0", "--line-rate=maybe", "--switch=1:5:2", "--faults=drop=3",
                          "--version=1", "--status=seldom", "--faults=bare-ack-after=-1"}) {
    SCOPED_TRACE(bad);
    // Name and value go as one word joined by "=", where the tests above pass two words.
    Child child = Spawn({"sim", bad});
    EXPECT_EQ(FirstLine(child), "");
    EXPECT_EQ(ExitCode(child), 2);
  }
}

}  // namespace
}  // namespace zelvo::sim
