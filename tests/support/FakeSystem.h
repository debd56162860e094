// A machine's sysfs, /dev and /proc trees in a test's own folder, laid out as the kernel and
// udev lay them out (relative links included), for the serial device listing to read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/SerialDevices.h"

namespace zelvo::testing {

struct FakeUsbAdapter {
  std::string tty;  // "ttyUSB0" (a USB-serial converter) or "ttyACM0" (a board on CDC ACM)
  std::string vendorId, productId, manufacturer, product, serial;
  std::string driver;  // "ftdi_sio", "cdc_acm"...
  std::string byId;    // the name of its link under /dev/serial/by-id, "" for none
  // When set, the device node is a link to this path (a pseudo-terminal a test can talk to);
  // otherwise an empty file stands for it.
  std::string node;
};

class FakeSystem {
 public:
  explicit FakeSystem(std::filesystem::path root);

  platform::SystemRoots Roots() const;
  const std::filesystem::path& root() const { return root_; }

  void AddUsbAdapter(const FakeUsbAdapter& adapter);
  // A serial-core port; type 0 is a placeholder with no UART behind it.
  void AddUart(const std::string& tty, int type);
  // A tty without hardware (a virtual console).
  void AddVirtualTty(const std::string& tty);
  // A process `pid` called `program` with `node` open.
  void AddHolder(int32_t pid, const std::string& program, const std::filesystem::path& node);
  // What unplugging does: the class entry, the node and the by-id link go away.
  void Unplug(const std::string& tty);

 private:
  std::filesystem::path root_;
  int usbPorts_ = 0;
};

}  // namespace zelvo::testing
