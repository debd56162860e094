// The menu "Порт": the serial devices of the machine with the one the link uses checked,
// rebuilt when a device is plugged in or out (the dev folder and its serial/by-id links are
// watched through inotify; nothing is polled) and each time it opens. Choosing a device
// reconnects the link to it at once and remembers it, by its stable name, in host.cfg of the
// machine folder. A port given on the command line or in ZELVO_PORT stays fixed.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <string>

#include "platform/SerialDevices.h"

class QActionGroup;
class QMenu;

namespace zelvo::app {

class MainWindow;

class PortMenu : public QObject {
 public:
  // `portGiven`: the port came from --port, ZELVO_PORT or --simulate and is not to be changed.
  PortMenu(MainWindow& window, QMenu& menu, platform::SystemRoots roots, bool portGiven);

  // Rebuilds the items from the devices present now.
  void Refresh();
  // Connects to `port` (a device path; "" = the port of code.cfg) and remembers it. False when
  // refused: the port is fixed, or work is running (the log says so).
  bool Choose(const std::string& port);

  QMenu& menu() { return menu_; }

 private:
  void Watch();
  void AddDeviceItems(const std::string& inUse);

  MainWindow& window_;
  QMenu& menu_;
  platform::SystemRoots roots_;
  bool portGiven_;
  QActionGroup* group_ = nullptr;  // the device items, one of them checked
  QFileSystemWatcher watcher_;
  QTimer settle_;  // a plug-in comes as a burst (node, then links): one rebuild after it
};

}  // namespace zelvo::app
