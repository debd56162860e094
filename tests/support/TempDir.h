// A fresh folder under the system's temporary directory for one test, removed afterwards,
// plus small helpers for files that tests write and read byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

// The reference machine folder of the source tree (code.cfg, Motor.set, pictures).
std::filesystem::path ExamplesDir();

// The programs the tests share (tests/fixtures).
std::filesystem::path FixturesDir();

}  // namespace zelvo::testing
