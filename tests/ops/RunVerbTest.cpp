// `zelvo run` as the operator runs it: the program started as a child process, against the
// simulated board it starts itself or against a board of this test on a pseudo-terminal, with
// its output, its exit code and, where the test owns the board, the board's state checked.
#include <fcntl.h>
#include <fmt/format.h>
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

#include "app/cli/MachineSession.h"
#include "platform/PseudoTerminal.h"
#include "tests/ops/OpsFixture.h"
#include "tests/support/ExecutedRecord.h"
#include "tests/support/Program.h"

namespace zelvo::ops {
namespace {

using testing::ExamplesDir;
using testing::TempDir;
using testing::WaitUntil;
using testing::WriteFile;

// A running `zelvo run` with its standard output collected; its standard input is the
// terminal `keyboard` when one is given.
class RunProcess {
 public:
  explicit RunProcess(std::vector<std::string> args, const std::string& keyboard = {}) {
    args.insert(args.begin(), {ZELVO_BINARY, "run"});
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (!keyboard.empty()) dup2(open(keyboard.c_str(), O_RDWR | O_NOCTTY), 0);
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

bool Has(const std::string& output, const std::string& text) {
  return output.find(text) != std::string::npos;
}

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
  RunProcess run(
      {Program("rect.nc", Rectangles()), "--dir", machine, "--simulate", "--time-scale", "50"});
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
      {"beyond the soft limit",
       {beyond, "--dir", machine, "--simulate", "--time-scale", "50"},
       6,
       "Ось X выйдет за максимум на 2.50мм"},
      {"a file that is not there",
       {(dir / "missing.nc").string(), "--dir", machine, "--simulate"},
       5,
       "Файл недоступен."},
      {"no board answers",
       {beyond, "--dir", machine, "--port", nothing},
       4,
       "Контроллер не отвечает"},
      {"no port and no board",
       {beyond, "--dir", machine},
       2,
       "--port DEVICE or --simulate is needed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunProcess run(row.args);
    EXPECT_EQ(run.Wait(), row.code) << run.Output();
    EXPECT_TRUE(Has(run.Output(), row.text)) << run.Output();
  }
}

// A run killed mid-job leaves the board working through its buffer; the next run finds it
// busy and refuses to start, which is a refused start, not a refused file. The board holds
// little more than 2 s of short moves, but a long move (15 s) goes to it whole.
TEST_F(RunVerb, ABoardStillBusyRefusesTheStart) {
  sim::Board board(testing::FastBoard(1));
  ASSERT_TRUE(board.Start());
  std::string program = LongZigzag();
  program.insert(program.find('\n', 2) + 1, "G1 F120 X30\n");
  const std::string zigzag = Program("zigzag.nc", program);
  RunProcess first({zigzag, "--dir", machine, "--port", board.DevicePath()});
  ASSERT_TRUE(
      board.WaitFor([](const sim::BoardView& v) { return v.executing && v.programLine == 1; },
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

// --speed sets the feed override of the job; on a terminal, + and - change it while it runs.
TEST_F(RunVerb, TheSpeedOptionAndTheKeysSetTheFeedOverride) {
  std::string text = "%\nG1 F1200 Z-1\n";  // 200 moves of 5 mm, 50 s
  for (int i = 0; i < 200; ++i) text += fmt::format("G1 X{} Y{}\n", 5 + (i % 2) * 5, i / 40);
  const std::string program = Program("zigzag.nc", text);
  for (const char* speed : {"0", "121", "fast"}) {
    RunProcess run({program, "--dir", machine, "--simulate", "--speed", speed});
    EXPECT_EQ(run.Wait(), 2) << run.Output();
    EXPECT_TRUE(Has(run.Output(), "--speed needs a per cent from 1 to 120")) << run.Output();
  }
  platform::PseudoTerminal keyboard;
  ASSERT_TRUE(keyboard.Open());
  RunProcess run({program, "--dir", machine, "--simulate", "--time-scale", "10", "--speed", "70"},
                 keyboard.SlavePath());
  ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "подача 70%"); }, 30000)) << run.Output();
  ASSERT_EQ(write(keyboard.MasterFd(), "+", 1), 1);
  ASSERT_TRUE(
      WaitUntil([&] { return Has(run.Output(), "Скорость обработки 80% со строки"); }, 30000))
      << run.Output();
  base::SleepMs(600);
  ASSERT_EQ(write(keyboard.MasterFd(), "--", 2),
            2);  // two presses within half a second: one change
  ASSERT_TRUE(
      WaitUntil([&] { return Has(run.Output(), "Скорость обработки 60% со строки"); }, 30000))
      << run.Output();
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_FALSE(Has(run.Output(), "Скорость обработки 70% со строки"));
  EXPECT_TRUE(Has(run.Output(), "подача 60%"));
}

TEST_F(RunVerb, AnUnpluggedBoardEndsTheRunWithTheLinksReason) {
  sim::BoardOptions options = testing::FastBoard(40);
  options.faults.unplugAfter = 25;
  options.faults.unplugForMs = 1500;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  RunProcess run(
      {Program("zigzag.nc", LongZigzag()), "--dir", machine, "--port", board.DevicePath()});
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
      {"a limit switch hit mid-job",
       [](sim::BoardOptions& o) {
         o.switches = {{0, -1000, 10000}};
       },
       contour,
       8,
       {"Сработал концевик", "Обработка остановлена.",
        "Сначала поиск базы: ", "Продолжить работу: "}},
      {"a board restart mid-job",
       [](sim::BoardOptions& o) { o.faults.resetAfter = 20; },
       LongZigzag(),
       7,
       {"Перезагрузка", "Передача программы прервана",
        "Сначала поиск базы: ", "Продолжить работу: "}},
      {"a job that moves Z on a two-axis board",
       [](sim::BoardOptions& o) { o.axes = 2; },
       Rectangles(),
       6,
       {"Ось Z (канал 2) не поддерживается контроллером: каналов осей 2."}},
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

// ---- continuing a job that did not end

// A zigzag of `lines` 5 mm moves at 1200 mm/min after a plunge of Z.
std::string Zigzag(int lines) {
  std::string text = "%\nG1 F1200 Z-1\n";
  for (int i = 0; i < lines; ++i)
    text += "G1 X" + std::to_string(5 + (i % 2) * 5) + " Y" + std::to_string(i / 40) + "\n";
  return text;
}

constexpr int kZigzagLines = 300;

// A fast board with a buffer that holds less than the job, so the host streams the job while it
// runs, and a record of what it executed. The host sends about 2 s of planned motion ahead, which
// on a board 30 times faster than the wall is under 70 ms: a host built with the thread checker
// is too slow for that, the board runs dry at speed and its position is rightly distrusted, so
// there the board runs 8 times faster (a quarter of a second ahead).
#if defined(__SANITIZE_THREAD__)
constexpr double kRecordingTimeScale = 8;
#else
constexpr double kRecordingTimeScale = 30;
#endif

sim::BoardOptions RecordingBoard(const TempDir& dir) {
  sim::BoardOptions options = testing::FastBoard(kRecordingTimeScale);
  options.bufferSize = 4000;
  options.recordPath = (dir / "executed.txt").string();
  return options;
}

// Every segment of the zigzag as a board executes it uninterrupted, from the machine's zero.
const testing::ExecutedRecord& WholeJob() {
  static const testing::ExecutedRecord whole = [] {
    TempDir dir;
    const std::string machine = CopyOfMachine(dir);
    WriteFile(dir / "zigzag.nc", Zigzag(kZigzagLines));
    sim::Board board(RecordingBoard(dir));
    EXPECT_TRUE(board.Start());
    RunProcess run({(dir / "zigzag.nc").string(), "--dir", machine, "--port", board.DevicePath()});
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    board.Stop();
    return testing::ReadExecutedRecord(dir / "executed.txt");
  }();
  return whole;
}

// The text after `label` up to the end of its line; empty when it is not there.
std::string AfterLabel(const std::string& output, const std::string& label) {
  const std::size_t at = output.find(label);
  if (at == std::string::npos) return {};
  const std::size_t from = at + label.size();
  return output.substr(from, output.find('\n', from) - from);
}

// The line of the first segment of `whole` that `executed` has not made complete, in order;
// INT32_MAX when it made them all.
int32_t FirstUnfinishedLine(const testing::ExecutedRecord& whole,
                            const testing::ExecutedRecord& executed) {
  for (std::size_t i = 0; i < whole.segments.size(); ++i) {
    const std::vector<testing::ExecutedSegment> upTo(
        whole.segments.begin(), whole.segments.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    if (!MissingSegments(upTo, {&executed}).empty()) return whole.segments[i].line;
  }
  return INT32_MAX;
}

// Waits, at most about 10 s, until the board holds nothing more it will execute: a buffer cut
// in the middle of a segment leaves it waiting for the rest, and a board never started holds
// bytes it does not run. False when it is still moving then.
bool AwaitRest(const sim::Board& board) {
  const int64_t end = base::TickMs() + 10000;
  auto last = board.View().positions;
  for (int still = 0; still < 10;) {
    if (base::TickMs() > end) return false;
    base::SleepMs(30);
    const sim::BoardView now = board.View();
    const bool nothingToRun = now.bufferFill == 0 || !now.running;
    still = now.positions == last && nothingToRun ? still + 1 : 0;
    last = now.positions;
  }
  return true;
}

// The continued job: before it, the board had left a segment unfinished; the resume began at
// or before it; both runs together made every segment of the job and the board stands at its
// last target.
void ExpectContinued(const testing::ExecutedRecord& before, const std::string& resumed,
                     const TempDir& dir, const sim::Board& board, const std::string& machine) {
  const testing::ExecutedRecord& whole = WholeJob();
  ASSERT_TRUE(whole.valid) << whole.error;
  ASSERT_TRUE(before.valid) << before.error;
  const int32_t unfinished = FirstUnfinishedLine(whole, before);
  ASSERT_NE(unfinished, INT32_MAX) << "the board had finished the job before the resume";
  const std::string from = AfterLabel(resumed, "Продолжение работы со строки ");
  ASSERT_FALSE(from.empty()) << resumed;
  EXPECT_LE(std::stoi(from), unfinished) << resumed;
  const testing::ExecutedRecord after = testing::ReadExecutedRecord(dir / "executed.txt");
  ASSERT_TRUE(after.valid) << after.error;
  const auto missing = MissingSegments(whole.segments, {&after});
  EXPECT_TRUE(missing.empty()) << missing.size() << " segments never made, the first of line "
                               << missing.front().line;
  EXPECT_EQ(after.position, whole.position);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(board.View().positions[i], whole.position[i]) << i;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(machine) / "job-journal.txt"));
}

// The printed command as the operator pastes it into a shell; a run that hangs is killed
// after a minute (exit 137 then), so the test fails instead of waiting for ever.
testing::ProgramRun RunPrinted(const std::string& command) {
  return testing::RunCommand("timeout -s KILL 60 sh -c " + testing::ShellQuoted(command) + " 2>&1");
}

TEST_F(RunVerb, AJobAnUnpluggedBoardCutContinuesWithThePrintedCommand) {
  sim::BoardOptions options = RecordingBoard(dir);
  // The look-ahead sends the job in small frames while the board runs: about a dozen frames
  // (the connection, the first stream frame, the sender's requests for the board's position
  // while it waits for the start, the start) come before the board moves, and some 50 after.
  // The cut falls well inside the program, so that it proves a continuation, not a restart.
  options.faults.unplugAfter = 30;
  options.faults.unplugForMs = 300;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  RunProcess first(
      {Program("zigzag.nc", Zigzag(kZigzagLines)), "--dir", machine, "--port", board.DevicePath()});
  EXPECT_EQ(first.Wait(), 7) << first.Output();
  const std::string command = AfterLabel(first.Output(), "Продолжить работу: ");
  ASSERT_FALSE(command.empty()) << first.Output();
  EXPECT_TRUE(Has(command, " --resume")) << command;
  ASSERT_TRUE(AwaitRest(board));
  const testing::ExecutedRecord before = testing::ReadExecutedRecord(dir / "executed.txt");
  ASSERT_TRUE(before.valid) << before.error;
  ASSERT_FALSE(before.segments.empty()) << "the link was cut before the board began the job";
  const testing::ProgramRun second = RunPrinted(command);
  EXPECT_EQ(second.code, 0) << second.output;
  ExpectContinued(before, second.output, dir, board, machine);
  board.Stop();
}

// A killed host leaves the board running through its buffer: the resume takes the later line
// the board reports.
TEST_F(RunVerb, AJobWhoseRunWasKilledContinues) {
  sim::Board board(RecordingBoard(dir));
  ASSERT_TRUE(board.Start());
  const std::string program = Program("zigzag.nc", Zigzag(kZigzagLines));
  RunProcess first({program, "--dir", machine, "--port", board.DevicePath()});
  ASSERT_TRUE(board.WaitFor([](const sim::BoardView& v) { return v.programLine >= 30; },
                            std::chrono::seconds(30)))
      << first.Output();
  first.Wait(0);  // SIGKILL
  ASSERT_TRUE(AwaitRest(board));
  const testing::ExecutedRecord before = testing::ReadExecutedRecord(dir / "executed.txt");
  RunProcess second({program, "--dir", machine, "--port", board.DevicePath(), "--resume"});
  EXPECT_EQ(second.Wait(), 0) << second.Output();
  ExpectContinued(before, second.Output(), dir, board, machine);
  board.Stop();
}

// code.cfg with the machine's largest feed (a motion parameter) changed.
std::string WithOtherMaxFeed(std::string settings) {
  const std::size_t name = settings.find("maxMachineFeed\r\n");
  const std::size_t value = settings.find("\r\n", settings.find("\r\n", name) + 2) + 2;
  return settings.replace(value, settings.find("\r\n", value) - value, "2300");
}

// SIGTERM stops the board and keeps the journal; a changed file or changed settings are
// refused, and the job continues once they are as they were.
TEST_F(RunVerb, AJobStoppedBySigtermContinuesOnlyWithTheSameFileAndSettings) {
  sim::Board board(RecordingBoard(dir));
  ASSERT_TRUE(board.Start());
  const std::string program = Program("zigzag.nc", Zigzag(kZigzagLines));
  RunProcess first({program, "--dir", machine, "--port", board.DevicePath()});
  ASSERT_TRUE(board.WaitFor([](const sim::BoardView& v) { return v.programLine >= 30; },
                            std::chrono::seconds(30)))
      << first.Output();
  first.Interrupt(SIGTERM);
  EXPECT_EQ(first.Wait(), 143) << first.Output();
  const std::string command = AfterLabel(first.Output(), "Продолжить работу: ");
  ASSERT_FALSE(command.empty()) << first.Output();
  const testing::ExecutedRecord before = testing::ReadExecutedRecord(dir / "executed.txt");

  const std::string settings = testing::ReadFile(std::filesystem::path(machine) / "code.cfg");
  struct Row {
    const char* name;
    std::function<void()> change;
    std::string refusal;
  };
  const Row rows[] = {
      {"a changed file", [&] { WriteFile(program, Zigzag(kZigzagLines) + "G0 Z0\n"); },
       "изменён или недоступен"},
      {"a file that is gone", [&] { std::filesystem::remove(program); }, "изменён или недоступен"},
      {"changed settings",
       [&] { WriteFile(std::filesystem::path(machine) / "code.cfg", WithOtherMaxFeed(settings)); },
       "Параметры движения в code.cfg изменились"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    const testing::ProgramRun refused = RunPrinted(command);
    EXPECT_EQ(refused.code, 9) << refused.output;
    EXPECT_TRUE(Has(refused.output, row.refusal)) << refused.output;
    EXPECT_TRUE(Has(refused.output, "Продолжить работу: ")) << refused.output;  // still to be done
    WriteFile(program, Zigzag(kZigzagLines));
    WriteFile(std::filesystem::path(machine) / "code.cfg", settings);
  }
  const testing::ProgramRun second = RunPrinted(command);
  EXPECT_EQ(second.code, 0) << second.output;
  ExpectContinued(before, second.output, dir, board, machine);
  board.Stop();
}

// A board that restarted has lost its position: the resume is refused until a base search
// has found it again.
TEST_F(RunVerb, AJobABoardResetCutNeedsTheBaseSearchFirst) {
  sim::BoardOptions options = RecordingBoard(dir);
  options.switches = app::SimulatedBoardFor(machine).switches;
  options.faults.resetAfter = 10;
  options.restartMs = 50;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  RunProcess first(
      {Program("zigzag.nc", Zigzag(kZigzagLines)), "--dir", machine, "--port", board.DevicePath()});
  EXPECT_EQ(first.Wait(), 7) << first.Output();
  const std::string home = AfterLabel(first.Output(), "Сначала поиск базы: ");
  const std::string command = AfterLabel(first.Output(), "Продолжить работу: ");
  ASSERT_FALSE(home.empty()) << first.Output();
  ASSERT_FALSE(command.empty()) << first.Output();
  const testing::ProgramRun refused = RunPrinted(command);
  EXPECT_EQ(refused.code, 9) << refused.output;
  EXPECT_TRUE(Has(refused.output, "Положение станка недостоверно (контроллер перезапустился"))
      << refused.output;
  const testing::ExecutedRecord before = testing::ReadExecutedRecord(dir / "executed.txt");
  const testing::ProgramRun search = RunPrinted(home);
  ASSERT_EQ(search.code, 0) << search.output;
  const testing::ProgramRun second = RunPrinted(command);
  EXPECT_EQ(second.code, 0) << second.output;
  ExpectContinued(before, second.output, dir, board, machine);
  board.Stop();
}

}  // namespace
}  // namespace zelvo::ops
