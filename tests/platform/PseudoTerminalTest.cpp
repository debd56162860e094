/*
 * Drives a pseudo-terminal from both ends: the tests hold the PseudoTerminal itself and open its
 * stable path as a second descriptor, the way a program would open a serial device. Bytes cross in
 * both directions, the line is unplugged and replugged under an open descriptor, and the folder of
 * the stable path is looked for after closing. Both read helpers wait at most a second, so bytes
 * that never come give an empty string and a failed comparison instead of a hang.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/PseudoTerminal.h"

namespace zelvo::platform {
namespace {

// The host's end, opened by the stable path as a serial device would be.
struct HostEnd {
  int fd = -1;
  explicit HostEnd(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  }
  ~HostEnd() {
    if (fd >= 0) ::close(fd);
  }
  // Bytes that arrive within 1 s; "" on time-out, "<gone>" on hang-up.
  std::string Read() {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return "";
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // poll() also returns for a hang-up, though only POLLIN was asked for, so an unplugged line
    // gets this far and shows as a read of 0 or -1.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "<gone>";
  }
};

// WaitReadable gives 1 for input, 0 for a quiet line and -1 when no host has it open; the last two
// both end as "" here.
std::string ReadMaster(const PseudoTerminal& pty) {
  if (pty.WaitReadable(1000) != 1) return "";
  uint8_t buffer[64];
  const long n = pty.Read(buffer, sizeof buffer);
  return n > 0 ? std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)) : "";
}

void Send(const PseudoTerminal& pty, std::string_view text) {
  ASSERT_EQ(pty.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
            static_cast<long>(text.size()));
}

TEST(PseudoTerminal, BinaryBytesCrossBothWaysThroughTheStablePath) {
  PseudoTerminal pty;
  std::string error;
  ASSERT_TRUE(pty.Open(&error)) << error;
  EXPECT_EQ(std::filesystem::read_symlink(pty.StablePath()), pty.SlavePath());
  EXPECT_EQ(pty.WaitReadable(0), -1);  // nobody has the line open yet

  HostEnd host(pty.StablePath());
  ASSERT_GE(host.fd, 0);
  EXPECT_EQ(pty.WaitReadable(0), 0);
  // Raw mode: CR, LF, Ctrl-C and 0xFF pass unchanged and nothing is echoed.
  const std::string frame("\x11\r\n\x03\xff\x00z", 7);
  // The frame has a zero byte at index 5, so its length is given explicitly; taken as a C string
  // it would end after five bytes.
  ASSERT_EQ(::write(host.fd, frame.data(), frame.size()), 7);
  EXPECT_EQ(ReadMaster(pty), frame);
  Send(pty, frame);
  EXPECT_EQ(host.Read(), frame);
  // An echo of the frame just sent to the host would come back here; 0 rather than -1 also shows
  // that the host still has the line open.
  EXPECT_EQ(pty.WaitReadable(50), 0);
}

TEST(PseudoTerminal, UnpluggingHangsUpAndReplugComesBackUnderTheSamePath) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Open());
  const std::string stable = pty.StablePath();
  {
    HostEnd host(stable);
    pty.Unplug();
    EXPECT_FALSE(pty.IsOpen());
    EXPECT_EQ(pty.WaitReadable(0), -1);
    EXPECT_EQ(host.Read(), "<gone>");
    std::string error;
    ASSERT_TRUE(pty.Replug(&error)) << error;
  }
  EXPECT_EQ(pty.StablePath(), stable);
  EXPECT_EQ(std::filesystem::read_symlink(stable), pty.SlavePath());
  // The descriptor from before the unplugging was hung up, so the host has to open the path again
  // to reach the replugged line.
  HostEnd again(stable);
  ASSERT_GE(again.fd, 0);
  Send(pty, "back");
  EXPECT_EQ(again.Read(), "back");
}

TEST(PseudoTerminal, CloseRemovesThePrivateFolder) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Open());
  const auto folder = std::filesystem::path(pty.StablePath()).parent_path();
  EXPECT_TRUE(std::filesystem::exists(folder));
  pty.Close();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(pty.Replug());
}

}  // namespace
}  // namespace zelvo::platform
