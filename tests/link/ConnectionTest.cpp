// NC_Init against a scripted board: the connection sequence, and each way it can fail.
#include <gtest/gtest.h>

#include "tests/link/LinkRig.h"
#include "tests/link/ScriptedBoard.h"
#include "tests/support/TempDir.h"

namespace zelvo::testing {
namespace {

using link::FrameType;

// Both checks are needed: a thread that has cleared its flag and ended remains joinable until it
// is joined.
bool NoLinkThreadRuns(const link::ControllerLink& l) {
  return !l.senderRunning.load() && !l.receiveRunning.load() && !l.timeoutRunning.load() &&
         !l.senderThread.joinable() && !l.receiveThread.joinable() && !l.timeoutThread.joinable();
}

TEST(NC_Init, HandshakesThenAsksForInfoStatusAndSendsTheBlankCommand) {
  ScriptedBoard board;
  ASSERT_TRUE(board.ok());
  LinkRig rig(board.path());
  ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);
  EXPECT_EQ(rig.link.connected.load(), 1);
  EXPECT_EQ(rig.link.wasConnected.load(), 1);
  // Lower bounds, because the board may have answered more than once by the time the counters are
  // read.
  EXPECT_GE(rig.link.infoCount.load(), 1);
  EXPECT_GE(rig.link.statusCount.load(), 1);
  EXPECT_EQ(link::AxisCount(rig.link), 3);
  EXPECT_EQ(link::LinkLog(rig.link), "");

  // NC_Init can return before the blank command has reached the board, so the frames are examined
  // only after it arrives.
  ASSERT_TRUE(board.WaitForCount(FrameType::Command, 1, 2000));
  const auto frames = board.Frames();
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[0].type, FrameType::Handshake);
  EXPECT_EQ(frames[0].sequence, 4);
  EXPECT_TRUE(frames[0].payload.empty());
  EXPECT_EQ(frames[1].type, FrameType::InfoRequest);
  EXPECT_EQ(frames[2].type, FrameType::StatusRequest);
  EXPECT_EQ(frames[3].type, FrameType::Command);
  EXPECT_EQ(frames[3].payload, std::vector<uint8_t>(400, 0));

  // Closing must undo everything checked above: threads joined, port closed and both connection
  // flags back to 0.
  link::NC_Close(rig.link);
  EXPECT_TRUE(NoLinkThreadRuns(rig.link));
  EXPECT_FALSE(rig.link.portHandle.IsOpen());
  EXPECT_EQ(rig.link.connected.load(), 0);
  EXPECT_EQ(rig.link.wasConnected.load(), 0);
}

TEST(NC_Init, AMissingPortFailsAtOnceAndLeavesNoThread) {
  TempDir dir;
  // The path lies in a fresh temporary folder, so no device can exist there.
  LinkRig rig((dir / "no-such-device").string());
  EXPECT_EQ(link::NC_Init(rig.link), 0);
  EXPECT_EQ(link::LinkLog(rig.link), "|NC_Init -> Порт не открывается");
  EXPECT_TRUE(NoLinkThreadRuns(rig.link));
}

TEST(NC_Init, ABoardThatNeverAcknowledgesIsGivenUpAfterRepeatedHandshakes) {
  Script script;
  // The board receives the handshakes but never confirms one, so the connection cannot get past
  // its first stage.
  script.ackHandshake = false;
  ScriptedBoard board(script);
  LinkRig rig(board.path());
  EXPECT_EQ(link::NC_Init(rig.link), 0);
  EXPECT_EQ(link::LinkLog(rig.link), "|NC_Init -> Не дождались соединения (нет ответа)");
  EXPECT_TRUE(NoLinkThreadRuns(rig.link));
  EXPECT_FALSE(rig.link.portHandle.IsOpen());
  // 2 s of 150 ms countdowns: about a dozen tries, only handshakes.
  const auto frames = board.Frames();
  // 2000 / 150 gives about 13 tries; the bound of 5 still holds when the machine is slow.
  EXPECT_GE(frames.size(), 5u);
  // Equal counts mean that no Info or Status request went out before an acknowledgement.
  EXPECT_EQ(ScriptedBoard::Count(frames, FrameType::Handshake), frames.size());
}

TEST(NC_Init, ABoardThatDoesNotIdentifyIsAskedTwiceThenGivenUp) {
  struct Row {
    const char* name;
    bool answerInfo;
    bool answerStatus;
    FrameType request;
    const char* text;
  };
  // Each row silences one answer. In the second the Info still arrives, so the sequence gets as
  // far as the Status request before it stalls, and the text names the stage that failed.
  const Row rows[] = {
      {"no Info", false, true, FrameType::InfoRequest,
       "|NC_Init -> Не дождались пакета с инфой о контроллере (нет ответа)"},
      {"no Status", true, false, FrameType::StatusRequest,
       "|NC_Init -> Не дождались пакета с позицией от контроллера (нет ответа)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Script script;
    script.answerInfo = row.answerInfo;
    script.answerStatusRequest = row.answerStatus;
    ScriptedBoard board(script);
    LinkRig rig(board.path());
    EXPECT_EQ(link::NC_Init(rig.link), 0);
    EXPECT_EQ(link::LinkLog(rig.link), row.text);
    EXPECT_TRUE(NoLinkThreadRuns(rig.link));
    const auto asked = board.FramesOf(row.request);
    // Exactly two: one request and one repeat. This is an assertion because both entries are
    // indexed below.
    ASSERT_EQ(asked.size(), 2u);
    // The second request follows the first after about 0.7 s.
    EXPECT_GE(asked[1].atMs - asked[0].atMs, 500);
  }
}

TEST(NC_Init, ReconnectsAfterACloseWithFreshCounters) {
  ScriptedBoard board;
  LinkRig rig(board.path());
  ASSERT_EQ(link::NC_Init(rig.link), 1);
  link::NC_Close(rig.link);
  // Drops the frames of the first connection, so that the first frame found below belongs to the
  // second.
  board.ClearFrames();
  ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);
  // Exactly 1 shows that the counter was reset; carried over from the first connection it would be
  // at least 2.
  EXPECT_EQ(rig.link.infoCount.load(), 1);
  ASSERT_TRUE(board.WaitForCount(FrameType::Handshake, 1, 1000));
  EXPECT_EQ(board.Frames()[0].type, FrameType::Handshake);
}

TEST(ProgramExit, EndsTheLinkThreadsAndClosesThePort) {
  ScriptedBoard board;
  LinkRig rig(board.path());
  ASSERT_EQ(link::NC_Init(rig.link), 1);
  int pumped = 0;
  EXPECT_EQ(link::ProgramExit(rig.link, [&] { ++pumped; }), 1);
  EXPECT_TRUE(NoLinkThreadRuns(rig.link));
  EXPECT_FALSE(rig.link.portHandle.IsOpen());
  // The request stays set after the exit, which is why the program-ending value below is written
  // by hand.
  EXPECT_EQ(rig.link.stopRequest.load(), link::kCloseLink);
  // A program that is ending never connects again.
  rig.link.stopRequest = link::kProgramEnding;
  // The board and its path are the same as in the connection that succeeded above, so the refusal
  // comes from the stop request and not from the port.
  EXPECT_EQ(link::NC_Init(rig.link), 0);
  EXPECT_EQ(link::LinkLog(rig.link), "|NC_Init -> Завершение программы");
  EXPECT_TRUE(NoLinkThreadRuns(rig.link));
}

}  // namespace
}  // namespace zelvo::testing
