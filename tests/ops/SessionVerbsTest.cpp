// `zelvo home` and `zelvo flash` as the operator runs them: the program started as a child
// process against the simulated board it starts itself, its output and exit code checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/Cp1251.h"
#include "ops/FirmwareUpdate.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::ExamplesDir;
using testing::TempDir;

struct Outcome {
  int code = -1;  // -1: did not end within the limit and was killed
  std::string output;
};

// Runs `zelvo ARGS...` with its standard output and error going to a file of `dir`; once
// `interruptWhen` (when given) holds, the program gets `signals` (one SIGINT, as from Ctrl-C,
// unless told otherwise), 50 ms apart.
Outcome RunZelvo(const TempDir& dir, std::vector<std::string> args, int64_t ms = 60000,
                 const std::function<bool()>& interruptWhen = {},
                 std::vector<int> signals = {SIGINT}) {
  args.insert(args.begin(), ZELVO_BINARY);
  const std::string outPath = (dir / "output.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  const int64_t end = base::TickMs() + ms;
  bool interrupted = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (interruptWhen && !interrupted && interruptWhen()) {
      for (std::size_t i = 0; i < signals.size(); ++i) {
        if (i > 0) base::SleepMs(50);
        kill(pid, signals[i]);
      }
      interrupted = true;
    }
    if (base::TickMs() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.output = testing::ReadFile(outPath);
      return outcome;
    }
    base::SleepMs(20);
  }
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.output = testing::ReadFile(outPath);
  return outcome;
}

bool Has(const std::string& output, const std::string& text) {
  return output.find(text) != std::string::npos;
}

// A copy of the reference machine's code.cfg with the value of the first entry of each
// named parameter (channel X's, for the channel fields) replaced.
std::string EditedSettings(const std::vector<std::pair<std::string, std::string>>& values) {
  const std::string text = testing::ReadFile(ExamplesDir() / "machine" / "code.cfg");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  // An entry: number, type, flags, name, label, value, ...
  for (const auto& [name, value] : values) {
    bool found = false;
    for (std::size_t i = 3; i + 2 < lines.size() && !found; ++i) {
      if (lines[i] != name) continue;
      lines[i + 2] = value;
      found = true;
    }
    EXPECT_TRUE(found) << name;
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

class SessionVerbs : public ::testing::Test {
 protected:
  // A machine folder with the reference machine's motor profile and these settings.
  std::string Machine(const std::string& settings) {
    std::filesystem::create_directories(dir / "m");
    testing::WriteFile(dir / "m" / "code.cfg", settings);
    std::filesystem::copy_file(ExamplesDir() / "machine" / "Motor.set", dir / "m" / "Motor.set");
    return (dir / "m").string();
  }
  std::string reference = (ExamplesDir() / "machine").string();
  TempDir dir;
};

TEST_F(SessionVerbs, HomeEndsAtTheBasePositions) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    const char* coordinates;
  };
  const Row rows[] = {
      {"the reference machine", {}, "Машинные координаты: X0.0000 Y0.0000 Z0.0000 A0.0000"},
      {"X inverted with its base at 5",
       {{"invertDirection", "1"}, {"homePosition", "5"}},
       "Машинные координаты: X5.0000 Y0.0000 Z0.0000 A0.0000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string machine =
        row.settings.empty() ? reference : Machine(EditedSettings(row.settings));
    const Outcome run =
        RunZelvo(dir, {"home", "--dir", machine, "--simulate", "--time-scale", "20"});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Поиск базы выполнен")) << run.output;
    EXPECT_TRUE(Has(run.output, row.coordinates)) << run.output;
    std::filesystem::remove_all(dir / "m");
  }
}

// A board of this test without switches: the first approach of Z would take 16 s over its
// whole travel. Ctrl-C, SIGTERM or SIGHUP while it moves stops the board and ends the search.
TEST_F(SessionVerbs, AStopSignalStopsTheSearch) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    sim::BoardOptions options;
    options.lineRate = false;
    sim::Board board(options);
    ASSERT_TRUE(board.Start());
    const Outcome run = RunZelvo(dir, {"home", "--dir", reference, "--port", board.DevicePath()},
                                 60000, [&] { return board.View().executing; }, {signal});
    EXPECT_EQ(run.code, 128 + signal) << run.output;
    EXPECT_TRUE(Has(run.output, "Остановлено оператором")) << run.output;
    EXPECT_FALSE(Has(run.output, "Поиск базы выполнен")) << run.output;
    const sim::BoardView view = board.View();
    EXPECT_FALSE(view.executing);
    EXPECT_EQ(view.bufferFill, 0);
    EXPECT_GT(view.positions[2], 0);      // Z moved up,
    EXPECT_LT(view.positions[2], 16000);  // far from the end of its travel
    board.Stop();
  }
}

// The same board left to run: Z's approach ends at the end of its travel without a switch.
TEST_F(SessionVerbs, HomeWithoutASwitchFails) {
  sim::BoardOptions options = testing::FastBoard(20);
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  const Outcome run = RunZelvo(dir, {"home", "--dir", reference, "--port", board.DevicePath()});
  EXPECT_EQ(run.code, 5) << run.output;
  EXPECT_TRUE(Has(run.output, "Невозможно продолжить поиск. Не сработал концевик оси Z."))
      << run.output;
  EXPECT_FALSE(Has(run.output, "Поиск базы выполнен")) << run.output;
  board.Stop();
}

// A stop signal during an update lets it reach its end, the one safe point once the board is
// in its bootloader; a second one ends it at once and says the board may need it again.
TEST_F(SessionVerbs, AStopSignalDuringAnUpdate) {
  struct Row {
    const char* name;
    std::vector<int> signals;
    std::vector<std::string> texts;
    bool inBootloader;  // where the board is left
  };
  const Row rows[] = {
      {"one SIGTERM", {SIGTERM}, {"Обновление выполнено.", "Версия ПО контроллера: 1.1"}, false},
      {"SIGTERM twice",
       {SIGTERM, SIGTERM},
       {"Обновление прошивки прервано.", ops::kMayNeedUpdate},
       true},
  };
  const std::string settings = testing::ReadFile(ExamplesDir() / "machine" / "code.cfg");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string machine = Machine(settings);
    std::filesystem::copy_file(ExamplesDir() / "machine" / "B1.abn", dir / "m" / "B1.abn");
    sim::Board board(testing::FastBoard(1));
    ASSERT_TRUE(board.Start());
    const Outcome run = RunZelvo(
        dir, {"flash", "--dir", machine, "--port", board.DevicePath()}, 60000,
        [&] { return board.View().bootloader; }, row.signals);
    EXPECT_EQ(run.code, 128 + SIGTERM) << run.output;
    for (const std::string& text : row.texts)
      EXPECT_TRUE(Has(run.output, text)) << text << "\n" << run.output;
    EXPECT_EQ(board.View().bootloader, row.inBootloader) << run.output;
    board.Stop();
    std::filesystem::remove_all(dir / "m");
  }
}

TEST_F(SessionVerbs, FlashReportsTheNewVersionOrWhyNot) {
  struct Row {
    const char* name;
    std::string image;  // "" = the folder's own B1.abn
    bool copyImage;     // the folder gets the reference B1.abn
    int code;
    std::vector<std::string> texts;
  };
  testing::WriteFile(dir / "ten.abn", std::string("0123456789"));
  const Row rows[] = {
      {"the reference image",
       "",
       true,
       0,
       {"Прошивка загружена. 6016 байт", "Прошивка передана.", "Обновление выполнено.",
        "Версия ПО контроллера: 1.1"}},
      {"no image in the folder",
       "",
       false,
       5,
       {"Невозможно обновить прошивку. Файл недоступен.B1.abn"}},
      {"an image the bootloader refuses",
       (dir / "ten.abn").string(),
       false,
       5,
       {"Прошивка загружена. 12 байт", "Контроллер остался в режиме обновления"}},
  };
  const std::string settings = testing::ReadFile(ExamplesDir() / "machine" / "code.cfg");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string machine = Machine(settings);
    if (row.copyImage)
      std::filesystem::copy_file(ExamplesDir() / "machine" / "B1.abn", dir / "m" / "B1.abn");
    std::vector<std::string> args = {"flash", "--dir", machine, "--simulate"};
    if (!row.image.empty()) args.insert(args.begin() + 1, row.image);
    const Outcome run = RunZelvo(dir, args);
    EXPECT_EQ(run.code, row.code) << run.output;
    for (const std::string& text : row.texts)
      EXPECT_TRUE(Has(run.output, text)) << text << "\n" << run.output;
    std::filesystem::remove_all(dir / "m");
  }
}

TEST_F(SessionVerbs, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> rows = {
      {"home", "--dir", reference},
      {"home", "--dir", reference, "--simulate", "--port", "/dev/null"},
      {"home", "extra", "--simulate"},
      {"flash", "a.abn", "b.abn", "--simulate"},
      {"flash", "--simulate", "--time-scale", "0"},
  };
  for (const auto& args : rows) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Outcome run = RunZelvo(dir, args, 10000);
    EXPECT_EQ(run.code, 2) << run.output;
    EXPECT_TRUE(Has(run.output, "usage: zelvo " + args[0])) << run.output;
  }
}

}  // namespace
}  // namespace zelvo::ops
