// Which record field a parameter number names. Numbers 1..21 are MachineSettings, 23..32
// WorkspaceSettings, and field i of channel k is 34 + 39·k + i (fields 21..24 have none).
// Everything else (22, 33, the gaps, above 345, zero or negative) names no field.
#pragma once

#include <cstdint>
#include <string>

#include "config/Settings.h"

namespace zelvo::config {

enum class FieldKind { None, Real, Byte, Int32, Text };

// A typed pointer into the records; exactly the member of `kind` is set.
struct ParameterField {
  FieldKind kind = FieldKind::None;
  float* real = nullptr;
  uint8_t* byte = nullptr;
  int32_t* int32 = nullptr;
  std::string* text = nullptr;
};

inline constexpr int32_t kChannelFirstNumber = 34;
inline constexpr int32_t kChannelStride = 39;

// The parameter number of field `field` (0..38) of channel `channel` (0..7).
constexpr int32_t ChannelParameterNumber(int channel, int field) {
  return kChannelFirstNumber + kChannelStride * channel + field;
}

ParameterField FindParameterField(Settings& s, int32_t number);

}  // namespace zelvo::config
