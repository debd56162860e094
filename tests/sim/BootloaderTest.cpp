// Update mode, the bootloader and a firmware image sent as stream data.
#include <gtest/gtest.h>

#include "sim/FirmwareImage.h"
#include "tests/sim/BoardOnLine.h"

namespace zelvo::sim {
namespace {

using link::FrameType;
using namespace std::chrono_literals;
using testing::BoardOnLine;
using testing::Bytes;

// The 200 ms restart outlasts the 100 ms handshake probe, so the silence can be observed. Version
// 1.3 differs from the 4.2 of the good image, so a later 4.2 can only come from the written
// firmware.
BoardOptions Updatable() {
  BoardOptions options = testing::Fast();
  options.restartMs = 200;
  options.versionMajor = 1;
  options.versionMinor = 3;
  return options;
}

// Waits out the silence of a restart: the first Info frame answered within `ms`.
std::optional<Bytes> InfoAfterRestart(BoardOnLine& b, int ms = 3000) {
  // A request that falls into the silence gets no answer, so each pass sends a new one and waits
  // only briefly for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline)
    if (auto info = b.Ask(testing::BareFrame(FrameType::InfoRequest), FrameType::Info, 100))
      return info;
  return std::nullopt;
}

// The host's way of sending the file: its bytes padded with zeros to whole words.
Bytes Padded(Bytes image) {
  // Rounds up to a multiple of four: 5 bytes become 8, while 8 or 0 stay as they are.
  image.resize((image.size() + 3) / 4 * 4, 0);
  return image;
}

// Reads through the optional without a test, so callers must assert that the frame arrived first.
int32_t ErrorCode(const std::optional<Bytes>& frame) {
  return link::ReadI32(frame->data() + link::error::errorCode);
}

// Gives the axes the nonzero positions 5 to 8 before command 12 starts update mode, so that zeros
// read afterwards prove the restart cleared them. Command 12 is only written, with no reply
// awaited. The checks are EXPECT because the ASSERT macros return, which a constructor does not
// allow.
struct InBootloader : BoardOnLine {
  InBootloader() : BoardOnLine(Updatable()) {
    Bytes setPositions = {8};
    for (int32_t v : {5, 6, 7, 8}) link::AppendU32(setPositions, static_cast<uint32_t>(v));
    EXPECT_TRUE(Ask(testing::CommandFrame(setPositions), FrameType::Status));
    EXPECT_TRUE(line.Write(testing::CommandFrame({12})));
  }
};

TEST(Bootloader, UpdateModeRestartsSilentlyIntoTheBootloader) {
  InBootloader b;
  // A moment of silence first.
  EXPECT_FALSE(b.Ask(testing::kHandshake, FrameType::Ack, 100));
  const auto info = InfoAfterRestart(b);
  ASSERT_TRUE(info);
  // Controller type 0 is how the bootloader tells itself apart from running firmware, which
  // reports 1.
  EXPECT_EQ((*info)[link::info::controllerType], 0);
  EXPECT_EQ((*info)[link::info::firmwareMajor], 1);  // its type
  const auto status = b.Ask(testing::BareFrame(FrameType::StatusRequest), FrameType::Status);
  ASSERT_TRUE(status);
  for (int axis = 0; axis < 4; ++axis) EXPECT_EQ(testing::Position(*status, axis), 0);
  EXPECT_TRUE(b.board.View().bootloader);
}

TEST(Bootloader, AGoodImageIsWrittenAndTheNewFirmwareReportsItsVersion) {
  InBootloader b;
  ASSERT_TRUE(InfoAfterRestart(b));
  const Bytes body(2501, 0xA5);  // not a whole number of words
  const Bytes image = BuildFirmwareImage(1, 4, 2, body);
  ASSERT_TRUE(b.line.Write(testing::CommandFrame({2})));
  b.SendStream(Padded(image));
  // The board keeps the padding too, so the size to compare with is the padded one.
  EXPECT_EQ(b.board.View().image.size(), Padded(image).size());
  ASSERT_TRUE(b.line.Write(testing::CommandFrame({3})));
  // Progress arrives in Error frames as well, so the code must be checked: first the erase, then
  // the restart.
  const auto erase = b.line.NextFrameOfType(FrameType::Error, 2000);
  ASSERT_TRUE(erase);
  EXPECT_EQ(ErrorCode(erase), link::kFlashEraseStarted);
  const auto restart = b.line.NextFrameOfType(FrameType::Error, 2000);
  ASSERT_TRUE(restart);
  EXPECT_EQ(ErrorCode(restart), link::kRestart);
  const auto info = InfoAfterRestart(b);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)[link::info::controllerType], 1);
  EXPECT_EQ((*info)[link::info::firmwareMajor], 4);
  EXPECT_EQ((*info)[link::info::firmwareMinor], 2);
  EXPECT_FALSE(b.board.View().bootloader);
}

TEST(Bootloader, ABadImageIsRefusedAndTheBootloaderStays) {
  InBootloader b;
  ASSERT_TRUE(InfoAfterRestart(b));
  Bytes image = BuildFirmwareImage(1, 9, 9, Bytes(300, 0x3C));
  // Flipped after the image was built, so a single wrong bit has to be enough for a refusal.
  image[100] ^= 0x10;
  ASSERT_TRUE(b.line.Write(testing::CommandFrame({2})));
  b.SendStream(Padded(image));
  ASSERT_TRUE(b.line.Write(testing::CommandFrame({3})));
  const auto error = b.line.NextFrameOfType(FrameType::Error, 2000);
  ASSERT_TRUE(error);
  // This is the first Error frame after command 3, so the refusal comes before any erase is
  // announced.
  EXPECT_EQ(ErrorCode(error), link::kFlashWriteError);
  const auto info = b.Ask(testing::BareFrame(FrameType::InfoRequest), FrameType::Info);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)[link::info::controllerType], 0);
  EXPECT_TRUE(b.board.View().bootloader);
  // The one restart is the entry into the bootloader; a refused image must not cause a second.
  EXPECT_EQ(b.board.View().restarts, 1u);
}

}  // namespace
}  // namespace zelvo::sim
