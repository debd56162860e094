// Gathers the bytes read from the port into frames. A pure object (no port, no thread) so
// the framing rules can be tested and fuzzed byte by byte: a length field above 1008 drops
// one byte per attempt (the whole buffer once more than 100 bytes pile up), a wrong checksum
// or a length below the header discards everything buffered, and whatever follows a taken
// frame stays for the next attempt.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::link {

struct FrameAssembler {
  static constexpr int32_t kCapacity = 2030;  // the append position returns to 0 here
  std::array<uint8_t, kCapacity + 1> buffer{};
  int32_t fill = 0;  // bytes buffered from buffer[0]
};

// Bytes that can be appended without the append position wrapping and overwriting what was
// gathered: the byte that reaches kCapacity already wraps.
inline int32_t FreeSpace(const FrameAssembler& a) {
  return FrameAssembler::kCapacity - 1 - a.fill;
}

// Appends one piece read from the port.
void AppendBytes(FrameAssembler& a, std::span<const uint8_t> piece);

// One attempt to take the frame at the front: true with the frame copied to `frame` and
// removed from the buffer; false when more bytes are needed (after any drop or discard).
bool TakeFrame(FrameAssembler& a, std::vector<uint8_t>& frame);

}  // namespace zelvo::link
