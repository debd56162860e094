/*
 * Fills a menu with the serial devices found now and moves the link to the one picked. Folder
 * changes start a settle timer whose end renews the watch and rebuilds the items; opening the menu
 * rebuilds them too. A picked item reaches Choose through the window's Post, and Choose either
 * refuses or closes the link, sets the override, saves the choice and rebuilds the menu. The check
 * marks are thus read afresh from the link at each rebuild.
 */
#include "app/gui/PortMenu.h"

#include <QActionGroup>
#include <QMenu>
#include <filesystem>

#include "app/gui/MainWindow.h"
#include "app/gui/QtShell.h"
#include "config/HostSettings.h"
#include "link/ControllerLink.h"
#include "ops/JobControl.h"

namespace zelvo::app {
namespace {

// Each further folder change restarts the single-shot timer, so the rebuild comes 300 ms after the
// last change of a burst, not after the first.
constexpr int kSettleMs = 300;

QString Text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// "ttyUSB0 — FTDI FT232R USB UART A6008isP (занят: minicom)"
std::string ItemText(const platform::SerialDevice& d) {
  std::string text = d.name;
  std::string about = d.manufacturer;
  for (const std::string* part : {&d.product, &d.serial})
    if (!part->empty()) about += (about.empty() ? "" : " ") + *part;
  // Empty parts leave no stray spaces: with no manufacturer, product "USB UART" and serial "A1"
  // give "USB UART A1", and with all three empty the dash is left out too.
  if (!about.empty()) text += " — " + about;
  if (!d.holders.empty())
    text += " (занят: " + (d.holders[0].program.empty() ? "?" : d.holders[0].program) + ")";
  return text;
}

bool WorkRuns(const ops::Host& host) {
  return ops::IsSystemBusy(host) > 0 || host.shell.jobActive.load() != 0 ||
         host.shell.runState.load() != 0;
}

// Keeps the other lines of the file; a failed write only costs the memory of the choice.
void Remember(ops::Host& host, const std::string& port) {
  const std::string path = config::HostSettingsPath(host.machineFolder);
  config::HostSettings settings;
  config::LoadHostSettings(settings, path);
  settings.port = port;
  if (!config::SaveHostSettings(settings, path))
    base::AddLogMessage(host.log, "Не записан файл " + path);
}

}  // namespace

PortMenu::PortMenu(MainWindow& window, QMenu& menu, platform::SystemRoots roots, bool portGiven)
    : QObject(&menu),
      window_(window),
      menu_(menu),
      roots_(std::move(roots)),
      portGiven_(portGiven) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, [this] {
    // The watch is renewed before the devices are listed, so a device that appears during the
    // listing still raises a signal and another rebuild.
    Watch();
    Refresh();
  });
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
  connect(&menu_, &QMenu::aboutToShow, this, [this] { Refresh(); });
  Watch();
  Refresh();
}

// The by-id folder comes and goes with the first and last USB serial device, so the watch
// is renewed after every change.
void PortMenu::Watch() {
  const std::filesystem::path dev(roots_.dev);
  for (const std::filesystem::path& folder : {dev, dev / "serial", dev / "serial" / "by-id"}) {
    // The error code keeps a missing folder from throwing. Qt drops a deleted folder from its
    // watch list, so one that has come back is added again here.
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec) &&
        !watcher_.directories().contains(Text(folder.string())))
      watcher_.addPath(Text(folder.string()));
  }
}

void PortMenu::AddDeviceItems(const std::string& inUse) {
  // The group is a child of the menu, which clear() does not delete, so each rebuild replaces it
  // here; on the first run the pointer is null and delete does nothing.
  delete group_;
  group_ = new QActionGroup(&menu_);
  bool found = false;
  for (const platform::SerialDevice& device : platform::ListSerialDevices(roots_)) {
    QAction* item = menu_.addAction(Text(ItemText(device)));
    const std::string port = platform::PreferredPortName(device);
    item->setToolTip(Text(port));
    item->setCheckable(true);
    item->setActionGroup(group_);
    item->setEnabled(!portGiven_);
    const bool used = platform::NamesDevice(device, inUse);
    item->setChecked(used);
    found = found || used;
    // Choose rebuilds the menu and so deletes the action that sent this signal; the handler
    // therefore hands it to Post. The port is captured by value because the loop variable is gone
    // by then.
    connect(item, &QAction::triggered, this,
            [this, port] { window_.Post([this, port] { Choose(port); }); });
  }
  if (group_->actions().isEmpty())
    menu_.addAction(Text("Нет последовательных портов"))->setEnabled(false);
  // A pseudo-terminal, or a device that is gone: still shown, since the link keeps trying it.
  if (!found && !inUse.empty()) {
    QAction* item = menu_.addAction(Text(inUse));
    item->setCheckable(true);
    item->setChecked(true);
    item->setEnabled(false);
  }
}

void PortMenu::Refresh() {
  menu_.clear();
  ops::Host& host = window_.host();
  AddDeviceItems(link::PortName(host.link));
  menu_.addSeparator();
  if (portGiven_) {
    menu_.addAction(Text("Порт задан при запуске"))->setEnabled(false);
    return;
  }
  const int32_t number = host.link.OpenPortNumber();
  QAction* fallback = menu_.addAction(Text("Из настроек: COM" + std::to_string(number)));
  fallback->setCheckable(true);
  // This item is outside the device group, so it can be checked together with the device that the
  // configured port names. Its empty choice clears the override.
  fallback->setChecked(host.link.portOverride.empty());
  connect(fallback, &QAction::triggered, this, [this] { window_.Post([this] { Choose({}); }); });
}

bool PortMenu::Choose(const std::string& port) {
  ops::Host& host = window_.host();
  if (portGiven_ || WorkRuns(host)) {
    if (!portGiven_) base::AddLogMessage(host.log, ops::kBusyMessage);
    // The click has already moved the check mark; the rebuild puts it back on the port still in
    // use.
    Refresh();
    return false;
  }
  // The monitor stands still while the line is closed and renamed; its next pass opens the new one.
  const bool paused = ops::PauseMonitor(host, window_.shell(), ops::PendingEvents::Process);
  link::NC_Close(host.link);
  host.link.portOverride = port;
  // The number stays that of the settings; a chosen device travels only in portOverride, which
  // must be set before this call.
  host.link.SetPort(host.link.OpenPortNumber(), {});
  if (paused) ops::ResumeMonitor(host);
  Remember(host, port);
  base::AddLogMessage(host.log, "Порт " + link::PortName(host.link));
  Refresh();
  return true;
}

}  // namespace zelvo::app
