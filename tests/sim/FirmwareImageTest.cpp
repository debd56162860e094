/*
 * Tests the firmware image format by building images in memory, altering some and handing them to
 * the checker, then checks a sample made by a separate tool. Body supplies the bytes each time. No
 * state is shared between the tests. A refusal must clear the valid flag and also give a problem
 * text.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "sim/FirmwareImage.h"
#include "tests/support/TempDir.h"

namespace zelvo::sim {
namespace {

std::vector<uint8_t> Body(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(FirmwareImage, Crc32OfTheCheckString) {
  // This is the well-known check value of the CRC-32 used by zlib, so another polynomial, bit
  // order or final XOR would fail here.
  EXPECT_EQ(Crc32(Body("123456789")), 0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

TEST(FirmwareImage, ABuiltImageChecksWithItsVersion) {
  const auto image = BuildFirmwareImage(1, 2, 7, Body("firmware body of ten"));
  ASSERT_EQ(image.size(), 16u + 20u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(image.data()), 4), "FWB1");
  // The totals are 36, 37 and 39 bytes, yet bodySize must stay 20: padding is not body.
  for (std::size_t padding : {0u, 1u, 3u}) {
    SCOPED_TRACE(padding);
    auto sent = image;
    sent.resize(image.size() + padding, 0);  // the host pads to whole words
    const FirmwareImageInfo info = CheckFirmwareImage(sent, 1);
    EXPECT_TRUE(info.valid) << info.problem;
    EXPECT_EQ(info.versionMajor, 2);
    EXPECT_EQ(info.versionMinor, 7);
    EXPECT_EQ(info.bodySize, 20u);
  }
}

TEST(FirmwareImage, DamagedImagesAreRefused) {
  const auto good = BuildFirmwareImage(1, 3, 0, Body("0123456789abcdef"));
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t boardType;
  };
  auto flipped = good;
  // Index 20 lies behind the 16-byte header, at body offset 4, so '4' (0x34) becomes '5' (0x35)
  // and the length stays right.
  flipped[20] ^= 0x01;
  auto badMagic = good;
  badMagic[0] = 'X';
  auto trailing = good;
  // Zeros here would pass as padding, so the extra byte has to be non-zero.
  trailing.push_back(7);
  auto cut = good;
  cut.pop_back();
  const Row rows[] = {
      {"a body byte changed", flipped, 1},
      {"no magic", badMagic, 1},
      {"a non-zero byte after the body", trailing, 1},
      {"the body cut short", cut, 1},
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 10), 1},
      {"another board type", good, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FirmwareImageInfo info = CheckFirmwareImage(row.bytes, row.boardType);
    EXPECT_FALSE(info.valid);
    EXPECT_FALSE(info.problem.empty());
  }
}

TEST(FirmwareImage, TheSampleImageOfTheMachineFolderChecks) {
  // Written by tools/make_firmware_image.py: type 1, version 1.1, 6000 body bytes.
  const std::string bytes =
      zelvo::testing::ReadFile(zelvo::testing::ExamplesDir() / "machine" / "B1.abn");
  const FirmwareImageInfo info = CheckFirmwareImage(Body(bytes), 1);
  EXPECT_TRUE(info.valid) << info.problem;
  EXPECT_EQ(info.versionMajor, 1);
  EXPECT_EQ(info.versionMinor, 1);
  EXPECT_EQ(info.bodySize, 6000u);
}

}  // namespace
}  // namespace zelvo::sim
