// Helpers for the fuzz entry points: the loaders read files, so each input is written to a
// file of this process first; boxes are swallowed so that a long run keeps no memory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/MessageBoxes.h"

namespace zelvo::fuzz {

class SilentMessageBoxes : public base::MessageBoxes {
 public:
  void Show(std::string_view, std::string_view, base::MessageIcon) override {}
};

// A private folder for the process, removed when it ends; in memory where the system has a
// memory file system, because the settings save syncs to disk on every input.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "zelvo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline const ScratchFolder& Scratch() {
  static const ScratchFolder folder;
  return folder;
}

// Writes the input to `name` in the scratch folder and returns its path.
inline std::string InputFile(const uint8_t* data, size_t size, std::string_view name = "input") {
  const std::string path = Scratch().File(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace zelvo::fuzz
