// The base search end to end: the step machine runs in the monitor's passes, its moves go
// through the real link to the simulated board, whose limit switches stop them; the board's
// own positions and the log are the measure. The channel selection and the move lines are
// checked on their own too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ops/BaseSearch.h"
#include "ops/ManualOps.h"
#include "ops/RunButtons.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::BoardRig;
using testing::FastBoard;
using testing::Logged;
using testing::WaitUntil;

constexpr int kX = 0, kY = 1, kZ = 2;

// Channels with these home orders, everything else of a channel left at its defaults.
config::AxisChannels WithOrders(std::initializer_list<int32_t> orders) {
  config::AxisChannels channels;
  int i = 0;
  for (int32_t order : orders) channels[static_cast<std::size_t>(i++)].homeOrder = order;
  return channels;
}

TEST(SelectNextChannel, FollowsHomeOrderAndEndsWhenDoneOrPastTheLastOrder) {
  struct Row {
    const char* name;
    std::initializer_list<int32_t> orders;
    int axisCount;
    std::vector<int32_t> expected;  // channels in the order they are searched
    int32_t finalOrder;             // searchOrder when the search is complete
  };
  const Row rows[] = {
      {"2, 1, 0: channel 1, then 0, never 2", {2, 1, 0}, 3, {1, 0}, 101},
      {"equal orders: the first only", {1, 1}, 2, {0}, 101},
      {"0 and above 100 are never searched", {0, 101, 3}, 3, {2}, 101},
      {"every channel searched ends at once", {3, 1, 2}, 3, {1, 2, 0}, 4},
      {"orders beyond the board's channels are not looked at", {2, 1, 3}, 2, {1, 0}, 3},
      {"nothing to search", {0, 0, 0, 0}, 4, {}, 101},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const config::AxisChannels channels = WithOrders(row.orders);
    BaseSearch search;
    std::vector<int32_t> searched;
    while (SelectNextChannel(search, channels, row.axisCount)) {
      searched.push_back(search.searchChannel);
      ASSERT_LE(searched.size(), 8u);
    }
    EXPECT_EQ(searched, row.expected);
    EXPECT_EQ(search.searchOrder, row.finalOrder);
    EXPECT_EQ(search.searchedCount, static_cast<int32_t>(row.expected.size()) - 1);
  }
}

TEST(SearchMoveLine, FeedWithoutTrailingZerosTargetWithThreeDecimals) {
  struct Row {
    float feed;
    float target;
    const char* line;
  };
  const Row rows[] = {
      {500, -300, "G0 F500 Z-300.000"},
      {12.5f, 4, "G0 F12.5 Z4.000"},
      {60, 0.0626f, "G0 F60 Z0.063"},
      {0.25f, -1.2344f, "G0 F0.25 Z-1.234"},
  };
  config::AxisChannel z;
  z.axisLetter = "Z";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(SearchMoveLine(z, row.feed, row.target), row.line);
  }
}

// The lowest and highest position each axis of the board reached, and the order in which
// the axes first and last moved, sampled while the search runs.
class MotionRecorder {
 public:
  explicit MotionRecorder(const sim::Board& board) : board_(board), thread_([this] { Run(); }) {}
  ~MotionRecorder() { Finish(); }
  void Finish() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::array<int32_t, 8> low{}, high{};
  std::array<int64_t, 8> firstMove{}, lastMove{};  // sample numbers, 0 = never moved

 private:
  void Run() {
    std::array<int32_t, 8> last = board_.View().positions;
    for (int64_t sample = 1; running_; ++sample) {
      const auto now = board_.View().positions;
      for (std::size_t i = 0; i < 8; ++i) {
        low[i] = std::min(low[i], now[i]);
        high[i] = std::max(high[i], now[i]);
        if (now[i] == last[i]) continue;
        if (firstMove[i] == 0) firstMove[i] = sample;
        lastMove[i] = sample;
      }
      last = now;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const sim::Board& board_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// The reference machine searches Z (towards +), then X and Y (towards −), 2 mm back-off.
// Its switches sit 2 mm beyond the zero on the searched side, far outside on the other.
sim::BoardOptions SwitchedBoard(std::vector<sim::LimitSwitch> switches) {
  sim::BoardOptions options = FastBoard(20);
  options.switches = std::move(switches);
  return options;
}
const sim::LimitSwitch kXSwitch{kX, -400, 70000}, kYSwitch{kY, -400, 50000},
    kZSwitch{kZ, -20000, 400};

class Search : public ::testing::Test {
 protected:
  explicit Search(sim::BoardOptions options = SwitchedBoard({kXSwitch, kYSwitch, kZSwitch}))
      : rig(std::move(options)) {}
  void SetUp() override {
    AttachBaseSearch(rig.monitor->steps, *rig.host, rig.shell, search);
    ASSERT_TRUE(rig.Connect());
  }
  Host& host() { return *rig.host; }
  config::AxisChannel& channel(int i) {
    return host().settings.channels[static_cast<std::size_t>(i)];
  }
  bool WaitSearchEnd() {
    return WaitUntil([&] { return host().shell.searchStep == 0; }, 60000);
  }

  BoardRig rig;
  BaseSearch search;
};

TEST_F(Search, SearchesZThenXThenYAndSetsEachToItsBasePosition) {
  // Bases within the back-off travel, so the extremes below are those of the moves.
  channel(kX).homePosition = 1;      // 200 steps
  channel(kY).homePosition = 1.5f;   // 300 steps
  channel(kY).homeDirection = 0;     // 0 searches towards − as well
  channel(kZ).homePosition = -1.5f;  // -300 steps
  MotionRecorder motion(rig.board);
  ASSERT_TRUE(StartBaseSearch(host(), search));
  EXPECT_EQ(IsSystemBusy(host()), 1);
  ASSERT_TRUE(WaitSearchEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  motion.Finish();
  EXPECT_EQ(search.outcome.load(), SearchOutcome::Complete);
  EXPECT_EQ(search.searchOrder, 101);  // channel 3 (A) has order 0, so the orders run out
  const auto at = rig.board.View().positions;
  EXPECT_EQ(at[kX], 200);
  EXPECT_EQ(at[kY], 300);
  EXPECT_EQ(at[kZ], -300);
  EXPECT_EQ(at[3], 0);
  // Each axis ran onto its switch and came 4 mm back off it before the slow approach.
  EXPECT_EQ(motion.low[kX], -400);
  EXPECT_EQ(motion.high[kX], 400);
  EXPECT_EQ(motion.low[kY], -400);
  EXPECT_EQ(motion.high[kY], 400);
  EXPECT_EQ(motion.high[kZ], 400);
  EXPECT_EQ(motion.low[kZ], -400);
  EXPECT_EQ(motion.firstMove[3], 0);
  // One channel after the other, in homeOrder.
  EXPECT_LT(motion.lastMove[kZ], motion.firstMove[kX]);
  EXPECT_LT(motion.lastMove[kX], motion.firstMove[kY]);
  EXPECT_GT(motion.firstMove[kZ], 0);
  EXPECT_FALSE(Logged(host(), kSearchSwitchFault));
  // The host shows the new positions.
  ASSERT_TRUE(rig.WaitShown());
}

class SwitchOnAtStart : public Search {
 protected:
  SwitchOnAtStart() : Search(SwitchedBoard({{kX, 0, 70000}, kZSwitch})) {}
};

TEST_F(SwitchOnAtStart, RefusesWithoutMoving) {
  ASSERT_TRUE(StartBaseSearch(host(), search));
  ASSERT_TRUE(WaitSearchEnd());
  EXPECT_EQ(search.outcome.load(), SearchOutcome::Failed);
  EXPECT_TRUE(Logged(host(), kSearchSwitchOn));
  const auto view = rig.board.View();
  EXPECT_EQ(view.positions, (std::array<int32_t, 8>{}));
  EXPECT_EQ(view.bufferFill, 0);
  EXPECT_EQ(view.running, false);
}

// The X switch on the far side sits only 3 mm from the near one: backing off 4 mm ends on it.
class SwitchStaysOn : public Search {
 protected:
  SwitchStaysOn() : Search(SwitchedBoard({{kX, -400, 200}, {kY, -400, 50000}, kZSwitch})) {}
};

TEST_F(SwitchStaysOn, EndsAfterTheBackOffAndLeavesThePositionUnset) {
  channel(kX).homePosition = 10;
  ASSERT_TRUE(StartBaseSearch(host(), search));
  ASSERT_TRUE(WaitSearchEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(search.outcome.load(), SearchOutcome::Failed);
  EXPECT_TRUE(Logged(host(), kSearchSwitchFault));
  EXPECT_EQ(search.searchChannel, kX);
  const auto at = rig.board.View().positions;
  EXPECT_EQ(at[kX], 200);  // stopped by the far switch, not given its base position
  EXPECT_EQ(at[kY], 0);    // never searched
  EXPECT_EQ(at[kZ], 0);    // searched before X with base 0
}

// Z searches towards +, but its only switch sits far below: the approach runs its whole
// length without meeting one, and that end is no base.
class NoSwitchOnTheSearchedSide : public Search {
 protected:
  NoSwitchOnTheSearchedSide() : Search(SwitchedBoard({{kZ, -20000, 1000000}})) {}
};

TEST_F(NoSwitchOnTheSearchedSide, FailsNamingTheAxisAndSetsNoPosition) {
  channel(kZ).homePosition = -5;
  ASSERT_TRUE(StartBaseSearch(host(), search));
  ASSERT_TRUE(WaitSearchEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(search.outcome.load(), SearchOutcome::Failed);
  EXPECT_TRUE(Logged(host(), std::string(kSearchSwitchMissing) + "Z."));
  EXPECT_EQ(search.searchChannel, kZ);
  const auto at = rig.board.View().positions;
  EXPECT_EQ(at[kZ], 16000);  // the whole travel up, not given the base position
  EXPECT_EQ(at[kX], 0);      // never searched
  EXPECT_EQ(at[kY], 0);
}

TEST_F(Search, StopDuringTheSlowApproachEndsTheSearchWithNoPositionSet) {
  channel(kZ).homePosition = -5;
  ASSERT_TRUE(StartBaseSearch(host(), search));
  ASSERT_TRUE(WaitUntil([&] { return host().shell.searchStep >= 6; }, 60000));
  rig.shell.NoteToggled(Button::Stop, true);
  ClickStop(host(), rig.shell);
  ASSERT_TRUE(WaitSearchEnd());
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(search.outcome.load(), SearchOutcome::Stopped);
  EXPECT_EQ(search.searchChannel, kZ);
  const auto at = rig.board.View().positions;
  EXPECT_GE(at[kZ], -400);  // between the 4 mm back-off and the switch
  EXPECT_LE(at[kZ], 400);
  EXPECT_NE(at[kZ], -1000);
  EXPECT_EQ(at[kX], 0);
  EXPECT_EQ(at[kY], 0);
  EXPECT_EQ(IsSystemBusy(host()), 0);
}

// The menu item checks for running work itself; a board still busy when the first step comes
// is the step's own refusal.
TEST_F(Search, ABusyBoardAtTheFirstStepEndsTheSearch) {
  RunManualLine(host(), rig.shell, "G0 F60 X50");  // 50 s of simulated time: 2.5 s here
  ASSERT_TRUE(rig.board.WaitFor([](const sim::BoardView& v) { return v.executing; },
                                std::chrono::seconds(10)));
  host().shell.searchStep = 1;
  ASSERT_TRUE(WaitSearchEnd());
  EXPECT_TRUE(Logged(host(), kSearchBusy));
  EXPECT_EQ(search.outcome.load(), SearchOutcome::Failed);
  EXPECT_EQ(search.searchChannel, -1);
  rig.shell.NoteToggled(Button::Stop, true);
  ClickStop(host(), rig.shell);
  ASSERT_TRUE(rig.WaitBoardIdle());
  EXPECT_EQ(rig.board.View().positions[kZ], 0);  // no search move was sent
}

TEST_F(Search, ASecondSearchIsRefusedWhileOneRuns) {
  ASSERT_TRUE(StartBaseSearch(host(), search));
  EXPECT_FALSE(StartBaseSearch(host(), search));
  EXPECT_TRUE(Logged(host(), kBusyMessage));
  rig.shell.NoteToggled(Button::Stop, true);
  ClickStop(host(), rig.shell);
  ASSERT_TRUE(WaitSearchEnd());
}

}  // namespace
}  // namespace zelvo::ops
