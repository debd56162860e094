/*
 * Loading splits the file into the port and all other lines; saving writes those lines first and
 * the port last.
 */
#include "config/HostSettings.h"

#include <filesystem>
#include <fstream>

#include "base/FileReplacement.h"

namespace zelvo::config {
namespace {

constexpr std::string_view kPortKey = "port=";

}  // namespace

std::string HostSettingsPath(const std::string& folder) {
  return (std::filesystem::path(folder) / kHostSettingsFile).string();
}

bool LoadHostSettings(HostSettings& settings, const std::string& path) {
  settings = {};
  std::error_code ec;
  // exists() is also false when the check itself fails; only ec tells that from a missing file.
  if (!std::filesystem::exists(path, ec)) return !ec;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Of several port lines the last wins, and a save writes only that one.
    if (line.rfind(kPortKey, 0) == 0)
      settings.port = line.substr(kPortKey.size());
    else
      settings.otherLines.push_back(line);
  }
  // Reaching the end sets failbit too, so only badbit means a read error.
  return !in.bad();
}

bool SaveHostSettings(const HostSettings& settings, const std::string& path) {
  std::string text;
  for (const std::string& line : settings.otherLines) text += line + "\n";
  if (!settings.port.empty()) text += std::string(kPortKey) + settings.port + "\n";
  return base::ReplaceFile(path, text);
}

}  // namespace zelvo::config
