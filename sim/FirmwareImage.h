// The firmware image format of the simulated board ("B1.abn"): a 16-byte header (magic, board
// type, version, body length, CRC-32 of the body) and the body. The host sends the file as it
// is, padded with zero bytes to a multiple of four; the bootloader checks it before writing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelvo::sim {

constexpr int kImageHeaderSize = 16;
constexpr uint8_t kImageMagic[4] = {'F', 'W', 'B', '1'};

struct FirmwareImageInfo {
  bool valid = false;
  uint8_t boardType = 0;
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint32_t bodySize = 0;
  std::string problem;  // why it is not valid
};

uint32_t Crc32(std::span<const uint8_t> bytes);

// A complete image of `body` for a board of `boardType`, version major.minor.
std::vector<uint8_t> BuildFirmwareImage(uint8_t boardType, uint8_t major, uint8_t minor,
                                        std::span<const uint8_t> body);

// Checks an image as received: header, length, checksum, the board type, and at most three
// zero bytes of padding after the body.
FirmwareImageInfo CheckFirmwareImage(std::span<const uint8_t> bytes, uint8_t boardType);

}  // namespace zelvo::sim
