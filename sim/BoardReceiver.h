// The board's receiving side: bytes from the line collect in a small read buffer (as a UART
// interrupt would fill it) and are taken as frames by the main loop. Whatever cannot be a frame
// is answered with an Error code and the buffer is emptied, so the host's retry starts clean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::sim {

constexpr std::size_t kReadBufferSize = 2048;  // bytes the board holds before it takes them
constexpr int64_t kFrameGapMs = 100;           // a frame that pauses this long stopped arriving

struct BoardReceiver {
  std::vector<uint8_t> pending;  // received, not yet taken
  int64_t lastByteMs = 0;        // when the last byte arrived
  bool overflowed = false;       // bytes were lost since the last take
};

enum class Take : uint8_t { Nothing, Frame, Error };

// Adds received bytes; when they do not fit the read buffer everything held is lost.
void ReceiveBytes(BoardReceiver& receiver, std::span<const uint8_t> bytes, int64_t nowMs);
// Takes one frame (its bytes into `frame`) or one receive error (its code into `errorCode`).
Take TakeFrame(BoardReceiver& receiver, int64_t nowMs, std::vector<uint8_t>& frame,
               int32_t& errorCode);
// Forgets everything held (the line went away, the board restarts).
void ResetReceiver(BoardReceiver& receiver);

}  // namespace zelvo::sim
