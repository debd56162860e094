// The payloads of the controller commands, as the board receives them.
#include <gtest/gtest.h>

#include "tests/link/LinkRig.h"
#include "tests/link/ScriptedBoard.h"

namespace zelvo::testing {
namespace {

using link::FrameType;
using Bytes = std::vector<uint8_t>;

// The cast keeps the two's complement bits, so -30 goes out as 0xFFFFFFE2.
void PutI32(Bytes& out, int32_t v) {
  link::AppendU32(out, static_cast<uint32_t>(v));
}

// Connects to a scripted board before each test. The board is declared ahead of the rig because
// the rig is built from its path, and it is destroyed after the rig.
struct Connected : ::testing::Test {
  ScriptedBoard board;
  LinkRig rig{board.path()};
  void SetUp() override {
    ASSERT_TRUE(board.ok());
    board.Edit([](Script& s) {
      s.command = Answer::Nothing;
      s.positions = {10, 20, -30};  // the board's sense; channel 2 counts the other way
    });
    // From here on the link's position of channel 2 has the opposite sign to the board's: -30 is
    // read as 30.
    rig.settings.channels[2].invertDirection = 1;
    rig.settings.channels[0].maxSpeed = 1000;
    rig.settings.channels[1].maxSpeed = 2000.5f;
    rig.settings.channels[2].maxSpeed = 0.25f;
    ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);
    // Connecting itself sends one blank command. It has to be awaited and cleared, or the first
    // NextCommand could return it in place of the command under test.
    ASSERT_TRUE(board.WaitForCount(FrameType::Command, 1, 2000));
    board.ClearFrames();
  }
  Bytes NextCommand() {
    EXPECT_TRUE(board.WaitForCount(FrameType::Command, 1, 3000));
    const auto commands = board.FramesOf(FrameType::Command);
    // Clearing makes the next call wait for a new frame instead of finding this one again.
    board.ClearFrames();
    return commands.empty() ? Bytes{} : commands.back().payload;
  }
};

// The parameter block of a 3-channel board with K = 16, worked out by hand:
// 16 × 40000 = 640000; 16 × 40000 / 180 = 3555.6 → 3556; maxSpeed × 16 = 16000, 32008, 4.
Bytes ExpectedBlock() {
  Bytes b{11};
  PutI32(b, 640000);
  PutI32(b, 3556);
  b.push_back(5);
  PutI32(b, 16000);
  // 2000.5 × 16 is exactly 32008 and 0.25 × 16 is 4, so the scaling must come before the
  // conversion to an integer; converted first, 0.25 would give 0.
  PutI32(b, 32008);
  PutI32(b, 4);
  b.push_back(9);
  for (int i = 0; i < 3; ++i) PutI32(b, 0);
  b.push_back(10);
  for (int i = 0; i < 3; ++i) b.push_back(0);
  return b;
}

TEST_F(Connected, ConnectionSetupAndParametersCarryTheBlock) {
  const Bytes block = ExpectedBlock();
  // Four code bytes, eight 4-byte numbers and three single bytes: 4 + 32 + 3 = 39.
  ASSERT_EQ(block.size(), 39u);
  link::SendConnectionSetup(rig.link);
  Bytes setup{1};
  setup.insert(setup.end(), block.begin(), block.end());
  EXPECT_EQ(NextCommand(), setup);
  link::SendParameters(rig.link);
  EXPECT_EQ(NextCommand(), block);
}

TEST_F(Connected, SetPositionWritesTheOtherChannelsBackInTheBoardsSense) {
  ASSERT_EQ(link::ReadStatus(rig.link).axisPosition[2], 30);
  link::SendSetPosition(rig.link, 1, 500);
  Bytes expected{8};
  PutI32(expected, 10);
  PutI32(expected, 500);
  PutI32(expected, -30);
  EXPECT_EQ(NextCommand(), expected);
  // Channel 1 goes back to 20, the position the board reports, and not to the 500 sent before. The
  // new value for channel 2 is itself turned into the board's sense, 7 becoming -7.
  link::SendSetPosition(rig.link, 2, 7);
  expected = {8};
  PutI32(expected, 10);
  PutI32(expected, 20);
  PutI32(expected, -7);
  EXPECT_EQ(NextCommand(), expected);
}

TEST_F(Connected, TheOneByteCommands) {
  struct Row {
    const char* name;
    void (*send)(link::ControllerLink&);
    uint8_t code;
  };
  const Row rows[] = {
      {"start", link::SendStart, 2},
      {"start unacknowledged", link::SendStartUnacknowledged, 2},
      {"finish update", link::SendFinishUpdate, 3},
      {"enter update mode", link::SendEnterUpdateMode, 12},
  };
  board.Edit([](Script& s) { s.command = Answer::Ack; });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.send(rig.link);
    // The braces make a vector of one byte with this value; parentheses would make that many zero
    // bytes.
    EXPECT_EQ(NextCommand(), Bytes{row.code});
    // Polled, since the slot may reach this state some time after the board has the frame. The
    // next row starts only then.
    EXPECT_TRUE(Eventually([&] { return rig.link.commandState.load() == link::kSlotSent; }));
  }
  link::SendBlank(rig.link);
  EXPECT_EQ(NextCommand(), Bytes(400, 0));
}

}  // namespace
}  // namespace zelvo::testing
