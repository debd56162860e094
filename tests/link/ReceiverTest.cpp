// NC_Receive over a pseudo-terminal: what the host makes of the board's Status, Ack, Info
// and Error frames, however they are cut into reads.
#include <gtest/gtest.h>

#include "tests/link/LinkRig.h"
#include "tests/link/ScriptedBoard.h"

namespace zelvo::testing {
namespace {

using link::FrameType;

// The board answers no Command frame, so no stray Ack can stand in for the one under test.
Script QuietOnCommands() {
  Script s;
  s.command = Answer::Nothing;
  return s;
}

struct Connected : ::testing::Test {
  ScriptedBoard board{QuietOnCommands()};
  LinkRig rig{board.path()};
  void SetUp() override {
    ASSERT_TRUE(board.ok());
    rig.settings.channels[2].invertDirection = 1;
    ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);
  }
  // Waits until a Status frame beyond `before` was published.
  bool StatusArrived(int32_t before) {
    return Eventually([&] { return rig.link.statusCount.load() > before; }, 3000);
  }
};

TEST_F(Connected, ActsOnAStatusAndAnAckThatArriveInOneWrite) {
  board.Edit([](Script& s) { s.bufferFill = 123; });
  rig.link.ackFlag = 0;
  const int32_t before = rig.link.statusCount.load();
  std::vector<uint8_t> both = board.StatusFrame(0);
  const auto ack = link::BuildFrame(FrameType::Ack, 0);
  both.insert(both.end(), ack.begin(), ack.end());
  board.Send(both);
  // Nothing else comes down the line: the Ack must be taken from the same read.
  ASSERT_TRUE(StatusArrived(before));
  EXPECT_TRUE(Eventually([&] { return rig.link.ackFlag.load() == 1; }, 2000));
  EXPECT_EQ(link::ReadStatus(rig.link).bufferFill, 123);
}

TEST_F(Connected, TakesAStatusSplitOverTwoWritesWhenItsLastByteArrives) {
  board.Edit([](Script& s) { s.programLine = 4711; });
  const int32_t before = rig.link.statusCount.load();
  const auto status = board.StatusFrame(0);
  board.Send(std::vector<uint8_t>(status.begin(), status.begin() + 40));
  base::SleepMs(100);
  EXPECT_EQ(rig.link.statusCount.load(), before);
  board.Send(std::vector<uint8_t>(status.begin() + 40, status.end()));
  ASSERT_TRUE(StatusArrived(before));
  EXPECT_EQ(link::ReadStatus(rig.link).programLine, 4711);
}

TEST_F(Connected, PublishesInvertedChannelsNegatedAndEveryPositionWhole) {
  board.Edit([](Script& s) { s.positions = {1, -2, 300, 4, 5, 6, 7, -5}; });
  const int32_t before = rig.link.statusCount.load();
  board.Send(board.StatusFrame(0));
  ASSERT_TRUE(StatusArrived(before));
  const link::StatusFrame s = link::ReadStatus(rig.link);
  // Channel 2 counts the other way on the board; channel 7's value ends in the frame's last byte.
  const std::array<int32_t, 8> expected = {1, -2, -300, 4, 5, 6, 7, -5};
  EXPECT_EQ(s.axisPosition, expected);
}

TEST_F(Connected, CountsTheBufferFillInWholeFifths) {
  struct Row {
    int32_t fill;
    int32_t fifths;
  };
  const Row rows[] = {{0, 0}, {199, 0}, {200, 1}, {590, 2}, {599, 2}, {600, 3}, {1000, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fill);
    board.Edit([&](Script& s) { s.bufferFill = row.fill; });
    const int32_t before = rig.link.statusCount.load();
    board.Send(board.StatusFrame(0));
    ASSERT_TRUE(StatusArrived(before));
    EXPECT_EQ(rig.link.fillFifths.load(), row.fifths);
  }
}

TEST_F(Connected, AnInfoFrameLeavesTheFillAlone) {
  board.Edit([](Script& s) { s.bufferFill = 800; });
  const int32_t before = rig.link.statusCount.load();
  board.Send(board.StatusFrame(0));
  ASSERT_TRUE(StatusArrived(before));
  ASSERT_EQ(rig.link.fillFifths.load(), 4);
  const int32_t infos = rig.link.infoCount.load();
  board.Send(board.InfoFrame());
  ASSERT_TRUE(Eventually([&] { return rig.link.infoCount.load() > infos; }, 3000));
  EXPECT_EQ(rig.link.fillFifths.load(), 4);
  const link::InfoFrame info = link::ReadInfo(rig.link);
  EXPECT_EQ(info.bufferSize, 1000);
  EXPECT_EQ(info.axisLimit, (std::vector<int32_t>{1000, 2000, 3000}));
}

TEST_F(Connected, LogsErrorFramesWithTheirTexts) {
  struct Row {
    int32_t code;
    const char* text;
  };
  const Row rows[] = {
      {1, "******* ERROR принят 6 Битый размер пакета"},
      {2, "******* ERROR принят 6 Чексуммы не совпали"},
      {3, "******* ERROR принят 6 Таймаут приема пакета"},
      {4, "******* ERROR принят 6 Нераспознанная комманда"},
      {5, "******* ERROR принят 6 Переполнение буфера чтения"},
      {6, "******* ERROR принят 6 Ошибка записи во флеш"},
      {7, "******* ERROR принят 6 Начато стирание флеша"},
      {8, "******* ERROR принят 6 Перезагрузка"},
      {9, "******* ERROR принят 6 Неизвестная ошибка [ 9 ]"},
      {-1, "******* ERROR принят 6 Неизвестная ошибка [ -1 ]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const std::size_t lines = rig.log.Count();
    board.Send(ScriptedBoard::ErrorFrame(row.code));
    ASSERT_TRUE(Eventually([&] { return rig.log.Count() > lines; }, 3000));
    const std::string last = rig.log.Last();
    const std::string text = row.text;
    ASSERT_GE(last.size(), text.size());
    EXPECT_EQ(last.substr(last.size() - text.size()), text);
  }
  // An Error frame changes nothing else.
  EXPECT_EQ(rig.link.connected.load(), 1);
}

}  // namespace
}  // namespace zelvo::testing
