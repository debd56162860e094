/*
 * Builds a small sysfs, /dev and /proc tree under root_ with real folders, files and symbolic
 * links. An added tty gets a class folder below a device folder, a link to it in sys/class/tty and
 * a node in dev, so a reader can start from either end and follow the links to the driver and the
 * attributes. AddHolder puts a process beside them whose fd link names a node. Unplug takes away
 * just the names that lead to a tty and leaves its device folder in place.
 */
#include "tests/support/FakeSystem.h"

#include "tests/support/TempDir.h"

namespace zelvo::testing {
namespace {

namespace fs = std::filesystem;

// A relative link, as sysfs and udev make them, so that the tree can live anywhere.
void Link(const fs::path& link, const fs::path& target) {
  fs::create_directories(link.parent_path());
  // Making the target first keeps the link from dangling. It also means that a link made here
  // points to a folder, even when nothing else fills it.
  fs::create_directories(target);
  // For sys/class/tty/ttyS0 the link text is "../../devices/platform/serial8250/tty/ttyS0". A link
  // that already exists makes create_symlink throw, so a tty can be added once.
  fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

void Attribute(const fs::path& dir, const std::string& name, const std::string& value) {
  fs::create_directories(dir);
  // An empty value leaves the file out altogether, which differs from a file with an empty line.
  if (!value.empty()) WriteFile(dir / name, value + "\n");
}

// The class folder of a tty under its device, with its "device" link and the class entry.
fs::path ClassEntry(const fs::path& sys, const fs::path& deviceDir, const std::string& tty) {
  const fs::path classDir = deviceDir / "tty" / tty;
  fs::create_directories(classDir);
  Link(classDir / "device", deviceDir);
  Link(sys / "class" / "tty" / tty, classDir);
  return classDir;
}

}  // namespace

FakeSystem::FakeSystem(fs::path root) : root_(std::move(root)) {
  for (const char* dir : {"sys/class/tty", "dev", "proc"}) fs::create_directories(root_ / dir);
}

platform::SystemRoots FakeSystem::Roots() const {
  return {(root_ / "sys").string(), (root_ / "dev").string(), (root_ / "proc").string()};
}

void FakeSystem::AddUsbAdapter(const FakeUsbAdapter& a) {
  const fs::path sys = root_ / "sys";
  // The counter is raised before use: the first adapter gets port "1-1" and interface "1-1:1.0",
  // the second "1-2", so two adapters with equal ids still have separate folders.
  const std::string port = "1-" + std::to_string(++usbPorts_);
  const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1" / port;
  for (const auto& [name, value] : {std::pair{"idVendor", a.vendorId},
                                    {"idProduct", a.productId},
                                    {"manufacturer", a.manufacturer},
                                    {"product", a.product},
                                    {"serial", a.serial}})
    Attribute(usb, name, value);
  const fs::path interface = usb / (port + ":1.0");
  const bool acm = a.tty.rfind("ttyACM", 0) == 0;
  // A converter's tty hangs from a port device of the usb-serial bus; an ACM tty from the
  // interface.
  const fs::path deviceDir = acm ? interface : interface / a.tty;
  // Adapters with the same driver share one driver folder; its last path component is the driver's
  // name.
  Link(deviceDir / "driver", sys / "bus" / (acm ? "usb" : "usb-serial") / "drivers" / a.driver);
  ClassEntry(sys, deviceDir, a.tty);
  const fs::path node = root_ / "dev" / a.tty;
  if (a.node.empty())
    WriteFile(node, "");
  else
    fs::create_symlink(a.node, node);
  if (!a.byId.empty()) {
    fs::create_directories(root_ / "dev/serial/by-id");
    fs::create_symlink(fs::path("../..") / a.tty, root_ / "dev/serial/by-id" / a.byId);
  }
}

void FakeSystem::AddUart(const std::string& tty, int type) {
  const fs::path sys = root_ / "sys";
  const fs::path deviceDir = sys / "devices/platform/serial8250";
  // All UARTs hang from one device folder, so the driver link is made for the first and kept for
  // the others; making it again would throw.
  if (!fs::exists(deviceDir / "driver"))
    Link(deviceDir / "driver", sys / "bus/platform/drivers/serial8250");
  Attribute(ClassEntry(sys, deviceDir, tty), "type", std::to_string(type));
  WriteFile(root_ / "dev" / tty, "");
}

void FakeSystem::AddVirtualTty(const std::string& tty) {
  const fs::path classDir = root_ / "sys/devices/virtual/tty" / tty;
  fs::create_directories(classDir);
  Link(root_ / "sys/class/tty" / tty, classDir);
  WriteFile(root_ / "dev" / tty, "");
}

void FakeSystem::AddHolder(int32_t pid, const std::string& program, const fs::path& node) {
  const fs::path process = root_ / "proc" / std::to_string(pid);
  fs::create_directories(process / "fd");
  WriteFile(process / "comm", program + "\n");
  fs::create_symlink(node, process / "fd" / "3");
}

void FakeSystem::Unplug(const std::string& tty) {
  fs::remove(root_ / "sys/class/tty" / tty);
  fs::remove(root_ / "dev" / tty);
  // With the error code, a missing by-id folder gives an empty loop instead of an exception.
  std::error_code ec;
  for (const fs::directory_entry& link : fs::directory_iterator(root_ / "dev/serial/by-id", ec))
    if (fs::read_symlink(link.path()).filename() == tty) fs::remove(link.path());
}

}  // namespace zelvo::testing
