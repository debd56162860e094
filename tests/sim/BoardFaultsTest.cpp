// Each fault option of the board does what it says, reproducibly from the seed.
#include <gtest/gtest.h>

#include "tests/sim/BoardOnLine.h"

namespace zelvo::sim {
namespace {

using link::FrameType;
using namespace std::chrono_literals;
using testing::BoardOnLine;
using testing::Bytes;
using testing::Fast;

// Options for a board without line-rate limits and with the given faults. A fault text that does
// not parse is reported as a test failure. The restart time of 300 ms keeps the reset test well
// inside its wait of 3 s.
BoardOptions WithFaults(const char* faults, uint32_t seed = 7) {
  BoardOptions options = Fast();
  std::string error;
  EXPECT_TRUE(ParseFaults(faults, options.faults, &error)) << error;
  options.seed = seed;
  options.restartMs = 300;
  return options;
}

// Twenty one-byte StreamData frames in one go; returns the bytes the board kept.
Bytes KeptOfTwenty(BoardOnLine& b) {
  // Each frame carries its own sequence number as its single data byte, so the bytes kept tell
  // exactly which frames survived.
  Bytes burst;
  for (uint8_t i = 1; i <= 20; ++i) {
    const Bytes frame = testing::StreamFrame(i, {i});
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  EXPECT_TRUE(b.line.Write(burst));
  // Dropped frames are counted as received too, so the count reaches 20 however many are lost.
  EXPECT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.framesReceived == 20; }, 5s));
  return b.board.ReceivedStream();
}

TEST(BoardFaults, DropLosesFramesTheSameWayForTheSameSeed) {
  BoardOnLine first(WithFaults("drop=0.5"));
  BoardOnLine second(WithFaults("drop=0.5"));
  BoardOnLine other(WithFaults("drop=0.5", 99));
  const Bytes kept = KeptOfTwenty(first);
  // The seed is fixed, so the outcome does not change from run to run; keeping all or none of
  // twenty frames at even odds would be about two in a million.
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), 20u);
  EXPECT_EQ(first.board.View().framesDropped, 20 - kept.size());
  EXPECT_EQ(KeptOfTwenty(second), kept);
  EXPECT_NE(KeptOfTwenty(other), kept);
  // Only the frames taken were answered.
  std::size_t replies = 0;
  while (first.line.NextReply(200)) ++replies;
  // The loop above ends at the first 200 ms without a reply, so a reply to a dropped frame would
  // be counted here and break the match.
  EXPECT_EQ(replies, kept.size());
}

TEST(BoardFaults, CorruptFlipsOneByteOfASentFrame) {
  BoardOnLine b(WithFaults("corrupt=1"));
  ASSERT_TRUE(b.line.Write(testing::kHandshake));
  Bytes raw;
  // Read as raw bytes, because a flipped byte leaves the frame with a checksum that does not
  // match.
  ASSERT_TRUE(b.line.ReadFor(300, raw));
  const Bytes ack = {0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00};
  ASSERT_EQ(raw.size(), ack.size());
  int flipped = 0;
  for (std::size_t i = 0; i < ack.size(); ++i)
    if (raw[i] != ack[i]) {
      ++flipped;
      // The damaged byte has all eight bits inverted, for example 0x09 becomes 0xF6.
      EXPECT_EQ(raw[i], ack[i] ^ 0xFF);
    }
  EXPECT_EQ(flipped, 1);
}

TEST(BoardFaults, DelayHoldsRepliesAndABusyBoardOverflowsItsReadBuffer) {
  BoardOnLine b(WithFaults("delay=300"));
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(b.line.Write(testing::kHandshake));
  ASSERT_TRUE(b.line.NextFrameOfType(FrameType::Ack, 2000));
  // Allows 10 ms of slack below the delay of 300 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 290ms);

  // While it holds a reply it takes no frame; three more full frames overflow its 2048 bytes.
  Bytes burst = testing::kHandshake;
  for (uint8_t seq = 1; seq <= 3; ++seq) {
    const Bytes frame = testing::StreamFrame(seq, Bytes(1000, 0x17));
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  // Each stream frame is 1000 data bytes and 8 of header, so 3024 bytes queue up behind the
  // handshake whose reply is being held.
  ASSERT_TRUE(b.line.Write(burst));
  const auto error = b.line.NextFrameOfType(FrameType::Error, 3000);
  ASSERT_TRUE(error);
  EXPECT_EQ(link::ReadI32(error->data() + link::error::errorCode), link::kReadOverflow);
  // None of the 3000 data bytes reached the stream buffer.
  EXPECT_EQ(b.board.View().bufferFill, 0);
}

TEST(BoardFaults, RejectAnswersReplyCode2AndTakesNothing) {
  BoardOnLine b(WithFaults("reject=1"));
  ASSERT_TRUE(b.line.Write(testing::StreamFrame(1, Bytes(100, 0x17))));
  const auto reply = b.line.NextReply(2000);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[link::status::replyCode], 2);
  // A command that wants an acknowledgement is refused the same way and not carried out.
  ASSERT_TRUE(b.line.Write(testing::CommandFrame({2})));
  const auto refused = b.line.NextReply(2000);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[link::status::replyCode], 2);
  const BoardView view = b.board.View();
  EXPECT_EQ(view.bufferFill, 0);
  // Counts the refused stream frame but not the refused command.
  EXPECT_EQ(view.framesRejected, 1u);
  // Command 2 starts execution, so a board that had carried it out would be running.
  EXPECT_FALSE(view.running);
}

TEST(BoardFaults, SilentAfterStopsAnswering) {
  BoardOnLine b(WithFaults("silent-after=2"));
  EXPECT_TRUE(b.Ask(testing::kHandshake, FrameType::Ack));
  EXPECT_TRUE(b.Ask(testing::kHandshake, FrameType::Ack));
  EXPECT_FALSE(b.Ask(testing::BareFrame(FrameType::InfoRequest), FrameType::Info, 300));
  EXPECT_TRUE(b.board.View().silent);
  // The third frame was still received and counted; just its answer is missing.
  EXPECT_EQ(b.board.View().framesReceived, 3u);
}

TEST(BoardFaults, ResetAfterRestartsTheBoardOnce) {
  BoardOnLine b(WithFaults("reset-after=3"));
  // Command 8 sets the positions: the code is followed by one 32-bit value for each of the four
  // axes.
  Bytes setPositions = {8};
  for (int32_t v : {11, 22, 33, 44}) link::AppendU32(setPositions, static_cast<uint32_t>(v));
  ASSERT_TRUE(b.Ask(testing::CommandFrame(setPositions), FrameType::Status));
  ASSERT_TRUE(b.Ask(testing::StreamFrame(1, Bytes(200, 0x17)), FrameType::Status));
  // The third frame, which sets off the restart, is still answered with the old state: position 44
  // and 200 bytes in the buffer.
  const auto before = b.Ask(testing::BareFrame(FrameType::StatusRequest), FrameType::Status);
  ASSERT_TRUE(before);
  EXPECT_EQ(testing::Position(*before, 3), 44);
  EXPECT_EQ(testing::StatusField(*before, link::status::bufferFill), 200);

  // The board counts as silent while it restarts, so this waits until it answers again.
  ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return !v.silent; }, 3s));
  b.line.Discard();
  const auto after = b.Ask(testing::BareFrame(FrameType::StatusRequest), FrameType::Status);
  ASSERT_TRUE(after);
  for (int axis = 0; axis < 4; ++axis) EXPECT_EQ(testing::Position(*after, axis), 0);
  EXPECT_EQ(testing::StatusField(*after, link::status::bufferFill), 0);
  EXPECT_EQ(b.board.View().restarts, 1u);
  // Once only: later frames are answered as usual.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(b.Ask(testing::kHandshake, FrameType::Ack));
  // Five frames have arrived since the restart, the status request and four handshakes, so a count
  // of three that began afresh would have restarted the board again.
  EXPECT_EQ(b.board.View().restarts, 1u);
}

TEST(BoardFaults, BareAckAfterAcknowledgesStreamDataWithAnAckFromThen) {
  BoardOnLine b(WithFaults("bare-ack-after=1"));
  ASSERT_TRUE(b.line.Write(testing::StreamFrame(1, Bytes(10, 0x17))));
  ASSERT_TRUE(b.line.NextReply(2000)) << "the first frame is answered with a Status";
  ASSERT_TRUE(b.line.Write(testing::StreamFrame(2, Bytes(10, 0x17))));
  // Read with NextFrame, since NextReply passes over a bare Ack, as the check further down shows.
  const auto second = b.line.NextFrame(2000);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)[link::frame::type], static_cast<uint8_t>(FrameType::Ack));
  EXPECT_FALSE(b.line.NextReply(300));
  // The data of both frames was taken, 10 bytes each; the fault changes the form of the answer and
  // nothing else.
  EXPECT_EQ(b.board.View().bufferFill, 20);
}

TEST(BoardFaults, UnplugAfterClosesTheLineAndTheBoardComesBackOnTheSamePath) {
  BoardOnLine b(WithFaults("unplug-after=2,unplug-for=300"));
  EXPECT_TRUE(b.Ask(testing::kHandshake, FrameType::Ack));
  EXPECT_TRUE(b.Ask(testing::kHandshake, FrameType::Ack));  // answered, then unplugged
  EXPECT_TRUE(b.line.HungUp(2000));
  // Comes after the hang-up has been seen, because before that plugged could still be true from
  // the time before the unplugging.
  ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.plugged; }, 3s));
  // The old descriptor stays hung up, so the client has to open the path anew.
  ASSERT_TRUE(b.line.Open(b.board.DevicePath()));
  EXPECT_TRUE(b.Ask(testing::kHandshake, FrameType::Ack));
}

}  // namespace
}  // namespace zelvo::sim
