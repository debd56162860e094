// `zelvo run` as the operator runs it: the program started as a child process, against the
// simulated board it starts itself or against a board of this test on a pseudo-terminal, with
// its output, its exit code and, where the test owns the board, the board's state checked.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::ExamplesDir;
using testing::TempDir;
using testing::WaitUntil;
using testing::WriteFile;

// A running `zelvo run` with its standard output collected.
class RunProcess {
 public:
  explicit RunProcess(std::vector<std::string> args) {
    args.insert(args.begin(), {ZELVO_BINARY, "run"});
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
      }
      close(fd);
    });
  }
  ~RunProcess() { Wait(); }

  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  void Interrupt(int signal = SIGINT) { kill(pid_, signal); }
  // The exit code; -1 when it did not end within the limit (it is then killed).
  int Wait(int64_t ms = 60000) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const int64_t end = base::TickMs() + ms;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (base::TickMs() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status = -1;
        break;
      }
      base::SleepMs(20);
    }
    pid_ = 0;
    if (reader_.joinable()) reader_.join();
    code_ = status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return code_;
  }

 private:
  pid_t pid_ = 0;
  int code_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

bool Has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

std::string Rectangles() {
  std::string text = "%\nG0 X10 Y10\nG1 F1200 Z-2\n";
  for (int i = 0; i < 3; ++i) text += "G1 X40 Y10\nG1 X40 Y30\nG1 X10 Y30\nG1 X10 Y10\n";
  return text + "G0 Z0\nG0 X25.5 Y12.25\n";
}

std::string LongZigzag() {
  std::string text = "%\nG1 F1200 Z-1\n";
  for (int i = 0; i < 4000; ++i)
    text += "G1 X" + std::to_string(5 + (i % 2) * 5) + " Y" + std::to_string(i / 40) + "\n";
  return text;
}

// A copy of the reference machine, so that the jobs' journals stay out of the source tree.
std::string CopyOfMachine(const TempDir& dir) {
  std::filesystem::create_directory(dir / "machine");
  for (const auto& entry : std::filesystem::directory_iterator(ExamplesDir() / "machine"))
    std::filesystem::copy_file(entry.path(), dir / "machine" / entry.path().filename());
  return (dir / "machine").string();
}

class RunVerb : public ::testing::Test {
 protected:
  std::string Program(const std::string& name, const std::string& text) {
    WriteFile(dir / name, text);
    return (dir / name).string();
  }
  TempDir dir;
  std::string machine = CopyOfMachine(dir);
};

TEST_F(RunVerb, ADemoProgramRunsToTheEnd) {
  RunProcess run({Program("rect.nc", Rectangles()), "--dir", machine, "--simulate", "--time-scale", "50"});
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  const std::string out = run.Output();
  EXPECT_TRUE(Has(out, "Есть контроллер"));
  EXPECT_TRUE(Has(out, "Расстановка подач"));
  EXPECT_TRUE(Has(out, "%  строка "));  // the plain progress lines
  EXPECT_TRUE(Has(out, "Машинные координаты: X25.5000 Y12.2500 Z0.0000 A0.0000")) << out;
  EXPECT_TRUE(Has(out, "Рабочие координаты: X25.5000 Y12.2500 Z0.0000 A0.0000")) << out;
}

TEST_F(RunVerb, RefusalsEndWithTheirReason) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string text;
  };
  const std::string beyond = Program("beyond.nc", "%\nG0 X10\nG1 F600 X302.5\n");
  const std::string nothing = (dir / "no-such-device").string();
  const Row rows[] = {
      {"beyond the soft limit", {beyond, "--dir", machine, "--simulate", "--time-scale", "50"}, 6,
       "Ось X выйдет за максимум на 2.50мм"},
      {"a file that is not there", {(dir / "missing.nc").string(), "--dir", machine, "--simulate"}, 5,
       "Файл недоступен."},
      {"no board answers", {beyond, "--dir", machine, "--port", nothing}, 4, "Контроллер не отвечает"},
      {"no port and no board", {beyond, "--dir", machine}, 2, "--port DEVICE or --simulate is needed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunProcess run(row.args);
    EXPECT_EQ(run.Wait(), row.code) << run.Output();
    EXPECT_TRUE(Has(run.Output(), row.text)) << run.Output();
  }
}

// A run killed mid-job leaves the board working through its buffer; the next run finds it
// busy and refuses to start, which is a refused start, not a refused file.
TEST_F(RunVerb, ABoardStillBusyRefusesTheStart) {
  sim::Board board(testing::FastBoard(1));
  ASSERT_TRUE(board.Start());
  const std::string zigzag = Program("zigzag.nc", LongZigzag());
  RunProcess first({zigzag, "--dir", machine, "--port", board.DevicePath()});
  ASSERT_TRUE(
      board.WaitFor([](const sim::BoardView& v) { return v.executing && v.bufferFill > 4000; },
                    std::chrono::seconds(30)))
      << first.Output();
  first.Wait(0);  // killed at once, as SIGKILL would
  RunProcess second({zigzag, "--dir", machine, "--port", board.DevicePath()});
  EXPECT_EQ(second.Wait(), 6) << second.Output();
  EXPECT_TRUE(Has(second.Output(), ops::kBusyMessage)) << second.Output();
  board.Stop();
}

TEST_F(RunVerb, OptionsThatAreNoNumberAreRefused) {
  for (const char* from : {"1e3", "10abc", "-1", ""}) {
    SCOPED_TRACE(from);
    RunProcess run(
        {Program("rect.nc", Rectangles()), "--dir", machine, "--simulate", "--from", from});
    EXPECT_EQ(run.Wait(), 2) << run.Output();
    EXPECT_TRUE(Has(run.Output(), "--from needs a line number")) << run.Output();
  }
}

TEST_F(RunVerb, AnUnpluggedBoardEndsTheRunWithTheLinksReason) {
  sim::BoardOptions options = testing::FastBoard(40);
  options.faults.unplugAfter = 25;
  options.faults.unplugForMs = 1500;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  RunProcess run({Program("zigzag.nc", LongZigzag()), "--dir", machine, "--port", board.DevicePath()});
  EXPECT_EQ(run.Wait(), 7) << run.Output();
  EXPECT_TRUE(Has(run.Output(), "Связь с контроллером потеряна: |NC_Do -> ")) << run.Output();
  board.Stop();
}

// Ctrl-C, a SIGTERM (a service manager, kill) or a SIGHUP (the terminal closed) stops the
// board before the run ends.
TEST_F(RunVerb, AStopSignalStopsTheBoardAndEndsTheRun) {
  const std::string program = Program("zigzag.nc", LongZigzag());
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    sim::Board board(testing::FastBoard(10));
    ASSERT_TRUE(board.Start());
    RunProcess run({program, "--dir", machine, "--port", board.DevicePath()});
    ASSERT_TRUE(board.WaitFor([](const sim::BoardView& v) { return v.executing; },
                              std::chrono::seconds(30)))
        << run.Output();
    run.Interrupt(signal);
    EXPECT_EQ(run.Wait(), 128 + signal) << run.Output();
    EXPECT_TRUE(Has(run.Output(), "Остановлено оператором"));
    const auto view = board.View();
    EXPECT_FALSE(view.executing);
    EXPECT_EQ(view.bufferFill, 0);
    board.Stop();
  }
}

// Jobs the board cannot finish never end as finished: each ends with its own code and says why.
TEST_F(RunVerb, AJobTheBoardDidNotFinishEndsWithItsOwnCode) {
  struct Row {
    const char* name;
    std::function<void(sim::BoardOptions&)> board;
    std::string program;
    int code;
    std::vector<std::string> texts;
  };
  const std::string contour = (ExamplesDir() / "programs" / "contour.nc").string();
  const Row rows[] = {
      {"a limit switch hit mid-job", [](sim::BoardOptions& o) { o.switches = {{0, -1000, 10000}}; },
       contour, 8, {"Сработал концевик", "Обработка остановлена."}},
      {"a board restart mid-job", [](sim::BoardOptions& o) { o.faults.resetAfter = 20; }, LongZigzag(),
       7, {"Перезагрузка", "Передача программы прервана"}},
      {"a job that moves Z on a two-axis board", [](sim::BoardOptions& o) { o.axes = 2; }, Rectangles(),
       6, {"Ось Z (канал 2) не поддерживается контроллером: каналов осей 2."}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::BoardOptions options = testing::FastBoard(40);
    row.board(options);
    sim::Board board(options);
    ASSERT_TRUE(board.Start());
    const std::string file = row.program == contour ? contour : Program("job.nc", row.program);
    RunProcess run({file, "--dir", machine, "--port", board.DevicePath()});
    EXPECT_EQ(run.Wait(), row.code) << run.Output();
    for (const std::string& text : row.texts)
      EXPECT_TRUE(Has(run.Output(), text)) << text << "\n" << run.Output();
    EXPECT_FALSE(board.View().executing);
    board.Stop();
  }
}

}  // namespace
}  // namespace zelvo::ops
