/*
 * Stores the choice of port in host.cfg inside a machine folder and reads it back. Loading fills a
 * HostSettings, and saving writes it out together with the lines it does not understand, so a
 * rewrite has to start from settings that were loaded from the same file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/HostSettings.h"
#include "tests/support/TempDir.h"

namespace zelvo::config {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(HostSettings, AMissingFileIsNoChoice) {
  TempDir dir;
  HostSettings settings;
  // Loading has to clear an earlier value; otherwise the port of another folder would stay in
  // force.
  settings.port = "left over";
  EXPECT_TRUE(LoadHostSettings(settings, HostSettingsPath(dir.path().string())));
  EXPECT_EQ(settings.port, "");
  // Loading alone does not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "host.cfg"));
}

TEST(HostSettings, ThePortIsStoredAndReadBackBesideCodeCfg) {
  TempDir dir;
  const std::string path = HostSettingsPath(dir.path().string());
  EXPECT_EQ(path, (dir / "host.cfg").string());
  HostSettings settings;
  settings.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0";
  ASSERT_TRUE(SaveHostSettings(settings, path));
  EXPECT_EQ(ReadFile(path),
            "port=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0\n");
  HostSettings read;
  ASSERT_TRUE(LoadHostSettings(read, path));
  EXPECT_EQ(read.port, settings.port);
}

TEST(HostSettings, LinesOfOtherKeysAndCommentsSurviveARewrite) {
  TempDir dir;
  const std::string path = (dir / "host.cfg").string();
  WriteFile(path, "# this computer\r\nport=/dev/ttyACM0\r\nwindow=left\r\n");
  HostSettings settings;
  ASSERT_TRUE(LoadHostSettings(settings, path));
  EXPECT_EQ(settings.port, "/dev/ttyACM0");
  settings.port.clear();  // back to COM n of code.cfg
  ASSERT_TRUE(SaveHostSettings(settings, path));
  // An empty port removes its line instead of writing "port=". The other lines keep their order,
  // but their CR LF ends become LF.
  EXPECT_EQ(ReadFile(path), "# this computer\nwindow=left\n");
}

TEST(HostSettings, AMissingFolderFails) {
  TempDir dir;
  // Saving does not create the folder; it reports failure.
  EXPECT_FALSE(SaveHostSettings({"/dev/ttyUSB0", {}}, (dir / "missing" / "host.cfg").string()));
}

}  // namespace
}  // namespace zelvo::config
