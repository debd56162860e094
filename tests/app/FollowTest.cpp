// Following the executing row during a job: the window's own selection draws no segment marks
// and no speed chart; the operator's selection or scroll stops following for a while, or until
// "Следить" is pressed again, and the window says so.
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include "app/gui/ProgramListModel.h"
#include "link/ControllerLink.h"
#include "sim/Board.h"
#include "tests/app/WindowFixture.h"

namespace zelvo::testing {
namespace {

class FollowTest : public SimulatedBoardWindowTest {
 protected:
  // Forty 5 mm moves at 600 mm/min, started from the start button.
  void StartJob() {
    StartConnected();
    // An assertion that fails in a helper only leaves that helper, so the job must not go on
    // without a connection or a program.
    if (HasFatalFailure()) return;
    std::string text = "%\r\nG1 X5 F600\r\n";
    for (int x = 10; x <= 200; x += 5) text += "G1 X" + std::to_string(x) + "\r\n";
    Open(text, 31);
    if (HasFatalFailure()) return;
    Click(controls().run.start);
    ASSERT_TRUE(PumpUntil([&] {
      return host().shell.jobActive.load() == 1 && Board().programLine >= 3;
    })) << host().log.Last();
  }

  // Gives -1 when no row is selected.
  int Selected() { return controls().programList->selectionModel()->selectedRows().value(0).row(); }
  // Counted under the plot's own lock, which guards the marks.
  std::size_t Marks() {
    std::lock_guard<std::mutex> hold(window().plot().lock);
    return window().plot().marks.size();
  }
  void WaitLines(int count) {
    const int32_t from = Board().programLine;
    ASSERT_TRUE(PumpUntil([&] { return Board().programLine >= from + count; }));
    // Gives the window time to catch up with the board before the test looks at the list.
    Pump(100);
  }
  // Waits for both the board and the shell to come to rest, so that the test does not end in the
  // middle of a motion.
  void Stop() {
    Click(controls().run.stop);
    PumpUntil([&] { return !Board().executing && host().shell.runState.load() == 0; });
  }
};

TEST_F(FollowTest, FollowingTheExecutingRowDrawsNoSegmentMarks) {
  StartJob();
  WaitLines(3);
  EXPECT_GE(Selected(), 3) << "the list follows the job";
  EXPECT_EQ(Marks(), 0u) << "no purple lines and red dots along the cut path";
  EXPECT_TRUE(controls().status.follow->isChecked());
  Stop();
}

TEST_F(FollowTest, TheOperatorsSelectionStopsFollowingUntilFollowIsPressed) {
  StartJob();
  // A minute is far longer than the test, so following can come back only through the button.
  window().SetFollowPause(60000);
  QTableView* list = controls().programList;
  const QRect cell = list->visualRect(list->model()->index(1, 2));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  Pump(50);
  EXPECT_FALSE(controls().status.follow->isChecked()) << "the window shows that it does not follow";
  EXPECT_NE(host().log.Last().find("Следить"), std::string::npos) << host().log.Last();
  EXPECT_EQ(Marks(), 3u) << "the operator's segment is marked";
  WaitLines(2);
  EXPECT_EQ(Selected(), 1) << "the operator's row stays selected";

  Click(controls().status.follow);
  EXPECT_TRUE(controls().status.follow->isChecked());
  EXPECT_GE(Selected(), 3) << "back on the executing row";
  Stop();
}

TEST_F(FollowTest, AScrollOfTheListRestsFollowingForAWhile) {
  StartJob();
  // Short enough for following to return by itself within the 3 s wait below.
  window().SetFollowPause(400);
  // Two different values, because setting a scroll bar to the value it already has emits no
  // signal; at least one of them is a real change.
  controls().programList->verticalScrollBar()->setValue(0);
  controls().programList->verticalScrollBar()->setValue(1);
  Pump(20);
  EXPECT_FALSE(controls().status.follow->isChecked());
  const int rested = Selected();
  ASSERT_TRUE(PumpUntil([&] { return controls().status.follow->isChecked(); }, 3000));
  // One more executed line must move the selection past the row it rested on.
  WaitLines(1);
  EXPECT_GT(Selected(), rested) << "following again after the rest";
  Stop();
}

}  // namespace
}  // namespace zelvo::testing
