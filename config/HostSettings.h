// This computer's own settings for a machine folder, kept in a small file of their own beside
// code.cfg ("host.cfg"), so that code.cfg stays exactly the file the machine's other hosts
// read and write. Lines are "key=value"; lines of keys this version does not know are kept
// and written back as they were.
#pragma once

#include <string>
#include <vector>

namespace zelvo::config {

inline constexpr const char* kHostSettingsFile = "host.cfg";

struct HostSettings {
  // The serial device chosen in the window, by its stable name when it has one; empty: the
  // port of code.cfg (COM n).
  std::string port;
  std::vector<std::string> otherLines;  // comments and unknown keys, in their order
};

// The file of the machine folder `folder`.
std::string HostSettingsPath(const std::string& folder);

// Reads the file into `settings`; a missing file is no settings at all (true, defaults).
// False when the file exists but cannot be read.
bool LoadHostSettings(HostSettings& settings, const std::string& path);

// Replaces the file with `settings` (written beside it and renamed over it).
bool SaveHostSettings(const HostSettings& settings, const std::string& path);

}  // namespace zelvo::config
