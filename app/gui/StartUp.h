// The window's start and end: the settings, the motor profile, the window with all its
// controls, the first plot, the controller monitor and the start-up save of code.cfg (left
// out when the settings were refused, so the file stays as the user wrote it), in that order; at
// the end the link's threads are stopped and the port closed. Nothing else is saved at shutdown:
// stored settings are written when they change.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/cli/CommandLine.h"
#include "platform/SerialDevices.h"
#include "sim/Board.h"

namespace zelvo::base {
class MessageBoxes;
}
namespace zelvo::ops {
struct Host;
class ShellMonitor;
struct BaseSearch;
struct FirmwareUpdate;
}  // namespace zelvo::ops

namespace zelvo::app {

class MainWindow;

struct StartOptions {
  std::filesystem::path folder = ".";   // code.cfg, Motor.set, pictures
  std::string port;                     // a device path that wins over the settings' COM number
  bool simulate = false;                // start the simulated board in this process
  sim::BoardOptions board;              // the simulated board's options (set by Start's caller)
  bool boardGiven = false;              // false: the defaults of --simulate
  base::MessageBoxes* boxes = nullptr;  // null: real message boxes
  std::function<std::string(const char* title, const char* filter)> askFile;  // null: file dialog
  bool show = true;
  platform::SystemRoots systemRoots;  // where serial devices are looked for
};

// One run of the window. Needs a QApplication.
class WindowSession {
 public:
  WindowSession();
  ~WindowSession();  // shuts down if Start succeeded and Shutdown was not called

  // The start-up sequence up to the event loop. False when it ended early: the motor profile
  // is missing (its box was shown, no window opened) or the simulated board could not start
  // (the reason is in *error).
  bool Start(const StartOptions& options, std::string* error = nullptr);
  // Stops the monitor and the link's threads and closes the port.
  void Shutdown();

  ops::Host& host() { return *host_; }
  MainWindow* window() { return window_.get(); }
  sim::Board* board() { return board_.get(); }

 private:
  void ReadSettings(const StartOptions& options, base::MessageBoxes& boxes);
  void OpenWindow(const StartOptions& options);
  void ShowFirstState();
  void StartMonitor();
  void SaveStartupWorkZeros();

  std::unique_ptr<ops::Host> host_;
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<ops::BaseSearch> search_;  // the step machines the monitor advances
  std::unique_ptr<ops::FirmwareUpdate> update_;
  std::unique_ptr<ops::ShellMonitor> monitor_;
  bool running_ = false;
  bool keepSettingsFile_ = false;  // the settings were refused: no start-up rewrite of code.cfg
};

// `zelvo [--dir DIR] [--port DEVICE | --simulate]`: opens the window and runs it until it is
// closed. Returns the process exit code.
int RunWindow(int argc, char** argv, const CommandLine& command);

}  // namespace zelvo::app
