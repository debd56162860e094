/*
 * Checks the listing of serial devices against a made-up system tree in a temporary folder. A
 * fixture test adds adapters, UARTs, virtual ttys or processes to the FakeSystem and then hands
 * its Roots() to ListSerialDevices, so the tree has to be complete before the call. The returned
 * entries are checked for order, names, descriptors and holders, and NamesDevice is asked which
 * paths mean a given entry. The remaining tests leave the fixture: one changes the environment
 * variable that moves the roots, the other lists the real machine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/PseudoTerminal.h"
#include "platform/SerialDevices.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/TempDir.h"

namespace zelvo::platform {
namespace {

using testing::FakeSystem;
using testing::FakeUsbAdapter;

// Listed behind kBoard when both are present, as ttyACM0 sorts before ttyUSB0; tests with both
// therefore find this one at devices[1].
const FakeUsbAdapter kConverter{"ttyUSB0",
                                "0403",
                                "6001",
                                "FTDI",
                                "FT232R USB UART",
                                "A6008isP",
                                "ftdi_sio",
                                "usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0",
                                ""};
const FakeUsbAdapter kBoard{
    "ttyACM0", "2341",    "0043",    "Arduino (www.arduino.cc)",
    "Uno",     "7573530", "cdc_acm", "usb-Arduino__www.arduino.cc__0043_7573530-if00",
    ""};

class SerialDevicesTest : public ::testing::Test {
 protected:
  // Has to stay above system, which is built from its path: members are constructed in the order
  // of declaration and destroyed in reverse, so the folder also outlives the fake.
  testing::TempDir dir;
  FakeSystem system{dir.path()};
};

TEST_F(SerialDevicesTest, ListsBothUsbAdaptersWithTheirStableNamesAndDescriptors) {
  system.AddUsbAdapter(kConverter);
  system.AddUsbAdapter(kBoard);
  const auto devices = ListSerialDevices(system.Roots());
  ASSERT_EQ(devices.size(), 2u);
  // The board was added last and still comes first: the list is ordered by name, not by the order
  // of adding.
  const SerialDevice& acm = devices[0];
  const SerialDevice& usb = devices[1];
  EXPECT_EQ(acm.name, "ttyACM0");
  EXPECT_EQ(acm.device, system.Roots().dev + "/ttyACM0");
  EXPECT_EQ(acm.stableName, system.Roots().dev + "/serial/by-id/" + kBoard.byId);
  EXPECT_EQ(acm.driver, "cdc_acm");
  EXPECT_EQ(acm.bus, "usb");
  EXPECT_EQ(acm.vendorId + ":" + acm.productId, "2341:0043");
  EXPECT_EQ(acm.manufacturer, kBoard.manufacturer);
  EXPECT_EQ(usb.name, "ttyUSB0");
  EXPECT_EQ(usb.stableName, system.Roots().dev + "/serial/by-id/" + kConverter.byId);
  EXPECT_EQ(usb.driver, "ftdi_sio");
  EXPECT_EQ(usb.product, "FT232R USB UART");
  EXPECT_EQ(usb.serial, "A6008isP");
  EXPECT_TRUE(usb.holders.empty());
  // The by-id name is preferred because it stays with the adapter, while a ttyUSB number depends
  // on the order of plugging in.
  EXPECT_EQ(PreferredPortName(usb), usb.stableName);
}

TEST_F(SerialDevicesTest, KeepsUartsTheKernelFoundAndDropsPlaceholdersAndVirtualTtys) {
  system.AddUart("ttyS0", 4);  // a 16550A
  // Type 0 is what the kernel reports for a port with no UART found behind it, so of the five
  // entries added here just ttyS0 is left.
  system.AddUart("ttyS1", 0);
  system.AddUart("ttyS2", 0);
  system.AddVirtualTty("tty1");
  system.AddVirtualTty("ptmx");
  const auto devices = ListSerialDevices(system.Roots());
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "ttyS0");
  EXPECT_EQ(devices[0].bus, "uart");
  EXPECT_EQ(devices[0].driver, "serial8250");
  EXPECT_EQ(devices[0].stableName, "");
  // Without a by-id name the preferred name falls back to the device node.
  EXPECT_EQ(PreferredPortName(devices[0]), devices[0].device);
}

TEST_F(SerialDevicesTest, NamesTheProgramsThatHoldADevice) {
  system.AddUsbAdapter(kConverter);
  system.AddUsbAdapter(kBoard);
  system.AddHolder(4242, "minicom", system.Roots().dev + "/ttyUSB0");
  // Holds a terminal that is not in the list, so it must not turn up as a holder of either
  // adapter.
  system.AddHolder(4343, "bash", "/dev/pts/7");
  const auto devices = ListSerialDevices(system.Roots());
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].holders.empty());
  ASSERT_EQ(devices[1].holders.size(), 1u);
  EXPECT_EQ(devices[1].holders[0].pid, 4242);
  EXPECT_EQ(devices[1].holders[0].program, "minicom");
}

TEST_F(SerialDevicesTest, UnpluggedDevicesLeaveTheList) {
  system.AddUsbAdapter(kConverter);
  system.AddUsbAdapter(kBoard);
  system.Unplug("ttyUSB0");
  const auto devices = ListSerialDevices(system.Roots());
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "ttyACM0");
}

TEST_F(SerialDevicesTest, OrdersNumbersAsNumbers) {
  for (const char* tty : {"ttyUSB10", "ttyUSB2", "ttyACM1"}) {
    FakeUsbAdapter adapter = kConverter;
    adapter.tty = tty;
    // The copies would otherwise share the by-id name of kConverter, although they stand for three
    // different devices.
    adapter.byId = "";
    system.AddUsbAdapter(adapter);
  }
  const auto devices = ListSerialDevices(system.Roots());
  ASSERT_EQ(devices.size(), 3u);
  // Compared as text, ttyUSB10 would come before ttyUSB2 because '1' sorts before '2'; the number
  // has to be compared by value, after the letters before it.
  EXPECT_EQ(devices[0].name, "ttyACM1");
  EXPECT_EQ(devices[1].name, "ttyUSB2");
  EXPECT_EQ(devices[2].name, "ttyUSB10");
}

TEST_F(SerialDevicesTest, ADeviceIsNamedByItsNodeItsStableNameOrALinkToThem) {
  system.AddUsbAdapter(kConverter);
  system.AddUsbAdapter(kBoard);
  const auto devices = ListSerialDevices(system.Roots());
  const SerialDevice& usb = devices[1];
  // Points at the by-id name, which in turn leads to the node, so NamesDevice has to follow more
  // than one step to find the device.
  std::filesystem::create_symlink(usb.stableName, dir / "my-board");
  EXPECT_TRUE(NamesDevice(usb, usb.device));
  EXPECT_TRUE(NamesDevice(usb, usb.stableName));
  EXPECT_TRUE(NamesDevice(usb, (dir / "my-board").string()));
  EXPECT_FALSE(NamesDevice(usb, devices[0].device));
  // The last part of the path matches but nothing exists there: an equal file name alone does not
  // name the device.
  EXPECT_FALSE(NamesDevice(usb, "/nowhere/ttyUSB0"));
  EXPECT_FALSE(NamesDevice(usb, ""));
}

// Device nodes are compared by what stat() says of them, which the library's own comparison
// refuses for anything but files and folders.
TEST_F(SerialDevicesTest, AStableNameLeadsToARealDeviceNode) {
  FakeUsbAdapter adapter = kConverter;
  // A real character device, where the other tests do with what the fake puts in its own tree.
  adapter.node = "/dev/null";
  system.AddUsbAdapter(adapter);
  const auto devices = ListSerialDevices(system.Roots());
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].stableName, system.Roots().dev + "/serial/by-id/" + kConverter.byId);
  // The path lies outside the fake tree and matches because it is the same device, not because the
  // text is alike.
  EXPECT_TRUE(NamesDevice(devices[0], "/dev/null"));
}

TEST_F(SerialDevicesTest, AMissingTreeIsAnEmptyList) {
  // Roots that do not exist count as a system without devices, not as an error.
  EXPECT_TRUE(
      ListSerialDevices({(dir / "none").string(), (dir / "none").string(), (dir / "none").string()})
          .empty());
}

// The variable is cleared first so that a value set outside the test run cannot change the default
// roots. With "/tmp/fake" set, it is put in front of the usual paths, giving "/tmp/fake/sys" for
// "/sys".
TEST(SystemRoots, FollowTheEnvironment) {
  ::unsetenv("ZELVO_SYSTEM_ROOT");
  EXPECT_EQ(SystemRootsFromEnvironment().sys, "/sys");
  EXPECT_EQ(SystemRootsFromEnvironment().dev, "/dev");
  ::setenv("ZELVO_SYSTEM_ROOT", "/tmp/fake", 1);
  // Kept in a copy so that the variable can be cleared before the checks; left set, it would send
  // later tests in this process to the fake roots.
  const SystemRoots roots = SystemRootsFromEnvironment();
  ::unsetenv("ZELVO_SYSTEM_ROOT");
  EXPECT_EQ(roots.sys, "/tmp/fake/sys");
  EXPECT_EQ(roots.dev, "/tmp/fake/dev");
  EXPECT_EQ(roots.proc, "/tmp/fake/proc");
}

// On the machine itself: a pseudo-terminal pair is no serial device, and nothing is opened.
TEST(SerialDevicesOfThisMachine, LeavePseudoTerminalsOut) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Open());
  // On a machine without serial devices the loop has nothing to check and the test passes.
  for (const SerialDevice& device : ListSerialDevices({})) {
    // rfind from position 0 can match only at the very start, so npos means that the path does not
    // begin with /dev/pts/.
    EXPECT_EQ(device.device.rfind("/dev/pts/", 0), std::string::npos) << device.device;
    EXPECT_FALSE(NamesDevice(device, pty.SlavePath())) << device.device;
  }
}

}  // namespace
}  // namespace zelvo::platform
