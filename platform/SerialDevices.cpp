#include "platform/SerialDevices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without the line end; "" when it cannot be read.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

fs::path Resolve(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? fs::path() : real;
}

// Whether two paths lead to the same file, links followed. The library's own comparison
// refuses device nodes, which are all this is for; stat() reads the node without opening it.
bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The USB device a tty hangs from: the nearest folder above it with a vendor id. A ttyUSB
// sits below its interface, a ttyACM is the interface itself.
fs::path UsbDeviceOf(fs::path dir, const fs::path& sysRoot) {
  for (int level = 0; level < 8 && !dir.empty() && dir != sysRoot; ++level, dir = dir.parent_path())
    if (Exists(dir / "idVendor")) return dir;
  return {};
}

// The driver's name. A UART on a newer kernel hangs from "port" and "ctrl" devices of the
// serial core; the driver that found the hardware is further up.
std::string DriverOf(fs::path dir) {
  for (int level = 0; level < 4 && !dir.empty(); ++level, dir = dir.parent_path()) {
    const std::string name = Resolve(dir / "driver").filename().string();
    if (!name.empty() && name != "port" && name != "ctrl") return name;
  }
  return {};
}

void DescribeUsb(SerialDevice& device, const fs::path& usb) {
  device.bus = "usb";
  device.vendorId = ReadAttribute(usb / "idVendor");
  device.productId = ReadAttribute(usb / "idProduct");
  device.manufacturer = ReadAttribute(usb / "manufacturer");
  device.product = ReadAttribute(usb / "product");
  device.serial = ReadAttribute(usb / "serial");
}

// A tty of the serial core has a "type" attribute; 0 means no UART answered at that
// address when the kernel probed it, which is what the many placeholder ttyS ports are.
bool DescribeTty(SerialDevice& device, const fs::path& classDir, const SystemRoots& roots) {
  if (!Exists(classDir / "device")) return false;  // virtual consoles, ptmx, pseudo-terminals
  const fs::path deviceDir = Resolve(classDir / "device");
  if (deviceDir.empty()) return false;
  if (Exists(classDir / "type")) {
    const std::string type = ReadAttribute(classDir / "type");
    if (type.empty() || type == "0") return false;
    device.bus = "uart";
  } else {
    const fs::path usb = UsbDeviceOf(deviceDir, Resolve(roots.sys));
    if (usb.empty()) return false;
    DescribeUsb(device, usb);
  }
  device.driver = DriverOf(deviceDir);
  return true;
}

// What the by-id links point to, node path -> link path; the first link by name wins.
std::map<std::string, std::string> StableNames(const SystemRoots& roots,
                                               const std::vector<SerialDevice>& devices) {
  std::map<std::string, std::string> names;
  const fs::path folder = fs::path(roots.dev) / "serial" / "by-id";
  std::error_code ec;
  std::vector<fs::path> links;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    links.push_back(entry.path());
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links)
    for (const SerialDevice& device : devices)
      if (!names.count(device.device) && SameFile(link, device.device))
        names[device.device] = link.string();
  return names;
}

bool IsNumber(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every open file of every process we may look at, target path -> holders. Only the links
// under fd/ are read; the devices themselves stay closed.
std::map<std::string, std::vector<PortHolder>> OpenFiles(const SystemRoots& roots) {
  std::map<std::string, std::vector<PortHolder>> files;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const fs::directory_entry& process : fs::directory_iterator(roots.proc, ec)) {
    const std::string pid = process.path().filename().string();
    if (!IsNumber(pid) || pid == self) continue;
    const PortHolder holder{std::atoi(pid.c_str()), ReadAttribute(process.path() / "comm")};
    std::error_code fdError;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(fd.path(), linkError);
      if (linkError) continue;
      auto& holders = files[target.string()];
      if (holders.empty() || holders.back().pid != holder.pid) holders.push_back(holder);
    }
  }
  return files;
}

// "ttyUSB2" before "ttyUSB10".
bool NaturalLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    return std::make_pair(s.substr(0, digits),
                          digits < s.size() ? std::stoll(s.substr(digits)) : -1);
  };
  return split(a) < split(b);
}

}  // namespace

SystemRoots SystemRootsFromEnvironment() {
  SystemRoots roots;
  const char* root = std::getenv("ZELVO_SYSTEM_ROOT");
  if (root == nullptr || *root == '\0') return roots;
  const fs::path base(root);
  return {(base / "sys").string(), (base / "dev").string(), (base / "proc").string()};
}

std::vector<SerialDevice> ListSerialDevices(const SystemRoots& roots) {
  std::vector<SerialDevice> devices;
  std::error_code ec;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(roots.sys) / "class" / "tty", ec)) {
    SerialDevice device;
    device.name = entry.path().filename().string();
    device.device = (fs::path(roots.dev) / device.name).string();
    if (DescribeTty(device, entry.path(), roots)) devices.push_back(std::move(device));
  }
  std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
    return NaturalLess(a.name, b.name);
  });
  const auto stable = StableNames(roots, devices);
  const auto open = OpenFiles(roots);
  for (SerialDevice& device : devices) {
    if (auto it = stable.find(device.device); it != stable.end()) device.stableName = it->second;
    if (auto it = open.find(device.device); it != open.end()) device.holders = it->second;
  }
  return devices;
}

std::string PreferredPortName(const SerialDevice& device) {
  return device.stableName.empty() ? device.device : device.stableName;
}

bool NamesDevice(const SerialDevice& device, const std::string& path) {
  if (path.empty()) return false;
  if (path == device.device || path == device.stableName) return true;
  return SameFile(path, device.device);
}

}  // namespace zelvo::platform
