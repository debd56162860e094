#include "app/cli/MachineFolder.h"

#include <filesystem>

#include "config/MotorProfileFile.h"
#include "config/SettingsCheck.h"
#include "config/SettingsFile.h"
#include "ops/JobControl.h"

namespace zelvo::app {

bool LoadMachineSettings(config::Settings& settings, const std::string& dir,
                         base::MessageBoxes& boxes, config::LinkPort* port) {
  const std::string path = (std::filesystem::path(dir) / "code.cfg").string();
  if (!config::LoadSettingsFile(settings.list, path, boxes)) return false;
  config::ReloadSettings(settings, port);
  if (settings.refusals.empty()) return true;
  boxes.Show("Zelvo", config::RefusalMessage(settings.refusals), base::MessageIcon::Warning);
  return false;
}

bool LoadMachineMotors(config::MotorProfiles& motors, const std::string& dir,
                       base::MessageBoxes& boxes) {
  return config::LoadMotorProfile(motors, (std::filesystem::path(dir) / "Motor.set").string(),
                                  boxes);
}

bool LoadMachineFolder(ops::Host& host, const std::string& dir, base::MessageBoxes& boxes) {
  host.machineFolder = dir;
  return LoadMachineSettings(host.settings, dir, boxes, &host.link) &&
         LoadMachineMotors(host.motors, dir, boxes);
}

bool StartUpMachine(ops::Host& host, ops::Shell& shell, const std::string& dir) {
  if (!LoadMachineFolder(host, dir, shell.Boxes())) return false;
  host.shell.softLimitsOn.store(1);
  host.shell.coordinatesLive.store(1);
  host.shell.coordinateMode.store(1);
  shell.Press(ops::Button::Stop);
  ops::ShowSpeedSettings(host, shell);
  return true;
}

}  // namespace zelvo::app
