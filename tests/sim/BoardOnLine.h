// A board started on a pseudo-terminal with a hand-driven line open on it, for the board's tests.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "sim/Board.h"
#include "tests/sim/LineClient.h"

namespace zelvo::sim::testing {

using link::FrameType;
using namespace std::chrono_literals;

inline BoardOptions Fast() {
  BoardOptions options;
  options.lineRate = false;
  return options;
}

struct BoardOnLine {
  explicit BoardOnLine(BoardOptions options = Fast()) : board(options) {
    std::string error;
    EXPECT_TRUE(board.Start(&error)) << error;
    EXPECT_TRUE(line.Open(board.DevicePath())) << board.DevicePath();
  }
  // Sends a frame and returns the next frame of `type`.
  std::optional<Bytes> Ask(const Bytes& frame, FrameType type, int ms = 2000) {
    EXPECT_TRUE(line.Write(frame));
    return line.NextFrameOfType(type, ms);
  }
  // A fresh Status frame: whatever the board sent before is passed over first.
  std::optional<Bytes> Status() {
    Bytes stale;
    line.ReadFor(30, stale);
    return Ask(BareFrame(FrameType::StatusRequest), FrameType::Status);
  }
  // Streams `stream` in frames of at most 1000 bytes, each sent again while it is refused.
  void SendStream(const Bytes& stream, uint8_t firstSequence = 1) {
    uint8_t sequence = firstSequence;
    for (std::size_t at = 0; at < stream.size(); ++sequence) {
      const std::size_t n = std::min<std::size_t>(1000, stream.size() - at);
      const Bytes frame = StreamFrame(sequence, {stream.begin() + at, stream.begin() + at + n});
      for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 2000) << "stream frame never taken";
        ASSERT_TRUE(line.Write(frame));
        auto reply = line.NextReply(2000);
        ASSERT_TRUE(reply);
        if ((*reply)[link::status::replyCode] == 1) break;
        std::this_thread::sleep_for(5ms);
      }
      at += n;
    }
  }
  void StartAndWaitIdle() {
    ASSERT_TRUE(Ask(CommandFrame({2}), FrameType::Ack));
    ASSERT_TRUE(board.WaitFor([](const BoardView& v) { return !v.executing; }, 20s));
  }

  Board board;
  LineClient line;
};

}  // namespace zelvo::sim::testing
