// NC_Do over a pseudo-terminal: stream frames, pacing by the board's buffer, the command slot
// and the retries of both.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/link/LinkRig.h"
#include "tests/link/ScriptedBoard.h"

namespace zelvo::testing {
namespace {

using link::FrameType;

std::vector<uint8_t> Pattern(std::size_t n) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct Connected : ::testing::Test {
  explicit Connected(Script script = {}) : board(script) {}
  ScriptedBoard board;
  LinkRig rig{board.path()};
  void SetUp() override {
    ASSERT_TRUE(board.ok());
    ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);
    // The board answers every command, NC_Init's blank one too; that Ack must have been taken
    // before a test sends a frame, or it would count as the answer to that frame.
    ASSERT_TRUE(board.WaitForCount(FrameType::Command, 1, 2000));
    ASSERT_TRUE(Eventually([&] { return rig.link.ackFlag.load() == 1; }, 3000));
    board.ClearFrames();
  }
  // What the window's job start does: fill the queue while nothing streams, then hand it over.
  void Stream(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) rig.link.streamQueue.Put8(b);
    rig.link.streaming = 1;
    rig.link.semBuf.release();
  }
  std::vector<uint8_t> StreamedBytes() {
    std::vector<uint8_t> all;
    for (const HostFrame& f : board.FramesOf(FrameType::StreamData))
      all.insert(all.end(), f.payload.begin(), f.payload.end());
    return all;
  }
};

TEST_F(Connected, Sends2500BytesAsThreeFramesNumberedFromOne) {
  const auto bytes = Pattern(2500);
  Stream(bytes);
  ASSERT_TRUE(board.WaitForCount(FrameType::StreamData, 3, 5000));
  const auto frames = board.FramesOf(FrameType::StreamData);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].payload.size(), 1000u);
  EXPECT_EQ(frames[1].payload.size(), 1000u);
  EXPECT_EQ(frames[2].payload.size(), 500u);
  EXPECT_EQ(frames[0].sequence, 1);
  EXPECT_EQ(frames[1].sequence, 2);
  EXPECT_EQ(frames[2].sequence, 3);
  EXPECT_EQ(StreamedBytes(), bytes);
  EXPECT_TRUE(Eventually([&] { return rig.link.streaming.load() == 0; }));
  EXPECT_EQ(rig.link.streamQueue.Count(), 0);
}

struct Unanswered : Connected {
  Unanswered() : Connected(Script{.stream = Answer::Nothing}) {}
};

// The board answers frame 1 only after the host has sent it again, then answers the first
// copy too, late. That late answer must not acknowledge frame 2, which the board never got.
TEST_F(Unanswered, ALateAnswerToAResentFrameDoesNotAcknowledgeTheNextOne) {
  Stream(Pattern(2000));
  ASSERT_TRUE(board.WaitForCount(FrameType::StreamData, 2, 5000)) << "frame 1 was not sent again";
  board.Send(board.StatusFrame(1));  // answers the second copy
  base::SleepMs(200);
  board.Send(board.StatusFrame(1));  // the first copy's answer, late
  // Frame 2 goes unanswered, so the host has to send it again.
  ASSERT_TRUE(board.WaitFor(
      [](const std::vector<HostFrame>& fs) {
        int copies = 0;
        for (const HostFrame& f : fs) copies += f.type == FrameType::StreamData && f.sequence == 2;
        return copies >= 2;
      },
      8000))
      << "the late answer was taken for frame 2's";
  EXPECT_EQ(rig.link.streaming.load(), 1);
  board.Send(board.StatusFrame(1));
  EXPECT_TRUE(Eventually([&] { return rig.link.streaming.load() == 0; }, 8000));
}

struct AckedByStatus : Connected {
  AckedByStatus() : Connected(Script{.stream = Answer::StatusAck}) {}
  // Copies of the stream frame with this sequence number that reached the board.
  std::size_t Copies(uint8_t sequence) {
    std::size_t n = 0;
    for (const HostFrame& f : board.FramesOf(FrameType::StreamData)) n += f.sequence == sequence;
    return n;
  }
};

// Once a Status frame acknowledged stream data, a bare Ack does not, within this connection.
// A new connection learns afresh: a board put in the place of the first, or the same board in
// another program, may acknowledge with bare Acks.
TEST_F(AckedByStatus, ANewConnectionTakesBareAcksAgain) {
  Stream(Pattern(300));
  ASSERT_TRUE(Eventually([&] { return rig.link.streaming.load() == 0; }));
  EXPECT_EQ(rig.link.streamAckedByStatus.load(), 1);
  link::NC_Close(rig.link);
  board.Edit([](Script& s) { s.stream = Answer::Ack; });
  ASSERT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);
  ASSERT_TRUE(board.WaitForCount(FrameType::Command, 1, 2000));  // this connection's blank command
  ASSERT_TRUE(Eventually([&] { return rig.link.ackFlag.load() == 1; }, 3000));
  board.ClearFrames();
  Stream(Pattern(300));
  ASSERT_TRUE(Eventually([&] { return rig.link.streaming.load() == 0; }, 3000))
      << "the bare Ack was refused";
  EXPECT_EQ(Copies(1), 1u);
  EXPECT_EQ(rig.link.connected.load(), 1);
}

// A board that acknowledged stream data with Status frames and then answers a frame only with
// bare Acks, try after try, is not trusted: the transfer is cut and the connection renewed,
// instead of the frame going out twenty times.
TEST_F(AckedByStatus, ABoardThatTurnsToBareAcksIsNotTrusted) {
  Stream(Pattern(300));
  ASSERT_TRUE(Eventually([&] { return rig.link.streaming.load() == 0; }));
  board.Edit([](Script& s) { s.stream = Answer::Ack; });
  board.ClearFrames();
  Stream(Pattern(3000));
  const std::string text = "|NC_Do -> Ошибка передачи: поток подтверждён Ack вместо Status";
  ASSERT_TRUE(
      Eventually([&] { return link::LinkLog(rig.link).find(text) != std::string::npos; }, 15000))
      << link::LinkLog(rig.link);
  EXPECT_EQ(Copies(2), 3u);
  EXPECT_EQ(rig.link.streaming.load(), 0);
  EXPECT_EQ(rig.link.streamCut.load(), 1);
  EXPECT_EQ(rig.link.streamQueue.Count(), 0);
  // The sender's own handshake renews the connection, which learns afresh.
  EXPECT_TRUE(Eventually([&] { return rig.link.connected.load() == 1; }, 3000));
  EXPECT_EQ(rig.link.streamAckedByStatus.load(), 0);
}

// A bare Ack says nothing of the board's buffer: the bytes it took count as buffered until a
// Status reports the fill, and the sender asks for one instead of sending on an old fill.
TEST_F(Connected, AfterABareAckTheSenderAsksForTheFillBeforeItSendsMore) {
  Stream(Pattern(3000));  // 1000-byte frames into a 1000-byte buffer reported empty
  ASSERT_TRUE(Eventually([&] { return rig.link.streaming.load() == 0; }, 8000));
  std::vector<FrameType> order;
  for (const HostFrame& f : board.Frames())
    if (f.type == FrameType::StreamData || f.type == FrameType::StatusRequest)
      order.push_back(f.type);
  const std::vector<FrameType> expected = {FrameType::StreamData, FrameType::StatusRequest,
                                           FrameType::StreamData, FrameType::StatusRequest,
                                           FrameType::StreamData};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(StreamedBytes(), Pattern(3000));
}

// The board answers a start only after the host sent it twice, then answers the first copy
// too, late. That late Ack must not pass for the answer to the stream frame that follows,
// which the board never answers: the frame has to go out again.
TEST_F(Connected, ALateAnswerToARepeatedCommandDoesNotAcknowledgeTheNextFrame) {
  board.Edit([](Script& s) {
    s.command = Answer::Nothing;
    s.stream = Answer::Nothing;
  });
  link::SendStart(rig.link);
  ASSERT_TRUE(board.WaitForCount(FrameType::Command, 2, 2000));
  board.Send(link::BuildFrame(FrameType::Ack, 0));  // answers the second copy
  ASSERT_TRUE(Eventually([&] { return rig.link.commandState.load() == link::kSlotSent; }, 2000));
  Stream(Pattern(500));
  base::SleepMs(200);
  board.Send(link::BuildFrame(FrameType::Ack, 0));  // the first copy's answer, late
  ASSERT_TRUE(board.WaitForCount(FrameType::StreamData, 2, 8000))
      << "the late Ack was taken for the frame's";
  EXPECT_EQ(rig.link.streaming.load(), 1);
  EXPECT_EQ(rig.link.connected.load(), 1);
}

TEST_F(Connected, SequenceNumbersWrapAfter255) {
  const auto bytes = Pattern(255 * 1000 + 1);
  Stream(bytes);
  ASSERT_TRUE(board.WaitForCount(FrameType::StreamData, 256, 20000));
  const auto frames = board.FramesOf(FrameType::StreamData);
  EXPECT_EQ(frames[254].sequence, 255);
  EXPECT_EQ(frames[255].sequence, 0);
  EXPECT_EQ(frames[255].payload.size(), 1u);
  EXPECT_EQ(StreamedBytes(), bytes);
}

TEST_F(Connected, HoldsStreamDataWhileTheBufferIsThreeFifthsFullAndResumesWhenItDrains) {
  // Every StreamData frame is answered by a Status frame that acknowledges it and reports 600
  // of 1000 bytes buffered.
  board.Edit([](Script& s) {
    s.stream = Answer::StatusAck;
    s.bufferFill = 600;
  });
  const auto bytes = Pattern(3000);
  Stream(bytes);
  ASSERT_TRUE(board.WaitForCount(FrameType::StreamData, 1, 3000));
  base::SleepMs(600);
  EXPECT_EQ(board.FramesOf(FrameType::StreamData).size(), 1u);
  EXPECT_EQ(rig.link.fillFifths.load(), 3);
  EXPECT_EQ(rig.link.streaming.load(), 1);

  board.Edit([](Script& s) { s.bufferFill = 599; });
  board.Send(board.StatusFrame(0));  // the board drained below three fifths
  ASSERT_TRUE(board.WaitForCount(FrameType::StreamData, 3, 5000));
  EXPECT_EQ(StreamedBytes(), bytes);
  EXPECT_TRUE(Eventually([&] { return rig.link.streaming.load() == 0; }));
}

TEST_F(Connected, ACommandWithoutAcknowledgementIsDoneOnceWritten) {
  board.Edit([](Script& s) { s.command = Answer::Nothing; });
  link::SendFinishUpdate(rig.link);
  EXPECT_TRUE(Eventually([&] { return rig.link.commandState.load() == link::kSlotSent; }));
  ASSERT_TRUE(board.WaitForCount(FrameType::Command, 1, 2000));
  base::SleepMs(300);
  const auto commands = board.FramesOf(FrameType::Command);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].payload, std::vector<uint8_t>{3});
  EXPECT_EQ(commands[0].sequence, 0);
  EXPECT_EQ(rig.link.connected.load(), 1);
}

TEST_F(Connected, ACommandNeverAcknowledgedIsSentFourTimesThenTheLinkDrops) {
  board.Edit([](Script& s) { s.command = Answer::Nothing; });
  link::SendStart(rig.link);
  ASSERT_TRUE(Eventually([&] { return rig.link.commandState.load() == link::kSlotFailed; }));
  EXPECT_EQ(rig.link.connected.load(), 0);
  EXPECT_NE(link::LinkLog(rig.link).find("|NC_Do -> Ошибка передачи нет ACK"), std::string::npos);
  const auto commands = board.FramesOf(FrameType::Command);
  ASSERT_EQ(commands.size(), 4u);
  for (const HostFrame& f : commands) EXPECT_EQ(f.payload, std::vector<uint8_t>{2});
  // Each try waits out its own 100 ms countdown.
  for (std::size_t i = 1; i < commands.size(); ++i)
    EXPECT_GE(commands[i].atMs - commands[i - 1].atMs, 90);
}

TEST_F(Connected, AnAnswerThatComesAfterTheLastCountdownStillAcknowledgesTheCommand) {
  // A board still busy with what came before reads the command only after the host's four
  // countdowns ran out; every copy is the same command, so its late answer counts.
  board.Edit([](Script& s) { s.commandDelayMs = 700; });
  link::SendStart(rig.link);
  ASSERT_TRUE(Eventually([&] { return rig.link.commandState.load() != link::kSlotQueued; }, 4000));
  EXPECT_EQ(rig.link.commandState.load(), link::kSlotSent);
  EXPECT_EQ(rig.link.connected.load(), 1) << link::LinkLog(rig.link);
  ASSERT_TRUE(board.WaitForCount(FrameType::Command, 4, 4000));
  base::SleepMs(800);
  EXPECT_EQ(board.FramesOf(FrameType::Command).size(), 4u);  // no copy beyond the four tries
}

TEST_F(Connected, RejectionsResendWithoutUsingUpTries) {
  // Six rejections in a row would exhaust four counted tries; they must not count.
  board.Edit([](Script& s) { s.rejectCommands = 6; });
  link::SendStart(rig.link);
  ASSERT_TRUE(Eventually([&] { return rig.link.commandState.load() == link::kSlotSent; }));
  EXPECT_EQ(board.FramesOf(FrameType::Command).size(), 7u);
  EXPECT_EQ(rig.link.connected.load(), 1);
  EXPECT_EQ(rig.link.ackFlag.load(), 1);
}

TEST_F(Connected, ARejectionSetsNoAcknowledgement) {
  board.Edit([](Script& s) {
    s.rejectCommands = 1;
    s.command = Answer::Nothing;
  });
  link::SendStart(rig.link);
  // Rejected once, then four silent countdowns: five frames and a failure, never an ack.
  ASSERT_TRUE(Eventually([&] { return rig.link.commandState.load() == link::kSlotFailed; }));
  EXPECT_EQ(board.FramesOf(FrameType::Command).size(), 5u);
  EXPECT_EQ(rig.link.ackFlag.load(), 0);
}

TEST_F(Connected, CommandsFromTwoThreadsAllArriveWhole) {
  board.Edit([](Script& s) { s.command = Answer::Nothing; });
  auto queueMany = [&](uint8_t tag) {
    for (uint8_t i = 0; i < 10; ++i) {
      const uint8_t payload[] = {99, tag, i, static_cast<uint8_t>(tag ^ i)};
      EXPECT_TRUE(link::QueueCommand(rig.link, payload, false));
    }
  };
  std::thread a(queueMany, 1), b(queueMany, 2);
  a.join();
  b.join();
  ASSERT_TRUE(board.WaitForCount(FrameType::Command, 20, 10000));
  std::set<std::vector<uint8_t>> seen;
  for (const HostFrame& f : board.FramesOf(FrameType::Command)) seen.insert(f.payload);
  EXPECT_EQ(seen.size(), 20u);  // none overwritten before the sender took it
  for (uint8_t tag : {1, 2})
    for (uint8_t i = 0; i < 10; ++i)
      EXPECT_TRUE(seen.count({99, tag, i, static_cast<uint8_t>(tag ^ i)}))
          << int(tag) << " " << int(i);
}

TEST_F(Connected, ACommandQueuedWhileDisconnectedIsDropped) {
  rig.link.connected = 0;
  const uint8_t before = rig.link.commandState.load();
  const uint8_t payload[] = {42};
  EXPECT_FALSE(link::QueueCommand(rig.link, payload, true));
  link::QueueBareFrame(rig.link, FrameType::StatusRequest, false);
  EXPECT_EQ(rig.link.commandState.load(), before);
  base::SleepMs(200);
  EXPECT_EQ(board.FramesOf(FrameType::Command).size(), 0u);
  EXPECT_EQ(board.FramesOf(FrameType::StatusRequest).size(), 0u);
}

TEST_F(Connected, StopEndsTheStreamAtOnceAndEmptiesTheQueue) {
  // The board takes one frame and reports its buffer three fifths full: the job is mid-stream.
  board.Edit([](Script& s) {
    s.stream = Answer::StatusAck;
    s.bufferFill = 700;
  });
  Stream(Pattern(20000));
  ASSERT_TRUE(board.WaitForCount(FrameType::StreamData, 1, 3000));
  link::Stop(rig.link);
  EXPECT_EQ(rig.link.streaming.load(), 0);
  EXPECT_EQ(rig.link.streamQueue.Count(), 0);
  ASSERT_TRUE(board.WaitForCount(FrameType::Command, 1, 2000));
  EXPECT_EQ(board.FramesOf(FrameType::Command)[0].payload, std::vector<uint8_t>{4});
  // Even when the buffer drains, nothing more of the stopped job goes out.
  board.Edit([](Script& s) { s.bufferFill = 0; });
  board.Send(board.StatusFrame(0));
  base::SleepMs(300);
  EXPECT_EQ(board.FramesOf(FrameType::StreamData).size(), 1u);
  EXPECT_EQ(rig.link.pauseMonitor.load(), link::kMonitorRuns);
}

}  // namespace
}  // namespace zelvo::testing
