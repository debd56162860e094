// The menu "Порт" of the real window under the offscreen platform, on a fake machine whose
// USB adapters are pseudo-terminals with a simulated board behind them where a test needs one.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "app/gui/PortMenu.h"
#include "config/HostSettings.h"
#include "link/ControllerLink.h"
#include "ops/JobControl.h"
#include "sim/InProcess.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/FakeSystem.h"

namespace zelvo::testing {
namespace {

const char* const kConverterId = "usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0";
const char* const kBoardId = "usb-Arduino_0043_7573530-if00";

// With a node the adapter leads to that device, in these tests the pseudo-terminal of a simulated
// board. Without one it is only there to be listed.
FakeUsbAdapter Converter(const std::string& node = {}) {
  return {"ttyUSB0",  "0403",     "6001",       "FTDI", "FT232R USB UART",
          "A6008isP", "ftdi_sio", kConverterId, node};
}
FakeUsbAdapter Board() {
  return {"ttyACM0", "2341", "0043", "Arduino", "Uno", "7573530", "cdc_acm", kBoardId, ""};
}

class PortMenuTest : public WindowTest {
 protected:
  // The fake roots go into the options here because each test calls Start() itself, often after
  // adding devices or writing host.cfg.
  void SetUp() override {
    WindowTest::SetUp();
    options.systemRoots = system.Roots();
  }

  QMenu& Menu() { return window().portMenu().menu(); }
  // The items as the menu shows them when it opens.
  QStringList Items() {
    // Nothing opens the menu on screen, so the signal is sent by hand to let it bring its items up
    // to date first.
    emit Menu().aboutToShow();
    QStringList texts;
    for (QAction* item : Menu().actions())
      texts << (item->isSeparator() ? QString("--")
                                    : (item->isChecked() ? "* " : "") + item->text());
    return texts;
  }
  // Looks at the menu as it stands, without announcing that it opens, and gives null when no text
  // begins with the given words. Since it compares beginnings, "ttyUSB0" does not match an item
  // that shows a full path such as "/dev/ttyUSB0".
  QAction* Item(const QString& start) {
    for (QAction* item : Menu().actions())
      if (item->text().startsWith(start)) return item;
    return nullptr;
  }
  std::string ById(const char* id) { return system.Roots().dev + "/serial/by-id/" + id; }
  // Asks both the link and the label, so a wait for it ends only once the window shows the
  // connection as well.
  bool Connected() {
    return host().link.connected.load() == 1 &&
           controls().status.connection->text() == QString::fromUtf8("Есть контроллер");
  }
  std::unique_ptr<sim::Board> StartBoard(const sim::Faults& faults = {}) {
    sim::BoardOptions board = sim::DefaultSimulateOptions();
    board.lineRate = false;
    board.faults = faults;
    return sim::StartInProcessBoard(board);
  }

  // Must stay above system, which is built from its path: members are made in the order of their
  // declaration and destroyed in reverse.
  TempDir systemDir;
  FakeSystem system{systemDir.path()};
};

TEST_F(PortMenuTest, ListsTheDevicesAndTheFallbackWithThePortInUseChecked) {
  // Added in the opposite order to the one expected below, so the list cannot pass by merely
  // keeping the order of adding.
  system.AddUsbAdapter(Converter());
  system.AddUsbAdapter(Board());
  // The link's port is /dev/ttyUSB0 itself, while the fake converter lies under
  // system.Roots().dev. The two differ in spite of the shared name, so the port in use gets an
  // item of its own and the converter stays unchecked.
  ASSERT_TRUE(Start());
  // code.cfg names COM1, which this machine does not have: it is shown all the same.
  EXPECT_EQ(Items(),
            QStringList({QString::fromUtf8("ttyACM0 — Arduino Uno 7573530"),
                         QString::fromUtf8("ttyUSB0 — FTDI FT232R USB UART A6008isP"),
                         "* /dev/ttyUSB0", "--", QString::fromUtf8("* Из настроек: COM1")}));
  EXPECT_EQ(Item("ttyUSB0")->toolTip().toStdString(), ById(kConverterId));
}

TEST_F(PortMenuTest, ChoosingADeviceConnectsAtOnceAndIsRememberedByItsStableName) {
  const auto board = StartBoard();
  ASSERT_TRUE(board);
  system.AddUsbAdapter(Converter(board->DevicePath()));
  system.AddHolder(4242, "minicom", system.Roots().dev + "/ttyACM0");
  system.AddUsbAdapter(Board());
  ASSERT_TRUE(Start());
  EXPECT_TRUE(
      Items().contains(QString::fromUtf8("ttyACM0 — Arduino Uno 7573530 (занят: minicom)")));
  Item("ttyUSB0")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return Connected(); }, 15000)) << link::LinkLog(host().link);
  EXPECT_EQ(link::PortName(host().link), ById(kConverterId));
  // The file keeps the by-id path and not the ttyUSB0 node, since the kernel may hand out another
  // number the next time the adapter is plugged in.
  EXPECT_EQ(ReadFile(dir / "host.cfg"), "port=" + ById(kConverterId) + "\n");
  EXPECT_TRUE(Items().contains(QString::fromUtf8("* ttyUSB0 — FTDI FT232R USB UART A6008isP")));
  EXPECT_NE(host().log.Last().find("Порт " + ById(kConverterId)), std::string::npos);
  // Back to the port of code.cfg: the link leaves the board, the file forgets the choice.
  Item(QString::fromUtf8("Из настроек"))->trigger();
  ASSERT_TRUE(PumpUntil([&] { return host().link.connected.load() == 0; }));
  EXPECT_EQ(link::PortName(host().link), "/dev/ttyUSB0");
  EXPECT_EQ(ReadFile(dir / "host.cfg"), "");
}

TEST_F(PortMenuTest, TheRememberedDeviceIsUsedAtStartAndAGivenPortStillWins) {
  const auto board = StartBoard();
  ASSERT_TRUE(board);
  system.AddUsbAdapter(Converter(board->DevicePath()));
  WriteFile(dir / "host.cfg", "port=" + ById(kConverterId) + "\n");
  ASSERT_TRUE(Start());
  EXPECT_EQ(link::PortName(host().link), ById(kConverterId));
  ASSERT_TRUE(PumpUntil([&] { return Connected(); }, 15000)) << link::LinkLog(host().link);
  EXPECT_TRUE(Items().contains(QString::fromUtf8("* ttyUSB0 — FTDI FT232R USB UART A6008isP")));
  // The first session has to be gone before the second Start(), as both talk to the same simulated
  // board.
  session->Shutdown();
  session.reset();

  // host.cfg still names the converter by its stable name, so the check below shows that the port
  // given in the options outranks the remembered one.
  options.port = board->DevicePath();
  ASSERT_TRUE(Start());
  EXPECT_EQ(link::PortName(host().link), board->DevicePath());
  // The device is the same one, so it is checked; but nothing can be chosen.
  const QStringList items = Items();
  EXPECT_TRUE(items.contains(QString::fromUtf8("* ttyUSB0 — FTDI FT232R USB UART A6008isP")))
      << items.join('|').toStdString();
  EXPECT_FALSE(Item("ttyUSB0")->isEnabled());
  EXPECT_TRUE(items.contains(QString::fromUtf8("Порт задан при запуске")));
  // Calls Choose() directly, past the disabled item, to show that the refusal does not rest on the
  // menu's greyed entry alone.
  EXPECT_FALSE(window().portMenu().Choose(ById(kConverterId)));
  EXPECT_EQ(link::PortName(host().link), board->DevicePath());
}

TEST_F(PortMenuTest, AChoiceIsRefusedWhileWorkRuns) {
  system.AddUsbAdapter(Converter());
  ASSERT_TRUE(Start());
  const std::string before = link::PortName(host().link);
  // Either flag alone must block the choice, so they are set in turn, and each is cleared again
  // before the next round.
  for (std::atomic<int32_t>* flag : {&host().shell.searchStep, &host().shell.runState}) {
    flag->store(1);
    Item("ttyUSB0")->trigger();
    Pump(50);
    flag->store(0);
    EXPECT_NE(host().log.Last().find(ops::kBusyMessage), std::string::npos) << host().log.Last();
    EXPECT_EQ(link::PortName(host().link), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "host.cfg"));
    // A checkable QAction flips its own mark when it is triggered, so a refused choice has to take
    // the mark back.
    EXPECT_FALSE(Item("ttyUSB0")->isChecked());
  }
}

// A device that is pulled out leaves the menu without a look at the rest of /dev; when it is
// back under the same stable name, the link finds it again by itself.
TEST_F(PortMenuTest, APulledDeviceLeavesTheMenuAndIsFoundAgainWhenItComesBack) {
  // The board drops off by itself and stays away for 1500 ms. That is separate from the adapter's
  // entry in the fake /dev, which the test removes and adds by hand further down.
  sim::Faults faults;
  faults.unplugAfter = 8;
  faults.unplugForMs = 1500;
  const auto board = StartBoard(faults);
  ASSERT_TRUE(board);
  system.AddUsbAdapter(Converter(board->DevicePath()));
  WriteFile(dir / "host.cfg", "port=" + ById(kConverterId) + "\n");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(PumpUntil([&] { return Connected(); }, 15000)) << link::LinkLog(host().link);
  ASSERT_TRUE(PumpUntil([&] { return host().link.connected.load() == 0; }, 15000));
  system.Unplug("ttyUSB0");
  // Waits through Item() and not Items(), which would send aboutToShow: the menu has to drop the
  // device without being opened.
  ASSERT_TRUE(PumpUntil([&] { return Item("ttyUSB0") == nullptr; }, 5000));
  EXPECT_TRUE(
      Item(QString::fromStdString(ById(kConverterId)))->isChecked());  // still the link's port
  // The same stable name and the same node return, and nothing is triggered in the menu, so the
  // connection that follows is the link's own doing.
  system.AddUsbAdapter(Converter(board->DevicePath()));
  ASSERT_TRUE(PumpUntil([&] { return Item("ttyUSB0") != nullptr; }, 5000));
  ASSERT_TRUE(PumpUntil([&] { return Connected(); }, 15000)) << link::LinkLog(host().link);
  EXPECT_EQ(link::PortName(host().link), ById(kConverterId));
  EXPECT_TRUE(Items().contains(QString::fromUtf8("* ttyUSB0 — FTDI FT232R USB UART A6008isP")));
}

}  // namespace
}  // namespace zelvo::testing
