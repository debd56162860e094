// `zelvo ports`: the serial devices of this machine with their stable names, USB descriptors
// and the programs that hold them, for choosing --port. Nothing is opened, so no board resets.
#include <cstdio>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/cli/Json.h"
#include "app/cli/Verbs.h"
#include "platform/SerialDevices.h"

namespace zelvo::app {

// Turns one scan of the machine's serial devices into either indented text or a JSON array on
// standard output. PortsVerb refuses bad options and stray words before it scans, then hands the
// finished list to PrintText or joins the objects built by JsonDevice. The formatters share no
// state and read only the device records. An empty string in a record stands for an unknown value.
constexpr OptionHelp kPortsOptions[] = {
    {"--json",
     "print a JSON array instead, one object per device: device, name, stableName, bus, "
     "driver, vendorId, productId, manufacturer, product, serial (null when unknown) and "
     "heldBy (pid and program of each)"},
};

const VerbHelp kPortsHelp{"ports", "",
                          "Lists the serial devices of this machine: USB adapters and boards "
                          "(ttyUSB, ttyACM) and the UARTs the kernel found, each with its "
                          "stable name under /dev/serial/by-id when udev made one, its USB "
                          "vendor, product and serial number, and the programs that have it "
                          "open. No device is opened. Give the stable name to --port, or "
                          "choose it in the window's menu \"Порт\".",
                          kPortsOptions, "0 listed (an empty list too), 2 usage"};

namespace {

// An empty field becomes the bare word null instead of "", so a script can tell a missing value by
// its type.
std::string JsonText(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

std::string JsonDevice(const platform::SerialDevice& d) {
  std::string holders;
  // The comma goes in front of every holder but the first, which is recognised by the text still
  // being empty.
  for (const platform::PortHolder& h : d.holders)
    holders += std::string(holders.empty() ? "" : ",") + "{\"pid\":" + std::to_string(h.pid) +
               ",\"program\":" + JsonText(h.program) + "}";
  // Every key is written even when its value is unknown, so all objects have the same shape;
  // without holders heldBy is [].
  return "{\"device\":" + JsonText(d.device) + ",\"name\":" + JsonText(d.name) +
         ",\"stableName\":" + JsonText(d.stableName) + ",\"bus\":" + JsonText(d.bus) +
         ",\"driver\":" + JsonText(d.driver) + ",\"vendorId\":" + JsonText(d.vendorId) +
         ",\"productId\":" + JsonText(d.productId) +
         ",\"manufacturer\":" + JsonText(d.manufacturer) + ",\"product\":" + JsonText(d.product) +
         ",\"serial\":" + JsonText(d.serial) + ",\"heldBy\":[" + holders + "]}";
}

// "/dev/ttyUSB0  usb 0403:6001  FTDI FT232R USB UART  serial A6008isP  (ftdi_sio)"
std::string DeviceLine(const platform::SerialDevice& d) {
  std::string line = d.device + "  " + d.bus;
  // The vendor id decides for the pair: without it the product id is not shown either.
  if (!d.vendorId.empty()) line += " " + d.vendorId + ":" + d.productId;
  // The space appears only when both names exist: "FTDI" with an empty product gives "FTDI"
  // without a trailing blank.
  const std::string names =
      d.manufacturer + (d.manufacturer.empty() || d.product.empty() ? "" : " ") + d.product;
  if (!names.empty()) line += "  " + names;
  if (!d.serial.empty()) line += "  serial " + d.serial;
  if (!d.driver.empty()) line += "  (" + d.driver + ")";
  return line;
}

void PrintText(const std::vector<platform::SerialDevice>& devices) {
  if (devices.empty()) std::printf("no serial devices\n");
  for (const platform::SerialDevice& d : devices) {
    std::printf("%s\n", DeviceLine(d).c_str());
    if (!d.stableName.empty()) std::printf("    %s\n", d.stableName.c_str());
    for (const platform::PortHolder& h : d.holders)
      std::printf("    held by %s (pid %d)\n", h.program.empty() ? "?" : h.program.c_str(), h.pid);
  }
}

}  // namespace

int PortsVerb(const Args& args) {
  const CommandLine line = ParseCommandLine(args, {}, {"json"});
  if (!line.error.empty()) return UsageError(kPortsHelp, line.error);
  if (!line.positional.empty())
    return UsageError(kPortsHelp, "unexpected word '" + line.positional[0] + "'");
  const auto devices = platform::ListSerialDevices(platform::SystemRootsFromEnvironment());
  if (!line.Has("json")) {
    PrintText(devices);
    return 0;
  }
  // Two devices give "[{...},\n{...}]", one object per line; no devices give "[]", which is still
  // valid JSON.
  std::string text = "[";
  for (std::size_t i = 0; i < devices.size(); ++i)
    text += (i ? ",\n" : "") + JsonDevice(devices[i]);
  std::printf("%s]\n", text.c_str());
  return 0;
}

}  // namespace zelvo::app
