// The keypad pendant in the window on the simulated board: every press jogs and every release
// stops, whichever control has the keyboard, NumLock on or off; only a text field keeps the
// keys to type; the jog stops when the window loses the keyboard or a dialog opens; input made
// while the window did not answer does not land later.
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableView>

#include "app/gui/Dispatch.h"
#include "app/gui/ProgramListModel.h"
#include "link/ControllerLink.h"
#include "sim/Board.h"
#include "tests/app/WindowFixture.h"
#include "views/TabBar.h"

namespace zelvo::testing {
namespace {

class KeypadWindowTest : public SimulatedBoardWindowTest {
 protected:
  int32_t X() { return session->board()->View().positions[0]; }
  bool Idle() { return host().shell.jogKey.load() == 0 && !session->board()->View().executing; }

  // Holds `key` on `target` until X has moved, then lets it go and waits for the stop.
  void HoldAndRelease(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, int32_t sign) {
    const int32_t from = X();
    QTest::keyPress(target, key, modifiers);
    ASSERT_TRUE(PumpUntil([&] { return sign * (X() - from) > 50; }, 20000)) << host().log.Last();
    QTest::keyRelease(target, key, modifiers);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
  }

  void ClickListRow(int row) {
    QTableView* list = controls().programList;
    const QRect cell = list->visualRect(list->model()->index(row, 2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    Pump(30);
    ASSERT_TRUE(list->hasFocus() || QApplication::focusWidget() == list);
  }
};

TEST_F(KeypadWindowTest, APressAfterAShortTapJogsAgain) {
  StartConnected();
  window().setFocus();
  // The tap's release comes while the jog is being set up, as a quick finger makes it: sent to
  // the window's widget, and as the platform sends it, to the window before its widget.
  for (QObject* receiver :
       {static_cast<QObject*>(&window()), static_cast<QObject*>(window().windowHandle())}) {
    SCOPED_TRACE(receiver->metaObject()->className());
    QCoreApplication::postEvent(receiver,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_6, Qt::KeypadModifier));
    QTest::keyPress(&window(), Qt::Key_6, Qt::KeypadModifier);
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));
    EXPECT_EQ(window().latch().latchedKey, 0);
    HoldAndRelease(&window(), Qt::Key_6, Qt::KeypadModifier, 1);
  }
}

TEST_F(KeypadWindowTest, KeypadJogsWhileTheListHasTheKeyboardWithNumLockOnOrOff) {
  StartConnected();
  Open("%\r\nG1 X1 F600\r\nG1 X2\r\nG1 X3\r\nG1 X4\r\nG1 X5\r\nG1 X6\r\n", 3);
  ClickListRow(1);
  QTableView* list = controls().programList;
  HoldAndRelease(list, Qt::Key_6, Qt::KeypadModifier, 1);      // NumLock on
  HoldAndRelease(list, Qt::Key_Right, Qt::KeypadModifier, 1);  // NumLock off: keypad 6
  HoldAndRelease(list, Qt::Key_Left, Qt::KeypadModifier, -1);  // NumLock off: keypad 4
  EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 1)
      << "the keys did not browse the list";

  // A keyboard that makes the digit presses NumLock around the keypad key; it latches nothing.
  const int32_t from = X();
  QTest::keyPress(list, Qt::Key_NumLock);
  QTest::keyPress(list, Qt::Key_6, Qt::KeypadModifier);
  QTest::keyRelease(list, Qt::Key_NumLock);
  ASSERT_TRUE(PumpUntil([&] { return X() > from + 50; }, 20000)) << host().log.Last();
  QTest::keyRelease(list, Qt::Key_6, Qt::KeypadModifier);
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }, 20000));

  // The main block's arrows browse the list and jog nothing.
  const int32_t at = X();
  QTest::keyClick(list, Qt::Key_Down);
  Pump(100);
  EXPECT_EQ(host().shell.jogKey.load(), 0);
  EXPECT_EQ(X(), at);
  EXPECT_EQ(list->currentIndex().row(), 2);
}

TEST_F(KeypadWindowTest, ATextFieldKeepsTheKeypadToTypeInto) {
  StartConnected();
  const views::TabRect& controlTab = controls().tabBar->bar.items[1]->rect;
  QTest::mouseClick(controls().tabBar, Qt::LeftButton, {},
                    QPoint(controlTab.x + controlTab.width / 2, 15));
  QLineEdit* field = controls().control.jogSpeed;
  field->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return field->hasFocus(); }, 3000));
  field->clear();
  QTest::keyClick(field, Qt::Key_6, Qt::KeypadModifier);
  Pump(100);
  EXPECT_EQ(field->text(), QStringLiteral("6"));
  EXPECT_EQ(host().shell.jogKey.load(), 0);
}

TEST_F(KeypadWindowTest, AJogStopsWhenTheWindowIsDeactivatedOrADialogOpens) {
  StartConnected();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "another window" : "a dialog");
    QApplication::setActiveWindow(&window());
    window().setFocus();
    const int32_t from = X();
    QTest::keyPress(&window(), Qt::Key_6, Qt::KeypadModifier);
    ASSERT_TRUE(PumpUntil([&] { return X() > from + 50; }, 20000)) << host().log.Last();
    QWidget other;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Zelvo"), QStringLiteral("?"),
                    QMessageBox::Ok, &window());
    if (round == 0) {
      other.show();
      QApplication::setActiveWindow(&other);
    } else {
      box.open();  // modal over the window: its keys go to the box
    }
    EXPECT_TRUE(PumpUntil([&] { return Idle(); }, 20000)) << "the release never reaches the window";
    const int32_t stopped = X();
    Pump(200);
    EXPECT_EQ(X(), stopped);
    box.close();
    QTest::keyRelease(&window(), Qt::Key_6, Qt::KeypadModifier);
    Pump(50);
  }
}

TEST_F(KeypadWindowTest, TheListHasNoTypeAheadSearch) {
  StartConnected();
  Open("%\r\nG1 X1 F600\r\nG1 X2\r\nG1 X3\r\nG1 X4\r\nG1 X5\r\nG1 X6\r\n", 3);
  ClickListRow(1);
  QTableView* list = controls().programList;
  QTest::keyClick(list, Qt::Key_5);  // the row numbered 5 would be found
  Pump(30);
  EXPECT_EQ(list->currentIndex().row(), 1);
}

TEST_F(KeypadWindowTest, ClicksMadeWhileTheWindowDidNotAnswerDoNotLandLater) {
  StartConnected();
  const views::TabRect& controlTab = controls().tabBar->bar.items[1]->rect;
  QTest::mouseClick(controls().tabBar, Qt::LeftButton, {},
                    QPoint(controlTab.x + controlTab.width / 2, 15));
  Pump(30);
  window().setFocus();
  QLineEdit* y = controls().control.coordinate[1];
  ASSERT_TRUE(PumpUntil([&] { return y->isEnabled(); }));
  // A handler keeps the window busy; meanwhile the operator clicks into the Y field.
  window().Post([] { base::SleepMs(400); });
  const QPoint at = y->rect().center();
  QCoreApplication::postEvent(y, new QMouseEvent(QEvent::MouseButtonPress, at, y->mapToGlobal(at),
                                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(y, new QMouseEvent(QEvent::MouseButtonRelease, at, y->mapToGlobal(at),
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  Pump(600);
  EXPECT_FALSE(y->hasFocus());
  EXPECT_NE(QApplication::focusWidget(), y);
}

}  // namespace
}  // namespace zelvo::testing
