// The byte format of the motion command stream, shared with the board's firmware: one
// opcode byte, then little-endian operands. Speeds travel in ticks per second (× K).
#pragma once

#include <cstdint>

namespace zelvo::gcode {

enum class Opcode : uint8_t {
  SetStartSpeed = 0x0B,  // int32
  FeedUp = 0x0C,         // int32
  FeedDown = 0x0D,       // int32
  Reserved0E = 0x0E,     // int32, never written
  SetAccel = 0x0F,       // int32
  Brake8 = 0x10,         // uint8 speed, uint8 ticks-1
  Brake16 = 0x11,        // uint16, uint16
  Brake32 = 0x12,        // uint32, uint32
  SetLeadAxis = 0x14,    // uint8
  SetDirections = 0x15,  // uint8
  SetAxisMask = 0x16,    // uint8
  LineMarker = 0x17,     // int32
  SetFactor = 0x18,      // uint8
  Move8 = 0x1E,          // uint8 ticks
  Move16 = 0x1F,         // uint16
  Move32 = 0x20,         // uint32
  Interp8 = 0x22,        // uint8 ticks, then bit data
  Interp16 = 0x23,       // uint16, then bit data
  Interp32 = 0x24,       // uint32, then bit data
};

// Operand width in bytes for a value: 1 when it fits 8 bits, 2 for 16, else 4.
constexpr int OperandWidth(uint32_t value) {
  return (value >> 8) == 0 ? 1 : (value >> 16) == 0 ? 2 : 4;
}

}  // namespace zelvo::gcode
