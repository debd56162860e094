// `zelvo ports` as a script or a person reads it, on a fake machine with two USB adapters and
// on this machine itself.
#include <gtest/gtest.h>

#include "platform/PseudoTerminal.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace zelvo::app {
namespace {

using testing::RunCommand;
using testing::ShellQuoted;

class PortsVerbTest : public ::testing::Test {
 protected:
  // The second adapter has quotes in its manufacturer, to test the escaping, and neither product
  // nor serial, to test empty fields. The ttyS3 added here must appear in neither listing, as both
  // outputs are compared whole.
  void SetUp() override {
    system.AddUsbAdapter({"ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A6008isP",
                          "ftdi_sio", "usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0", ""});
    system.AddUsbAdapter({"ttyACM0", "2341", "0043", "Arduino \"Uno\"", "", "", "cdc_acm",
                          "usb-Arduino_0043-if00", ""});
    system.AddUart("ttyS3", 0);
    system.AddHolder(4242, "minicom", system.Roots().dev + "/ttyUSB0");
  }

  // The root is set in front of the command and so holds for that one run only. ZELVO_BINARY is a
  // string literal that the compiler joins to its neighbours, hence no plus signs around it.
  testing::ProgramRun Ports(const std::string& words) {
    return RunCommand("ZELVO_SYSTEM_ROOT=" + ShellQuoted(dir.path().string()) +
                      " " ZELVO_BINARY " ports " + words);
  }

  // Declared before system, which takes its path when it is constructed.
  testing::TempDir dir;
  testing::FakeSystem system{dir.path()};
};

TEST_F(PortsVerbTest, JsonListsBothAdaptersWithTheirByIdNames) {
  const auto run = Ports("--json");
  ASSERT_EQ(run.code, 0) << run.output;
  const std::string dev = system.Roots().dev;
  // The whole text is compared, so the order of the keys and the line break between devices are
  // part of what scripts may rely on. ttyACM0 comes first although it was added second, empty
  // fields turn into null, and heldBy is an empty list, not null, when nobody holds the device.
  EXPECT_EQ(
      run.output,
      "[{\"device\":\"" + dev + "/ttyACM0\",\"name\":\"ttyACM0\",\"stableName\":\"" + dev +
          "/serial/by-id/usb-Arduino_0043-if00\",\"bus\":\"usb\",\"driver\":\"cdc_acm\","
          "\"vendorId\":\"2341\",\"productId\":\"0043\",\"manufacturer\":\"Arduino \\\"Uno\\\"\","
          "\"product\":null,\"serial\":null,\"heldBy\":[]},\n"
          "{\"device\":\"" +
          dev + "/ttyUSB0\",\"name\":\"ttyUSB0\",\"stableName\":\"" + dev +
          "/serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0\",\"bus\":\"usb\","
          "\"driver\":\"ftdi_sio\",\"vendorId\":\"0403\",\"productId\":\"6001\",\"manufacturer\":"
          "\"FTDI\",\"product\":\"FT232R USB UART\",\"serial\":\"A6008isP\",\"heldBy\":"
          "[{\"pid\":4242,\"program\":\"minicom\"}]}]\n");
}

TEST_F(PortsVerbTest, TextShowsEachDeviceWithItsStableNameAndHolder) {
  const auto run = Ports("");
  ASSERT_EQ(run.code, 0) << run.output;
  const std::string dev = system.Roots().dev;
  // What is unknown is left out here instead of being shown as empty: the Arduino line has no
  // serial, and only the held device gets a third line.
  EXPECT_EQ(run.output,
            dev + "/ttyACM0  usb 2341:0043  Arduino \"Uno\"  (cdc_acm)\n    " + dev +
                "/serial/by-id/usb-Arduino_0043-if00\n" + dev +
                "/ttyUSB0  usb 0403:6001  FTDI FT232R USB UART  serial A6008isP  (ftdi_sio)\n    " +
                dev +
                "/serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0\n"
                "    held by minicom (pid 4242)\n");
}

TEST_F(PortsVerbTest, AnEmptyMachineIsAnEmptyList) {
  testing::TempDir empty;
  testing::FakeSystem none(empty.path());
  // Built by hand because Ports() points at the fixture's root, which has adapters in it.
  const auto run = RunCommand("ZELVO_SYSTEM_ROOT=" + ShellQuoted(empty.path().string()) +
                              " " ZELVO_BINARY " ports --json");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.output, "[]\n");
  // A surplus word is a usage error with code 2, while an empty list above still counts as
  // success.
  EXPECT_EQ(Ports("--json extra 2>&1").code, 2);
}

// With a pseudo-terminal pair open and whatever hardware this machine has, the list is valid
// and holds no pseudo-terminal.
TEST(PortsOfThisMachine, HoldNoPseudoTerminal) {
  platform::PseudoTerminal pty;
  ASSERT_TRUE(pty.Open());
  // The variable is removed in case the tests themselves run with it set; otherwise the program
  // would look at a fake root and not at this machine.
  const auto run = RunCommand("env -u ZELVO_SYSTEM_ROOT " ZELVO_BINARY " ports --json");
  EXPECT_EQ(run.code, 0);
  // The shortest valid output, "[]" and a line break, has three characters. Stopping here on less
  // keeps front() and the size() - 2 below within the text.
  ASSERT_GE(run.output.size(), 3u);
  EXPECT_EQ(run.output.front(), '[');
  EXPECT_EQ(run.output.substr(run.output.size() - 2), "]\n");
  EXPECT_EQ(run.output.find("/dev/pts/"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace zelvo::app
