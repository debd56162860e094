// The frame layout both ends of the serial line speak: an 8-byte header (additive checksum,
// sequence, type, length) and up to 1000 payload bytes, all numbers little-endian.
// The simulated board builds and reads its frames with the same helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace zelvo::link {

enum class FrameType : uint8_t {
  Ack = 1,
  StreamData = 2,
  Status = 3,
  Info = 4,
  Handshake = 5,
  Error = 6,
  InfoRequest = 7,
  Command = 8,
  StatusRequest = 9,
};

constexpr int kHeaderSize = 8;
constexpr int kMaxPayload = 1000;
constexpr int kMaxFrame = kHeaderSize + kMaxPayload;  // 1008

// Byte offsets inside a frame (header included).
namespace frame {
constexpr int checksum = 0, sequence = 4, type = 5, length = 6, payload = 8;
}
namespace status {
constexpr int replyCode = 8, diagA = 10, diagB = 11, programLine = 12, inputLines = 16,
              bufferFill = 20, diagC = 24, diagD = 28, axisPosition = 32, size = 64;
}
namespace info {
constexpr int controllerType = 8, firmwareMajor = 9, firmwareMinor = 10, axisCount = 11,
              outputCount = 12, inputCount = 13, portCount = 14, moduleCount = 15, bufferSize = 16,
              clockFrequency = 20, axisLimit = 24;
}
namespace error {
constexpr int errorCode = 8, size = 12;
}

// Error codes the board reports.
enum ErrorCode : int32_t {
  kBadSize = 1,
  kBadChecksum = 2,
  kFrameTimeout = 3,
  kUnknownCommand = 4,
  kReadOverflow = 5,
  kFlashWriteError = 6,
  kFlashEraseStarted = 7,
  kRestart = 8,
};

// Command codes, the first payload byte of a Command frame. The parameters command has no
// code of its own: its payload is the parameter block, whose first item code is 11.
namespace command {
enum Code : uint8_t {
  kBlank = 0,
  kConnectionSetup = 1,
  kStart = 2,
  kFinishUpdate = 3,
  kStop = 4,
  kSetPositions = 8,
  kParameters = 11,
  kEnterUpdateMode = 12,
};
}  // namespace command

inline uint32_t ReadU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(ReadU32(p));
}
inline uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Sum of the unsigned bytes 4 .. length-1, modulo 2^32.
inline uint32_t FrameChecksum(const uint8_t* frame, std::size_t length) {
  uint32_t sum = 0;
  for (std::size_t i = 4; i < length; ++i) sum += frame[i];
  return sum;
}

// Writes length and checksum into a frame whose sequence, type and payload are in place.
inline void SealFrame(uint8_t* frame, std::size_t length) {
  WriteU16(frame + frame::length, static_cast<uint16_t>(length));
  WriteU32(frame + frame::checksum, FrameChecksum(frame, length));
}

inline std::vector<uint8_t> BuildFrame(FrameType type, uint8_t sequence,
                                       std::span<const uint8_t> payload = {}) {
  std::vector<uint8_t> out(kHeaderSize + payload.size());
  out[frame::sequence] = sequence;
  out[frame::type] = static_cast<uint8_t>(type);
  if (!payload.empty()) std::memcpy(out.data() + kHeaderSize, payload.data(), payload.size());
  SealFrame(out.data(), out.size());
  return out;
}

}  // namespace zelvo::link
