#include <gtest/gtest.h>

#include <thread>

#include "base/MessageLog.h"

namespace zelvo::base {
namespace {

std::tm At(int h, int m, int s) {
  std::tm t{};
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

TEST(MessageLog, StampsEachLineWithTheLocalTime) {
  MessageLog log([] { return At(9, 5, 7); });
  AddLogMessage(log, "Начало работы");
  AddLogMessage(log, "");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[09:05:07] Начало работы", "[09:05:07] "}));
}

TEST(MessageLog, TellsTheObserverOfEveryLineInOrder) {
  int second = 0;
  MessageLog log([&] { return At(23, 59, second++); });
  std::vector<std::string> seen;
  log.SetObserver([&](const std::string& line) { seen.push_back(line); });
  log.Add("a");
  log.Add("b");
  EXPECT_EQ(seen, (std::vector<std::string>{"[23:59:00] a", "[23:59:01] b"}));
  EXPECT_EQ(log.Last(), "[23:59:01] b");
}

// The window shows what the observer was told; it must be the log, line for line, even when
// the monitor's thread and the window's thread write at the same time.
TEST(MessageLog, ObserverSeesTheStoredOrderUnderConcurrentWriters) {
  MessageLog log([] { return At(12, 0, 0); });
  std::vector<std::string> seen;
  log.SetObserver([&](const std::string& line) { seen.push_back(line); });
  auto write = [&](char who) {
    for (int i = 0; i < 2000; ++i) log.Add(std::string(1, who) + std::to_string(i));
  };
  std::thread monitor(write, 'm');
  write('w');
  monitor.join();
  EXPECT_EQ(log.Count(), 4000u);
  EXPECT_EQ(seen, log.Lines());
}

}  // namespace
}  // namespace zelvo::base
