// ThreadCheck against a scripted board, and the texts the monitor writes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "link/Monitor.h"
#include "tests/link/LinkRig.h"
#include "tests/link/RecordingHooks.h"
#include "tests/link/ScriptedBoard.h"

namespace zelvo::testing {
namespace {

using link::FrameType;

TEST(ThreadCheck, ConnectsShowsItSendsTheSetupAndAsksAQuietBoardForStatus) {
  ScriptedBoard board;
  LinkRig rig(board.path());
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  ASSERT_TRUE(Eventually([&] { return hooks.Shown() == std::vector<bool>{true}; }));
  ASSERT_TRUE(board.WaitFor(
      [](const auto& fs) {
        for (const HostFrame& f : fs)
          if (IsSetup(f)) return true;
        return false;
      },
      3000));
  // The setup is the first command after the connection's own requests and blank command.
  const auto frames = board.Frames();
  std::vector<FrameType> types;
  for (const HostFrame& f : frames) types.push_back(f.type);
  ASSERT_GE(types.size(), 5u);
  const std::vector<FrameType> opening = {FrameType::Handshake, FrameType::InfoRequest,
                                          FrameType::StatusRequest, FrameType::Command,
                                          FrameType::Command};
  EXPECT_EQ(std::vector<FrameType>(types.begin(), types.begin() + 5), opening);
  EXPECT_TRUE(IsSetup(frames[4]));
  EXPECT_EQ(frames[4].payload.size(), 40u);  // code 1 and the 39-byte block of 3 channels

  // The board sends nothing unasked, so the monitor keeps asking (about every 0.4 s).
  board.ClearFrames();
  EXPECT_TRUE(board.WaitForCount(FrameType::StatusRequest, 2, 3000));
  EXPECT_GT(hooks.polls.load(), 5);

  EXPECT_EQ(link::ProgramExit(rig.link), 1);
  EXPECT_FALSE(rig.link.monitorRunning.load());
  EXPECT_FALSE(rig.link.senderRunning.load());
}

TEST(ThreadCheck, ExitWhileConnectingEndsPromptly) {
  Script script;
  script.ackHandshake = false;  // the monitor sits in the connection's 2 s wait
  ScriptedBoard board(script);
  LinkRig rig(board.path());
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  ASSERT_TRUE(board.WaitForCount(FrameType::Handshake, 1, 3000));
  EXPECT_EQ(link::ProgramExit(rig.link), 1);
  EXPECT_FALSE(rig.link.monitorRunning.load());
  EXPECT_FALSE(rig.link.monitorThread.joinable());
  EXPECT_FALSE(rig.link.senderRunning.load());
  EXPECT_FALSE(rig.link.portHandle.IsOpen());
}

// The monitor's first pass after a connection queues the setup; with the slot still held by
// a command behind a stream frame the board never answers, that wait must not hold the exit.
TEST(ThreadCheck, ExitWhileTheSetupWaitsForABusySlotEndsPromptly) {
  Script script;
  script.stream = Answer::Nothing;
  script.command = Answer::Nothing;
  ScriptedBoard board(script);
  LinkRig rig(board.path());
  rig.link.commandSlotWaitMs = 60000;
  ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);
  ASSERT_TRUE(board.WaitForCount(FrameType::Command, 1, 3000));  // the blank command went out
  for (int i = 0; i < 3000; ++i) rig.link.streamQueue.Put8(static_cast<uint8_t>(i));
  rig.link.streaming = 1;
  rig.link.semBuf.release();
  ASSERT_TRUE(board.WaitForCount(FrameType::StreamData, 1, 3000));
  // The sender now retries that frame for about 22 s; this command waits in the slot meanwhile.
  const uint8_t start[] = {2};
  ASSERT_TRUE(link::QueueCommand(rig.link, start, true));
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  ASSERT_TRUE(Eventually([&] { return hooks.polls.load() >= 1; }));
  base::SleepMs(100);  // the pass has gone on to queue the setup

  std::atomic<bool> ended{false};
  std::thread exiting([&] {
    link::ProgramExit(rig.link);
    ended = true;
  });
  const bool prompt = Eventually([&] { return ended.load(); }, 15000);
  exiting.join();
  EXPECT_TRUE(prompt);
  EXPECT_FALSE(rig.link.monitorRunning.load());
  EXPECT_FALSE(rig.link.senderRunning.load());
}

TEST(PauseMonitor, TheMonitorAnswersAndResumes) {
  ScriptedBoard board;
  LinkRig rig(board.path());
  RecordingHooks hooks;
  ASSERT_EQ(link::StartMonitor(rig.link, hooks), 1);
  ASSERT_TRUE(Eventually([&] { return hooks.Shown() == std::vector<bool>{true}; }));
  int pumped = 0;
  ASSERT_TRUE(link::PauseMonitor(rig.link, [&] { ++pumped; }));
  EXPECT_EQ(rig.link.pauseMonitor.load(), link::kMonitorPaused);
  const int polls = hooks.polls.load();
  base::SleepMs(200);
  EXPECT_EQ(hooks.polls.load(), polls);  // paused: no pass runs
  link::ResumeMonitor(rig.link);
  EXPECT_TRUE(Eventually([&] { return hooks.polls.load() > polls; }));
}

TEST(FormatCoordinates, FourDecimalsRightAlignedInTen) {
  struct Row {
    float x, y, z, a;
    std::array<std::string, 4> texts;
  };
  const Row rows[] = {
      {10, 10, 0, -1.5f, {"   10.0000", "   10.0000", "    0.0000", "   -1.5000"}},
      {-1234.5678f,
       -1234.5678f,
       123456.7f,
       0.00004f,
       {"-1234.5677", " -1234.567", " 123456.70", "    0.0000"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.texts[0]);
    EXPECT_EQ(link::FormatCoordinates(row.x, row.y, row.z, row.a), row.texts);
  }
}

TEST(RunTimerStep, CountsDownEveryEleventhPassAndEndsWithOK) {
  base::ShellState shell;
  link::RunTimer timer;
  std::vector<std::string> field;
  auto write = [&](std::string_view text) { field.emplace_back(text); };
  const int32_t start = 1'000'000;
  shell.timerStart = start;
  shell.timerSeconds = 3600;
  shell.jobActive = 1;
  for (int i = 0; i < 10; ++i) link::RunTimerStep(timer, shell, start + 60, write);
  EXPECT_TRUE(field.empty());
  link::RunTimerStep(timer, shell, start + 60, write);
  ASSERT_EQ(field.size(), 1u);
  EXPECT_EQ(field[0], "Таймер [ 59:00 ]");

  // The job ended: the last count-down text, then "OK" (Latin letters) and the timer stops.
  shell.jobActive = 0;
  for (int i = 0; i < 11; ++i) link::RunTimerStep(timer, shell, start + 61, write);
  ASSERT_EQ(field.size(), 3u);
  EXPECT_EQ(field[1], "Таймер [ 58:59 ]");
  EXPECT_EQ(field[2], "OK");
  EXPECT_EQ(shell.timerStart.load(), 0);

  // Time ran out while the job still runs.
  field.clear();
  shell.timerStart = start;
  shell.jobActive = 1;
  for (int i = 0; i < 11; ++i) link::RunTimerStep(timer, shell, start + 3600, write);
  EXPECT_EQ(field, std::vector<std::string>{"OK"});
  EXPECT_EQ(shell.timerStart.load(), 0);
}

TEST(ControllerInfoLines, ListsTheBoardInTheWindowsOrder) {
  Script script;
  script.positions = {5, -6, 7};
  script.programLine = 12;
  script.inputLines = 3;
  script.bufferFill = 450;
  ScriptedBoard board(script);
  LinkRig rig(board.path());
  ASSERT_EQ(link::NC_Init(rig.link), 1);
  const std::vector<std::string> expected = {
      "Информация о контроллере",
      "Соединение установлено",
      "Тип контроллера: Базовый CNC PV3",
      "Версия ПО контроллера: 2.7",
      "Каналов осей: 3",
      "Выходных линий: 8",
      "Входных линий: 6",
      "Коммуникационных портов: 1",
      "Внешних модулей: 0",
      "Размер буфера комманд: 1000",
      "Заполнение буфера комманд: 2",
      "Тактовая частота: 48000000",
      "Лимит оси 0 :1000",
      "Лимит оси 1 :2000",
      "Лимит оси 2 :3000",
      "Позиция строки в G коде:12",
      "Состояние входных линий:3",
      "Сосояние буфера:450",
      "Канал 0 :5",
      "Канал 1 :-6",
      "Канал 2 :7",
  };
  EXPECT_EQ(link::ControllerInfoLines(rig.link), expected);
  link::NC_Close(rig.link);
  EXPECT_EQ(link::ControllerInfoLines(rig.link)[1], "Нет соединения");
}

TEST(ControllerInfoLines, NamesTheTypeAndTheBootloader) {
  struct Row {
    uint8_t type, major;
    const char* text;
  };
  const Row rows[] = {
      {1, 3, "Тип контроллера: Базовый CNC PV3"},
      {4, 3, "Тип контроллера: Неизвестный тип 4"},
      {0, 1, "Тип контроллера:  Бутлоадер Базовый CNC PV3"},
      {0, 5, "Тип контроллера:  Бутлоадер Неизвестный тип 5"},
  };
  LinkRig rig("");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    {
      std::lock_guard lock(rig.link.frameMutex);
      rig.link.info[link::info::controllerType] = row.type;
      rig.link.info[link::info::firmwareMajor] = row.major;
    }
    EXPECT_EQ(link::ControllerInfoLines(rig.link)[2], row.text);
  }
}

}  // namespace
}  // namespace zelvo::testing
