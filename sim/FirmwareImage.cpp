/*
 * Builds and checks firmware images. BuildFirmwareImage and CheckFirmwareImage use the same fixed
 * header offsets, so a change to one needs the same change in the other. The checksum covers the
 * body alone; the header fields are checked by comparison.
 */
#include "sim/FirmwareImage.h"

#include <algorithm>
#include <array>

#include "link/Frame.h"

namespace zelvo::sim {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Reflected CRC-32, lowest bit first. For i = 128 seven shifts bring c to 1 and the eighth
    // gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Takes info by value, so header fields read before the refusal still reach the caller.
FirmwareImageInfo Refuse(FirmwareImageInfo info, const char* problem) {
  info.valid = false;
  info.problem = problem;
  return info;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
  // With no bytes the two inversions cancel and the result is 0.
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> BuildFirmwareImage(uint8_t boardType, uint8_t major, uint8_t minor,
                                        std::span<const uint8_t> body) {
  std::vector<uint8_t> image;
  image.reserve(kImageHeaderSize + body.size());
  // Zero-fills the header, so byte 7, which is not set below, stays 0.
  image.resize(kImageHeaderSize);
  std::copy(std::begin(kImageMagic), std::end(kImageMagic), image.begin());
  image[4] = boardType;
  image[5] = major;
  image[6] = minor;
  link::WriteU32(image.data() + 8, static_cast<uint32_t>(body.size()));
  link::WriteU32(image.data() + 12, Crc32(body));
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

FirmwareImageInfo CheckFirmwareImage(std::span<const uint8_t> bytes, uint8_t boardType) {
  FirmwareImageInfo info;
  if (bytes.size() < kImageHeaderSize) return Refuse(info, "shorter than the header");
  if (!std::equal(std::begin(kImageMagic), std::end(kImageMagic), bytes.begin()))
    return Refuse(info, "not a firmware image");
  info.boardType = bytes[4];
  info.versionMajor = bytes[5];
  info.versionMinor = bytes[6];
  info.bodySize = link::ReadU32(bytes.data() + 8);
  if (info.boardType != boardType) return Refuse(info, "made for another board type");
  // Widened before adding, so with a 64-bit size_t a length near 2^32 cannot wrap past the next
  // check.
  const std::size_t end = kImageHeaderSize + std::size_t{info.bodySize};
  if (bytes.size() < end) return Refuse(info, "body cut short");
  const auto padding = bytes.subspan(end);
  // A 5-byte body ends at 21, and padding to 24 adds three zeros.
  if (padding.size() > 3 ||
      std::any_of(padding.begin(), padding.end(), [](uint8_t b) { return b != 0; }))
    return Refuse(info, "bytes after the body");
  if (Crc32(bytes.subspan(kImageHeaderSize, info.bodySize)) != link::ReadU32(bytes.data() + 12))
    return Refuse(info, "checksum mismatch");
  info.valid = true;
  return info;
}

}  // namespace zelvo::sim
