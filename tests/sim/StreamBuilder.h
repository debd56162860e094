// Hand-built motion command streams for the board's tests: opcodes and operands written one by
// one, and the bit data of a multi-axis segment spread the way the encoder spreads it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gcode/StreamFormat.h"

namespace zelvo::sim::testing {

struct StreamBuilder {
  std::vector<uint8_t> bytes;

  StreamBuilder& Op(gcode::Opcode op) {
    bytes.push_back(static_cast<uint8_t>(op));
    return *this;
  }
  StreamBuilder& U8(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  StreamBuilder& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  StreamBuilder& U32(uint32_t v) { return U16(v).U16(v >> 16); }

  StreamBuilder& Factor(uint8_t k) { return Op(gcode::Opcode::SetFactor).U8(k); }
  StreamBuilder& StartSpeed(int32_t v) {
    return Op(gcode::Opcode::SetStartSpeed).U32(static_cast<uint32_t>(v));
  }
  StreamBuilder& Line(int32_t index) {
    return Op(gcode::Opcode::LineMarker).U32(static_cast<uint32_t>(index));
  }
  StreamBuilder& Feed(int32_t v) { return Op(gcode::Opcode::FeedUp).U32(static_cast<uint32_t>(v)); }
  StreamBuilder& Accel(int32_t v) {
    return Op(gcode::Opcode::SetAccel).U32(static_cast<uint32_t>(v));
  }
  StreamBuilder& Lead(uint8_t axis) { return Op(gcode::Opcode::SetLeadAxis).U8(axis); }
  StreamBuilder& Directions(uint8_t bits) { return Op(gcode::Opcode::SetDirections).U8(bits); }
  StreamBuilder& Mask(uint8_t bits) { return Op(gcode::Opcode::SetAxisMask).U8(bits); }
  StreamBuilder& Brake16(uint16_t speed, uint16_t ticksMinusOne) {
    return Op(gcode::Opcode::Brake16).U16(speed).U16(ticksMinusOne);
  }
  StreamBuilder& Move32(uint32_t ticks) { return Op(gcode::Opcode::Move32).U32(ticks); }

  // Interp32 over `ticks` with one entry of `steps` per axis of the mask in force (ascending).
  StreamBuilder& Interp(uint32_t ticks, std::initializer_list<int64_t> steps) {
    Op(gcode::Opcode::Interp32).U32(ticks);
    std::vector<int64_t> dy(steps), error;
    for (int64_t d : dy) error.push_back(2 * d - ticks);
    uint32_t bit = 0, current = 0;
    for (uint32_t t = 0; t < ticks; ++t)
      for (std::size_t j = 0; j < dy.size(); ++j) {
        if (error[j] > 0) {
          current |= 1u << bit;
          error[j] -= 2 * int64_t{ticks};
        }
        error[j] += 2 * dy[j];
        if (++bit == 8) {
          bytes.push_back(static_cast<uint8_t>(current));
          bit = current = 0;
        }
      }
    if (bit > 0) bytes.push_back(static_cast<uint8_t>(current));
    return *this;
  }
};

}  // namespace zelvo::sim::testing
