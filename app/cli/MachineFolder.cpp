/*
 * Finds the machine folder to use and loads its parameters and motor profile. ChooseMachineFolder
 * settles the path, copying the installed demo machine into the user's data folder when a
 * simulated run has no folder of its own; LoadMachineFolder fills the host from it, and
 * StartUpMachine adds the starting state of the shell. A settled path is no promise of a usable
 * folder: the loaders find that out, and ExplainMachineFolder can then tell the user which files
 * are needed.
 */
#include "app/cli/MachineFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/MotorProfileFile.h"
#include "config/SettingsCheck.h"
#include "config/SettingsFile.h"
#include "ops/JobControl.h"

namespace zelvo::app {
namespace {

namespace fs = std::filesystem;

// Copies `demo` into a fresh folder beside `target` and renames it into place, so that two
// first runs at once never leave half a copy; the copies are the user's to edit.
bool CopyFolder(const fs::path& demo, const fs::path& target, std::string* error) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // mkdtemp needs the six X at the end and overwrites them in this string. The shared parent keeps
  // both names on one file system, which rename normally requires.
  std::string temp = (target.parent_path() / (target.filename().string() + ".new-XXXXXX")).string();
  if (ec || ::mkdtemp(temp.data()) == nullptr) {
    *error = "cannot make " + target.parent_path().string();
    return false;
  }
  fs::copy(demo, temp, fs::copy_options::recursive, ec);
  // Adds owner read and write and leaves the other bits alone; files copied from a read-only
  // install could otherwise not be edited.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(temp, ec))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, ec);
  // Renaming onto a folder that holds files fails, so the slower of two runs ends up below,
  // removes its own copy and accepts the finished one.
  if (!ec) fs::rename(temp, target, ec);
  if (!ec) return true;
  fs::remove_all(temp);
  if (IsMachineFolder(target)) return true;  // another run made it first
  *error = "cannot copy " + demo.string() + " to " + target.string() + ": " + ec.message();
  return false;
}

fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

}  // namespace

// Looks only for the two files, not at what they hold. An absent or unreadable folder gives false
// instead of throwing.
bool IsMachineFolder(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "code.cfg", ec) && fs::is_regular_file(dir / "Motor.set", ec);
}

fs::path InstalledDemoMachine() {
  // The demo beside the program wins: from /opt/zelvo/bin the path becomes
  // /opt/zelvo/share/zelvo/machine. The folder fixed at build time comes second.
  for (const fs::path& candidate : {ProgramFolder() / ".." / "share" / "zelvo" / "machine",
                                    fs::path(ZELVO_INSTALL_DATADIR) / "machine"})
    if (IsMachineFolder(candidate)) return candidate.lexically_normal();
  return {};
}

fs::path UserDataHome() {
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // Without HOME the user database gives the folder, and "/" is the last resort.
    const passwd* user = ::getpwuid(::getuid());
    home = user ? user->pw_dir : "/";
  }
  return fs::path(home) / ".local" / "share";
}

fs::path UserDemoMachine(const fs::path& demo, const fs::path& dataHome, std::string* error) {
  const fs::path target = dataHome / "zelvo" / "machine";
  std::error_code ec;
  // An existing copy is returned as it stands, so the user's edits survive later runs.
  if (fs::exists(target, ec)) return target;
  if (!CopyFolder(demo, target, error)) return {};
  std::fprintf(stderr, "zelvo: the demo machine was copied to %s\n", target.c_str());
  return target;
}

std::string ChooseMachineFolder(const std::optional<std::string>& dir, bool simulate) {
  if (dir) return *dir;
  if (!simulate || IsMachineFolder(".")) return ".";
  const fs::path demo = InstalledDemoMachine();
  // With no demo, or when the copy fails, the answer is still ".", and it is left to the loaders
  // to reject it.
  if (demo.empty()) return ".";
  std::string error;
  const fs::path copy = UserDemoMachine(demo, UserDataHome(), &error);
  if (copy.empty()) std::fprintf(stderr, "zelvo: %s\n", error.c_str());
  return copy.empty() ? "." : copy.string();
}

void ExplainMachineFolder(const std::string& who, const std::string& dir, bool simulate) {
  // Silent when both files are there: the trouble then lies elsewhere, and this message would
  // mislead.
  if (IsMachineFolder(dir)) return;
  std::error_code ec;
  // weakly_canonical accepts a path that does not exist, so a mistyped folder is shown in full
  // too, and "." as the real path.
  const fs::path full = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  std::fprintf(
      stderr,
      "%s: %s is not a machine folder: it needs code.cfg and Motor.set (give --dir DIR%s)\n",
      who.c_str(), full.c_str(), simulate ? "" : ", or --simulate for the demo machine");
}

bool LoadMachineSettings(config::Settings& settings, const std::string& dir,
                         base::MessageBoxes& boxes, config::LinkPort* port) {
  const std::string path = (std::filesystem::path(dir) / "code.cfg").string();
  if (!config::LoadSettingsFile(settings.list, path, boxes)) return false;
  config::ReloadSettings(settings, port);
  // Success is judged by the refusals left in settings after the reload; one refused value is
  // enough to fail.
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
  // Stops at the first failure: with a bad code.cfg, Motor.set is not read. machineFolder stays
  // set either way.
  return LoadMachineSettings(host.settings, dir, boxes, &host.link) &&
         LoadMachineMotors(host.motors, dir, boxes);
}

bool StartUpMachine(ops::Host& host, ops::Shell& shell, const std::string& dir) {
  // A failed load returns before the flags are set and Stop is pressed, so none of the start-up
  // steps below happen.
  if (!LoadMachineFolder(host, dir, shell.Boxes())) return false;
  host.shell.softLimitsOn.store(1);
  host.shell.coordinatesLive.store(1);
  host.shell.coordinateMode.store(1);
  shell.Press(ops::Button::Stop);
  ops::ShowSpeedSettings(host, shell);
  return true;
}

}  // namespace zelvo::app
