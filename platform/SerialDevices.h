// The serial devices of this machine, as the kernel describes them in sysfs: USB adapters and
// boards (ttyUSB, ttyACM) and the UARTs the kernel found hardware behind. Listing never opens
// a device, because opening one toggles its modem lines and that resets many boards; what is
// known comes from sysfs, the /dev/serial/by-id links and the open files under /proc.
// The three trees can be moved, so that tests describe a machine in a folder of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::platform {

// Where the kernel's trees are looked for.
struct SystemRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::string proc = "/proc";
};

// The real trees, or sys/, dev/ and proc/ of the folder $ZELVO_SYSTEM_ROOT when it is set.
SystemRoots SystemRootsFromEnvironment();

struct PortHolder {
  int32_t pid = 0;
  std::string program;  // its command name, "" when the process cannot be read
};

struct SerialDevice {
  std::string name;        // "ttyUSB0"
  std::string device;      // the node under the dev root: "/dev/ttyUSB0"
  std::string stableName;  // its link under serial/by-id, "" when udev made none
  std::string bus;         // "usb" or "uart"
  std::string driver;      // "ftdi_sio", "cdc_acm", "serial8250"...; "" when unknown
  std::string vendorId;    // four hex digits from the USB descriptor, "" off USB
  std::string productId;
  std::string manufacturer;  // the USB descriptor's texts, "" when absent
  std::string product;
  std::string serial;
  std::vector<PortHolder> holders;  // processes with the device open (other than this one)
};

// Every serial device of the machine, sorted by name. The stable name is what a choice of
// port should keep: it survives unplugging and a different order of plugging in.
std::vector<SerialDevice> ListSerialDevices(const SystemRoots& roots);

// The name under which a chosen device is best remembered: its stable name, else its node.
std::string PreferredPortName(const SerialDevice& device);

// True when `path` and the device are the same thing: its node, its stable name, or a link
// that leads to either (compared without opening anything).
bool NamesDevice(const SerialDevice& device, const std::string& path);

}  // namespace zelvo::platform
