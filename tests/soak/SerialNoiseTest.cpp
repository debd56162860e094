// A serial device that sends nothing but random bytes, as a wrong device or a broken cable
// would. The link keeps trying to connect to it for a few seconds (a minute on a real line
// says no more than this: the receiver's buffer is a fixed array and the noise arrives far
// faster than 115200 baud could carry it), takes nothing from it for a board, keeps its
// buffer within one frame after every attempt, and connects to a real board afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/PseudoTerminal.h"
#include "sim/Board.h"
#include "tests/link/LinkRig.h"

namespace zelvo::testing {
namespace {

constexpr int64_t kNoiseMs = 4000;

// Resident memory of this process, bytes.
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// The device side: random bytes in random pieces, and whatever the host sends read away so
// its writes never block.
class NoisyDevice {
 public:
  bool Open() { return pty_.Open(); }
  const std::string& Path() const { return pty_.StablePath(); }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  ~NoisyDevice() { Stop(); }
  int64_t sent = 0;  // noise bytes written

 private:
  void Run() {
    std::mt19937 random(2026);
    std::vector<uint8_t> piece(2000);
    uint8_t sink[4096];
    while (running_) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, piece.size())(random);
      for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>(random());
      const long written = pty_.Write(piece.data(), n);
      if (written > 0) sent += written;
      while (pty_.Read(sink, sizeof sink) > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  platform::PseudoTerminal pty_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

TEST(SerialNoise, RandomBytesNeitherConnectNorGrowTheReceiverAndTheLinkStaysUsable) {
  NoisyDevice device;
  ASSERT_TRUE(device.Open());
  LinkRig rig(device.Path());
  const int64_t residentBefore = ResidentBytes();
  device.Start();
  const int64_t end = base::TickMs() + kNoiseMs;
  int attempts = 0;
  while (base::TickMs() < end) {
    ++attempts;
    EXPECT_EQ(link::NC_Init(rig.link), 0) << "noise taken for a board";
    link::NC_Close(rig.link);
    // The threads are joined: the buffer can be looked at. It never holds a whole frame's
    // worth of leftovers, so the next read always has room.
    EXPECT_GE(rig.link.assembly.fill, 0);
    EXPECT_LT(rig.link.assembly.fill, link::kMaxFrame);
  }
  device.Stop();
  EXPECT_GE(attempts, 2);
  EXPECT_GT(device.sent, 100'000);  // far more than the buffer holds
  EXPECT_EQ(rig.link.infoCount.load(), 0);
  EXPECT_EQ(rig.link.statusCount.load(), 0);
  EXPECT_EQ(rig.log.Count(), 0u);  // not one Error frame made out of the noise
  EXPECT_NE(link::LinkLog(rig.link).find("|NC_Init -> Не дождались соединения (нет ответа)"),
            std::string::npos);
  EXPECT_LT(ResidentBytes() - residentBefore, int64_t{64} << 20);

  // The same link record connects to a real board afterwards.
  sim::BoardOptions options;
  options.lineRate = false;
  sim::Board board(options);
  ASSERT_TRUE(board.Start());
  link::SetPortName(rig.link, board.DevicePath());
  EXPECT_EQ(link::NC_Init(rig.link), 1) << link::LinkLog(rig.link);
  EXPECT_EQ(link::ReadInfo(rig.link).axisCount, 4);
  link::NC_Close(rig.link);
  board.Stop();
}

}  // namespace
}  // namespace zelvo::testing
