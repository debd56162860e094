/*
 * Runs SerialPort against a bare pseudo-terminal pair: the port opens the slave by name, and the
 * test reads, writes or closes the master to play the device. The first tests cover the bytes
 * carried, the line settings, waiting, a lost device and a write that cannot finish. The later
 * ones cover failed and exclusive opening and the choice of a port name. The two collecting
 * helpers try a limited number of times, so lost bytes give a short vector and a failed comparison
 * instead of a hang.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/SerialPort.h"
#include "tests/support/TempDir.h"

namespace zelvo::platform {
namespace {

// A bare pair: the test plays the device on the master side.
struct Pair {
  int master = -1;
  std::string slavePath;
  Pair() {
    int slave = -1;
    char name[128] = {};
    // On failure slavePath stays empty; opening an empty path gives NotOpened, so a test stops at
    // its first assertion on Open.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    slavePath = name;
    ::close(slave);  // the port under test opens it by name, like a device
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pair() { CloseMaster(); }
  // Sets the descriptor to -1 so that the destructor does not close it a second time after a test
  // has hung up by hand. A copied Pair would still close it twice, so pass it by reference.
  void CloseMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  std::vector<uint8_t> ReadMaster(std::size_t want) {
    std::vector<uint8_t> got;
    // Gives up after 200 waits of 20 ms, about 4 s on a silent line.
    for (int i = 0; i < 200 && got.size() < want; ++i) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
};

// Every byte value, the line discipline's favourites (CR, LF, ^C, XON, XOFF, ^D) included.
std::vector<uint8_t> AllBytes() {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

// Takes whole chunks, so the result can be longer than want; comparing it with the expected bytes
// therefore catches surplus bytes as well as missing ones. On a silent line it gives up after 50
// waits of 100 ms, about 5 s.
std::vector<uint8_t> ReadPort(SerialPort& port, std::size_t want) {
  std::vector<uint8_t> got;
  for (int i = 0; i < 50 && got.size() < want; ++i) {
    if (port.WaitForInput(100) != WaitResult::Ready) continue;
    uint8_t buf[4096];
    const int n = port.Read(buf, sizeof buf);
    if (n > 0) got.insert(got.end(), buf, buf + n);
  }
  return got;
}

TEST(SerialPort, CarriesEveryByteValueUnchangedBothWays) {
  Pair pair;
  ASSERT_GE(pair.master, 0);
  SerialPort port;
  ASSERT_EQ(port.Open(pair.slavePath), OpenResult::Ok);
  const std::vector<uint8_t> bytes = AllBytes();

  // Must come after Open: the settings belong to the terminal, and before the port has made it
  // raw, the line discipline would translate CR and act on ^C, ^D and XOFF.
  ASSERT_EQ(::write(pair.master, bytes.data(), bytes.size()), 256);
  EXPECT_EQ(ReadPort(port, bytes.size()), bytes);

  // Write returns 0 for success, not the number of bytes written.
  EXPECT_EQ(port.Write(bytes.data(), 256), 0);
  EXPECT_EQ(pair.ReadMaster(bytes.size()), bytes);
}

TEST(SerialPort, SetsTheLineTo115200RawWithoutFlowControl) {
  Pair pair;
  SerialPort port;
  ASSERT_EQ(port.Open(pair.slavePath), OpenResult::Ok);
  // A second descriptor on the same terminal sees the settings the port made, since they are kept
  // per terminal and not per descriptor.
  const int fd = ::open(pair.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) GTEST_SKIP() << "exclusive open refused a second look (not running as root)";
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // No parity, one stop bit and no RTS/CTS handshake; with CS8 above that is 8N1.
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST(SerialPort, ReportsWaitingBytesAndTimesOutWhenNoneCome) {
  Pair pair;
  SerialPort port;
  ASSERT_EQ(port.Open(pair.slavePath), OpenResult::Ok);
  EXPECT_EQ(port.WaitForInput(30), WaitResult::TimedOut);
  EXPECT_EQ(port.BytesWaiting(), 0);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(::write(pair.master, five, 5), 5);
  ASSERT_EQ(port.WaitForInput(1000), WaitResult::Ready);
  // Ready promises only that something has arrived, so the count gets up to 100 more milliseconds
  // to reach five.
  for (int i = 0; i < 100 && port.BytesWaiting() < 5; ++i) ::usleep(1000);
  EXPECT_EQ(port.BytesWaiting(), 5);
  uint8_t buf[3];
  EXPECT_EQ(port.Read(buf, 3), 3);  // a read takes no more than it is given room for
  EXPECT_EQ(port.BytesWaiting(), 2);
}

TEST(SerialPort, AVanishedDeviceFailsWaitReadAndWrite) {
  Pair pair;
  SerialPort port;
  ASSERT_EQ(port.Open(pair.slavePath), OpenResult::Ok);
  // Closing the master hangs up the slave, which is how a pulled-out device looks to the port.
  pair.CloseMaster();
  EXPECT_EQ(port.WaitForInput(1000), WaitResult::Failed);
  uint8_t buf[8];
  EXPECT_EQ(port.Read(buf, 8), -1);
  const uint8_t byte = 0x55;
  const int r = port.Write(&byte, 1);
  // The error must be neither success nor the time-out code, so that a caller can tell a lost
  // device from a slow one.
  EXPECT_NE(r, 0);
  EXPECT_NE(r, kWriteTimedOut);
}

TEST(SerialPort, AWriteThatCannotCompleteReports258AtItsLimit) {
  Pair pair;  // nobody reads the master: the pseudo-terminal's queue fills up
  SerialPort port;
  ASSERT_EQ(port.Open(pair.slavePath), OpenResult::Ok);
  // One mebibyte is far more than a pseudo-terminal queues, so the write is bound to stall and run
  // into its limit of 100 ms.
  const std::vector<uint8_t> lots(1 << 20, 0x42);
  EXPECT_EQ(port.Write(lots.data(), static_cast<int>(lots.size()), 100), kWriteTimedOut);
}

TEST(SerialPort, OpenTellsAMissingDeviceFromOneThatIsNoTerminal) {
  testing::TempDir dir;
  testing::WriteFile(dir / "plain", "x");
  SerialPort port;
  EXPECT_EQ(port.Open((dir / "absent").string()), OpenResult::NotOpened);
  EXPECT_EQ(port.Open((dir / "plain").string()), OpenResult::NotSerial);
  // Being a character device is not enough: /dev/null can be opened but has no terminal settings.
  EXPECT_EQ(port.Open("/dev/null"), OpenResult::NotSerial);
  EXPECT_EQ(port.Open(""), OpenResult::NotOpened);
  // None of the failed attempts may leave a descriptor behind in the port.
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPort, IsExclusive) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may always open an exclusive terminal";
  Pair pair;
  SerialPort first, second;
  ASSERT_EQ(first.Open(pair.slavePath), OpenResult::Ok);
  EXPECT_EQ(second.Open(pair.slavePath), OpenResult::NotOpened);
  // Closing gives up the exclusive hold, and the port object that was refused before can be used
  // again.
  first.Close();
  EXPECT_EQ(second.Open(pair.slavePath), OpenResult::Ok);
}

TEST(PortName, TheNamedDeviceWinsOverTheEnvironmentAndTheNumber) {
  struct Row {
    int32_t number;
    const char* overridePath;
    const char* env;  // nullptr = unset
    const char* expected;
  };
  // An explicit path wins over the environment, and that over the number. Numbers count from 1 and
  // device nodes from 0, so 4 gives /dev/ttyUSB3, while 0 names no port. An empty variable counts
  // as unset: the last row falls through to number 3 and /dev/ttyUSB2.
  const Row rows[] = {
      {1, "", nullptr, "/dev/ttyUSB0"},
      {4, "", nullptr, "/dev/ttyUSB3"},
      {0, "", nullptr, ""},
      {3, "", "/dev/ttyACM0", "/dev/ttyACM0"},
      {3, "/dev/pts/7", "/dev/ttyACM0", "/dev/pts/7"},
      {3, "", "", "/dev/ttyUSB2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    // Sets or clears the variable for every row, so that no value is carried over from the row
    // before.
    if (row.env)
      ::setenv("ZELVO_PORT", row.env, 1);
    else
      ::unsetenv("ZELVO_PORT");
    EXPECT_EQ(ResolvePortName(row.number, row.overridePath), row.expected);
  }
  ::unsetenv("ZELVO_PORT");
}

}  // namespace
}  // namespace zelvo::platform
