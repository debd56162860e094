// What the pipeline benchmarks share: the source tree, found from this file so a benchmark runs
// from any folder, boxes that show nothing, and the reference machine of examples/machine.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/MessageBoxes.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"

namespace zelvo::bench {

inline const std::filesystem::path kSourceDir =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

class SilentBoxes : public base::MessageBoxes {
 public:
  void Show(std::string_view, std::string_view, base::MessageIcon) override {}
};

struct Machine {
  config::Settings settings;
  config::MotorProfiles motors;
  Machine() {
    SilentBoxes boxes;
    const std::filesystem::path dir = kSourceDir / "examples" / "machine";
    config::LoadSettingsFile(settings.list, (dir / "code.cfg").string(), boxes);
    config::TransferParameters(settings, config::TransferDirection::ToRecords);
    config::ApplySettings(settings, nullptr);
    config::LoadMotorProfile(motors, (dir / "Motor.set").string(), boxes);
  }
};

inline Machine& TheMachine() {
  static Machine machine;
  return machine;
}

}  // namespace zelvo::bench
