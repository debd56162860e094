// The board on a real pseudo-terminal, driven with hand-built frames.
#include <gtest/gtest.h>

#include "sim/Board.h"
#include "tests/sim/BoardOnLine.h"
#include "tests/sim/StreamBuilder.h"

namespace zelvo::sim {
namespace {

using link::FrameType;
using namespace std::chrono_literals;
using testing::BoardOnLine;
using testing::Bytes;
using testing::Fast;
using testing::StreamBuilder;

TEST(Board, TheHandshakeIsAcknowledged) {
  BoardOnLine b;
  ASSERT_TRUE(b.line.Write(testing::kHandshake));
  const auto ack = b.line.NextFrame(1000);
  ASSERT_TRUE(ack);
  // Type 1, length 8, checksum 1 + 8 = 9.
  EXPECT_EQ(*ack, (Bytes{0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00}));
  EXPECT_EQ(b.board.View().framesReceived, 1u);
}

TEST(Board, InfoCarriesTheDocumentedLayout) {
  BoardOptions options = Fast();
  options.axes = 3;
  options.bufferSize = 5000;
  options.clockHz = 12345678;
  options.versionMajor = 2;
  options.versionMinor = 7;
  // Three limits to match the three axes, one of them negative to show that the sign survives the
  // trip.
  options.axisLimit = {1000, -2000, 3000};
  BoardOnLine b(options);
  const auto info = b.Ask(testing::BareFrame(FrameType::InfoRequest), FrameType::Info);
  ASSERT_TRUE(info);
  const Bytes& f = *info;
  // 24 fixed bytes and four for each axis: 36 for the three axes here.
  ASSERT_EQ(f.size(), 24u + 3 * 4);
  // The length field counts the whole frame, header included.
  EXPECT_EQ(link::ReadU16(f.data() + link::frame::length), f.size());
  EXPECT_EQ(link::ReadU32(f.data()), link::FrameChecksum(f.data(), f.size()));
  EXPECT_EQ(f[link::info::controllerType], 1);
  EXPECT_EQ(f[link::info::firmwareMajor], 2);
  EXPECT_EQ(f[link::info::firmwareMinor], 7);
  EXPECT_EQ(f[link::info::axisCount], 3);
  EXPECT_EQ(f[link::info::outputCount], 8);
  EXPECT_EQ(f[link::info::inputCount], 8);
  EXPECT_EQ(f[link::info::portCount], 1);
  EXPECT_EQ(f[link::info::moduleCount], 0);
  EXPECT_EQ(link::ReadI32(f.data() + link::info::bufferSize), 5000);
  EXPECT_EQ(link::ReadI32(f.data() + link::info::clockFrequency), 12345678);
  EXPECT_EQ(link::ReadI32(f.data() + link::info::axisLimit + 0), 1000);
  EXPECT_EQ(link::ReadI32(f.data() + link::info::axisLimit + 4), -2000);
  EXPECT_EQ(link::ReadI32(f.data() + link::info::axisLimit + 8), 3000);
}

TEST(Board, StatusCarriesPositionsFillAndInputs) {
  BoardOptions options = Fast();
  options.axes = 3;
  BoardOnLine b(options);
  Bytes setPositions = {8};
  for (int32_t v : {10, -500, 123456}) link::AppendU32(setPositions, static_cast<uint32_t>(v));
  ASSERT_TRUE(b.line.Write(testing::CommandFrame(setPositions)));
  // Waits on the board's own view until the command has taken effect, without relying on an answer
  // over the line.
  ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.positions[1] == -500; }, 2s));
  // No start command is given, so the bytes stay in the buffer and the fill reads 300 below.
  b.SendStream(Bytes(300, 0x17));
  b.line.Discard();
  const auto status = b.Status();
  ASSERT_TRUE(status);
  const Bytes& f = *status;
  // The size does not follow the axis count: with three axes the fourth position is still there
  // and reads 0.
  ASSERT_EQ(f.size(), 64u);
  EXPECT_EQ(link::ReadU32(f.data()), link::FrameChecksum(f.data(), f.size()));
  // Code 0 marks a Status that was asked for; the answers to stream frames carry 1 for taken or 2
  // for refused.
  EXPECT_EQ(f[link::status::replyCode], 0);
  EXPECT_EQ(testing::StatusField(f, link::status::bufferFill), 300);
  // All eight input lines read high while no limit switch is engaged.
  EXPECT_EQ(testing::StatusField(f, link::status::inputLines), 0xFF);
  EXPECT_EQ(testing::Position(f, 0), 10);
  EXPECT_EQ(testing::Position(f, 1), -500);
  EXPECT_EQ(testing::Position(f, 2), 123456);
  EXPECT_EQ(testing::Position(f, 3), 0);
}

TEST(Board, TheBufferFillsAndRefusesWhatDoesNotFit) {
  BoardOptions options = Fast();
  options.bufferSize = 2500;
  BoardOnLine b(options);
  struct Row {
    uint8_t sequence;
    int replyCode;
    int32_t fill;
  };
  // The third frame does not fit; the fourth repeats the second and is not taken twice;
  // a short frame still fits.
  const Row rows[] = {{1, 1, 1000}, {2, 1, 2000}, {3, 2, 2000}, {2, 1, 2000}, {3, 2, 2000}};
  // Two frames bring the fill to 2000 of 2500 bytes, so a third of 1000 would need 3000 and is
  // refused. The repeat of frame 2 is answered with 1, as a sender whose answer got lost needs to
  // move on, but the fill stays at 2000.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sequence);
    // The data bytes equal the sequence number, so the stream compared at the end shows which
    // frames were stored.
    ASSERT_TRUE(b.line.Write(testing::StreamFrame(row.sequence, Bytes(1000, row.sequence))));
    const auto reply = b.line.NextReply(2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[link::status::replyCode], row.replyCode);
    EXPECT_EQ(testing::StatusField(*reply, link::status::bufferFill), row.fill);
  }
  // A refused frame does not use up its number: 3 is still new, and its 500 bytes fill the buffer
  // to exactly 2500.
  ASSERT_TRUE(b.line.Write(testing::StreamFrame(3, Bytes(500, 3))));
  const auto reply = b.line.NextReply(2000);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[link::status::replyCode], 1);
  EXPECT_EQ(testing::StatusField(*reply, link::status::bufferFill), 2500);

  const BoardView view = b.board.View();
  EXPECT_EQ(view.framesRejected, 2u);
  EXPECT_EQ(view.framesDuplicated, 1u);
  Bytes expected(1000, 1);
  expected.insert(expected.end(), 1000, 2);
  expected.insert(expected.end(), 500, 3);
  EXPECT_EQ(b.board.ReceivedStream(), expected);
}

TEST(Board, ANewHandshakeStartsTheSequenceAfresh) {
  BoardOnLine b;
  b.SendStream(Bytes(10, 0x17), 1);
  // Without this handshake the second frame numbered 1 would pass for a repeat, answered as taken
  // but not stored, and the fill would stay at 10.
  ASSERT_TRUE(b.Ask(testing::kHandshake, FrameType::Ack));
  b.SendStream(Bytes(10, 0x17), 1);  // the same number on the new connection is new data
  EXPECT_EQ(b.board.View().bufferFill, 20);
  EXPECT_EQ(b.board.View().framesDuplicated, 0u);
}

TEST(Board, ReceiveFaultsAreAnsweredWithTheirErrorCodes) {
  struct Row {
    const char* name;
    Bytes bytes;
    int32_t code;
  };
  Bytes badChecksum = testing::BareFrame(FrameType::StatusRequest);
  badChecksum[0] ^= 1;
  Bytes tooLong = testing::BareFrame(FrameType::StatusRequest);
  // One above the limit. The checksum is not brought up to date, yet the expected answer is a bad
  // size: the length is judged before the checksum.
  link::WriteU16(tooLong.data() + link::frame::length, 1009);
  Bytes tooShort = testing::BareFrame(FrameType::StatusRequest);
  link::WriteU16(tooShort.data() + link::frame::length, 4);
  const Bytes whole = testing::StreamFrame(1, Bytes(100, 0x17));
  // 40 of 108 bytes; the rest never follows, so the board has to give up waiting by itself.
  const Bytes started(whole.begin(), whole.begin() + 40);
  const Row rows[] = {
      {"bad checksum", badChecksum, link::kBadChecksum},
      {"length above 1008", tooLong, link::kBadSize},
      {"length below the header", tooShort, link::kBadSize},
      {"a frame that stops arriving", started, link::kFrameTimeout},
      {"an unknown command code", testing::CommandFrame({99}), link::kUnknownCommand},
      {"a frame type the board does not take", testing::BareFrame(FrameType::Ack),
       link::kUnknownCommand},
  };
  BoardOnLine b;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto error = b.Ask(row.bytes, FrameType::Error);
    ASSERT_TRUE(error);
    ASSERT_EQ(error->size(), 12u);
    EXPECT_EQ(link::ReadI32(error->data() + link::error::errorCode), row.code);
    // The receiver starts clean: the next frame is answered.
    EXPECT_TRUE(b.Ask(testing::kHandshake, FrameType::Ack));
  }
  // The 100 data bytes announced by the unfinished frame must not have been stored, not even in
  // part.
  EXPECT_EQ(b.board.View().bufferFill, 0);
}

TEST(Board, AnEncodedStreamExecutesToItsTargets) {
  BoardOptions options = Fast();
  options.timeScale = 20;
  BoardOnLine b(options);
  // Each set direction bit means a positive move. With a factor of 2 the 2 * 3000 ticks move lead
  // axis 0 by 3000; the mask 0b0110 gives 1200 and 2999 to axes 1 and 2, and bit 1 is clear in
  // 0b0101, so axis 1 ends at -1200. The second move leads with axis 3, whose bit is clear: 2 *
  // 700 ticks make -700.
  const Bytes stream = StreamBuilder()
                           .Factor(2)
                           .StartSpeed(200)
                           .Line(0)
                           .Feed(8000)
                           .Accel(40000)
                           .Lead(0)
                           .Directions(0b0101)
                           .Mask(0b0110)
                           .Interp(2 * 3000, {1200, 2999})
                           .Line(3)
                           .Lead(3)
                           .Directions(0b0001)
                           .Move32(2 * 700)
                           .Line(6)
                           .bytes;
  b.SendStream(stream);
  b.line.Discard();
  b.StartAndWaitIdle();
  const BoardView view = b.board.View();
  EXPECT_EQ(view.positions[0], 3000);
  EXPECT_EQ(view.positions[1], -1200);
  EXPECT_EQ(view.positions[2], 2999);
  EXPECT_EQ(view.positions[3], -700);
  EXPECT_EQ(view.programLine, 6);
  EXPECT_EQ(view.bufferFill, 0);
  // The record of received bytes is kept although execution has emptied the buffer.
  EXPECT_EQ(b.board.ReceivedStream(), stream);
  // It reported on its own while it ran, and once more at the end with the empty buffer.
  const auto last = b.Status();
  ASSERT_TRUE(last);
  EXPECT_EQ(testing::Position(*last, 3), -700);
  EXPECT_EQ(testing::StatusField(*last, link::status::programLine), 6);
  // This view was taken before the Status asked for above, so that one is not among the three.
  EXPECT_GE(view.statusSent, 3u);
}

TEST(Board, StatusFramesComeOnTheirOwnWhileExecuting) {
  BoardOnLine b;
  b.SendStream(StreamBuilder()
                   .Factor(1)
                   .StartSpeed(1000)
                   .Feed(1000)
                   .Lead(0)
                   .Directions(1)
                   .Move32(400)
                   .Line(1)
                   .bytes);
  ASSERT_TRUE(b.Ask(testing::CommandFrame({2}), FrameType::Ack));
  // 0.4 s of motion: several unasked Status frames, the positions rising between them.
  std::vector<int32_t> positions;
  // Ends at the report of a finished run or after a second without any Status; in the second case
  // the checks below show how far the positions got.
  while (auto status = b.line.NextFrameOfType(FrameType::Status, 1000)) {
    positions.push_back(testing::Position(*status, 0));
    if (testing::StatusField(*status, link::status::bufferFill) == 0 && positions.back() == 400)
      break;
  }
  ASSERT_GE(positions.size(), 4u);
  // Equal neighbours count as sorted, so two reports at the same position are accepted; a step
  // back is not.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // The first report has to come while the axis is still moving, not just at the end.
  EXPECT_LT(positions.front(), 400);
  EXPECT_EQ(positions.back(), 400);
}

// A board that reports only when asked: bare Acks for stream data and commands, nothing of
// its own while it runs or when it is done, a Status frame for every StatusRequest.
TEST(Board, AStatusWhenAskedBoardReportsOnlyWhenAsked) {
  BoardOptions options = Fast();
  options.statusWhenAsked = true;
  BoardOnLine b(options);
  const Bytes stream = StreamBuilder()
                           .Factor(1)
                           .StartSpeed(1000)
                           .Feed(1000)
                           .Lead(0)
                           .Directions(1)
                           .Move32(300)
                           .Line(1)
                           .bytes;
  // Written by hand, because SendStream waits for a Status reply to each frame and this board
  // answers with a bare Ack.
  ASSERT_TRUE(b.line.Write(testing::StreamFrame(1, stream)));
  const auto taken = b.line.NextFrame(2000);
  ASSERT_TRUE(taken);
  EXPECT_EQ((*taken)[link::frame::type], static_cast<uint8_t>(FrameType::Ack));
  ASSERT_TRUE(b.Ask(testing::CommandFrame({2}), FrameType::Ack));
  // The line says nothing about progress here, so the board's own view is watched. Being at rest
  // would not be enough by itself, as that says nothing about whether the move has run.
  ASSERT_TRUE(b.board.WaitFor(
      [](const BoardView& v) { return v.positions[0] == 300 && !v.executing; }, 5s));
  EXPECT_FALSE(b.line.NextFrameOfType(FrameType::Status, 300));
  // Checked before b.Status() below, whose request would raise the count.
  EXPECT_EQ(b.board.View().statusSent, 0u);
  const auto asked = b.Status();
  ASSERT_TRUE(asked);
  EXPECT_EQ(testing::Position(*asked, 0), 300);
  EXPECT_EQ(testing::StatusField(*asked, link::status::bufferFill), 0);
}

TEST(Board, StopHaltsMidMoveAndEmptiesTheBuffer) {
  BoardOnLine b;
  // A million steps at 2000 a second take over eight minutes, so the move cannot end by itself
  // during the test. Direction 2 sets bit 1, which makes the move of axis 1 positive.
  b.SendStream(StreamBuilder()
                   .Factor(1)
                   .StartSpeed(2000)
                   .Feed(2000)
                   .Lead(1)
                   .Directions(2)
                   .Move32(1000000)
                   .Line(1)
                   .bytes);
  ASSERT_TRUE(b.Ask(testing::CommandFrame({2}), FrameType::Ack));
  ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return v.positions[1] > 100; }, 5s));
  // Command 4 is the stop; its Ack has to arrive before the view is taken for comparison.
  ASSERT_TRUE(b.Ask(testing::CommandFrame({4}), FrameType::Ack));
  const BoardView stopped = b.board.View();
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(stopped.bufferFill, 0);
  EXPECT_GT(stopped.positions[1], 100);
  EXPECT_LT(stopped.positions[1], 1000000);
  std::this_thread::sleep_for(100ms);
  // At 2000 steps a second an axis still in motion would have gone about 200 steps further in the
  // 100 ms.
  EXPECT_EQ(b.board.View().positions[1], stopped.positions[1]);
}

TEST(Board, ALimitSwitchStopsAMoveAtTheSwitch) {
  BoardOptions options = Fast();
  // The switch belongs to axis 0 and trips at -50 on the low side and at 500 on the high side.
  options.switches = {{0, -50, 500}};
  options.timeScale = 10;
  BoardOnLine b(options);
  // Towards the high switch by 2000 steps: stops at 500, the input lines drop to 0.
  b.SendStream(StreamBuilder()
                   .Factor(1)
                   .StartSpeed(1000)
                   .Feed(1000)
                   .Lead(0)
                   .Directions(1)
                   .Move32(2000)
                   .Line(0)
                   .bytes);
  b.StartAndWaitIdle();
  auto status = b.Status();
  ASSERT_TRUE(status);
  EXPECT_EQ(testing::Position(*status, 0), 500);
  EXPECT_EQ(testing::StatusField(*status, link::status::inputLines), 0);
  EXPECT_EQ(testing::StatusField(*status, link::status::bufferFill), 0);
  // Away from it by 100: free again.
  b.SendStream(StreamBuilder()
                   .Factor(1)
                   .StartSpeed(1000)
                   .Feed(1000)
                   .Lead(0)
                   .Directions(0)
                   .Move32(100)
                   .Line(0)
                   .bytes,
               2);
  // The stream above was sent as frame 2; numbered 1 again, it would have been taken for a repeat
  // and there would be nothing to run. Execution also has to be started anew after the switch has
  // stopped it.
  b.StartAndWaitIdle();
  status = b.Status();
  ASSERT_TRUE(status);
  // 500 - 100: the move counts from where the switch stopped the axis, not from the 2000 the first
  // stream asked for.
  EXPECT_EQ(testing::Position(*status, 0), 400);
  EXPECT_EQ(testing::StatusField(*status, link::status::inputLines), 0xFF);
}

TEST(Board, AnUnknownOpcodeStopsExecutionWithError4) {
  BoardOnLine b;
  Bytes stream =
      StreamBuilder().Factor(1).StartSpeed(1000).Feed(1000).Lead(0).Directions(1).Move32(20).bytes;
  // The opcode the board does not know; the 50 bytes after it must be thrown away and not run,
  // which the empty buffer shows at the end.
  stream.push_back(0x01);
  stream.resize(stream.size() + 50, 0x1E);
  b.SendStream(stream);
  ASSERT_TRUE(b.Ask(testing::CommandFrame({2}), FrameType::Ack));
  const auto error = b.line.NextFrameOfType(FrameType::Error, 2000);
  ASSERT_TRUE(error);
  EXPECT_EQ(link::ReadI32(error->data() + link::error::errorCode), link::kUnknownCommand);
  const BoardView view = b.board.View();
  // The move before the unknown opcode is carried out in full.
  EXPECT_EQ(view.positions[0], 20);
  EXPECT_FALSE(view.running);
  EXPECT_EQ(view.bufferFill, 0);
}

TEST(Board, AnInterpLargerThanTheBufferRunsWhileItArrives) {
  BoardOptions options = Fast();
  options.bufferSize = 1500;
  options.timeScale = 50;
  BoardOnLine b(options);
  // 24000 ticks of three axes: 9000 bytes of bit data through a 1500-byte buffer.
  const Bytes stream = StreamBuilder()
                           .Factor(1)
                           .StartSpeed(20000)
                           .Feed(20000)
                           .Lead(3)
                           .Directions(0b1011)
                           .Mask(0b0111)
                           .Interp(24000, {24000, 1, 12345})
                           .Line(2)
                           .bytes;
  // Started while the buffer is still empty. In the other order the stream could never be sent:
  // more than 9000 bytes do not fit in 1500, and SendStream would repeat a refused frame until its
  // tries run out.
  ASSERT_TRUE(b.Ask(testing::CommandFrame({2}), FrameType::Ack));
  b.SendStream(stream);
  ASSERT_TRUE(b.board.WaitFor([](const BoardView& v) { return !v.executing; }, 20s));
  const BoardView view = b.board.View();
  // With a factor of 1, lead axis 3 moves one step a tick, 24000 in all, and the masked axes 0 to
  // 2 get the three listed counts. Bit 2 is clear in 0b1011, so axis 2 runs to -12345.
  EXPECT_EQ(view.positions[0], 24000);
  EXPECT_EQ(view.positions[1], 1);
  EXPECT_EQ(view.positions[2], -12345);
  EXPECT_EQ(view.positions[3], 24000);
  EXPECT_GT(view.framesRejected, 0u);  // it had to wait for room
  // Refused frames were sent again, yet their data must appear once and in order.
  EXPECT_EQ(b.board.ReceivedStream(), stream);
}

TEST(Board, TheLineRateHoldsBytesTo11520ASecond) {
  BoardOptions options;
  options.lineRate = true;
  BoardOnLine b(options);
  const auto begin = std::chrono::steady_clock::now();
  b.SendStream(Bytes(3000, 0x17));  // 3 × 1008 bytes in, 3 × 64 out
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // 3216 bytes at 11520 a second take about 0.279 s, and the factor 0.9 lowers the bound to about
  // 0.251 s. The two directions add up because SendStream waits for each reply before the next
  // frame. There is no upper bound, so a slow machine does not fail the test.
  EXPECT_GE(seconds, (3 * 1008 + 3 * 64) / 11520.0 * 0.9);
  EXPECT_EQ(b.board.View().bufferFill, 3000);
}

}  // namespace
}  // namespace zelvo::sim
