// What the pipeline benchmarks share: the source tree, found from this file so a benchmark runs
// from any folder, boxes that show nothing, the reference machine of examples/machine, and the
// programs tools/make_program.py writes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/MessageBoxes.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"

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

// A program file read into a fresh list, as the window opens one.
inline gcode::LineList Load(const std::string& path) {
  SilentBoxes boxes;
  gcode::LineList lines;
  gcode::ReadProgramFile(lines, path, {}, boxes);
  return lines;
}

// The parse of a loaded list on the reference machine, from the work zero.
inline void Parse(gcode::LineList& lines) {
  gcode::FeedStats stats;
  gcode::ParseProgram(lines, TheMachine().settings, {}, gcode::kParseFromWorkZero, -1, stats, {});
}

// The generated programs, written once per process into a temporary folder.
class Programs {
 public:
  Programs() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zelvo-plan-bench-XXXXXX").string();
    dir_ =
        mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::current_path();
  }
  ~Programs() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Path(const std::string& kind) {
    auto it = paths_.find(kind);
    if (it != paths_.end()) return it->second;
    const std::string path = (dir_ / (kind + ".nc")).string();
    const std::string command = "python3 '" + (kSourceDir / "tools" / "make_program.py").string() +
                                "' " + kind + " '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "make_program.py %s failed\n", kind.c_str());
    return paths_[kind] = path;
  }

 private:
  std::filesystem::path dir_;
  std::map<std::string, std::string> paths_;
};

inline Programs& Files() {
  static Programs programs;
  return programs;
}

}  // namespace zelvo::bench
