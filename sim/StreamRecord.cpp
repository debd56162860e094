/*
 * Formats bytes as hex and appends pending text to a file; while no file is open, Write leaves the
 * text pending.
 */
#include "sim/StreamRecord.h"

namespace zelvo::sim {

void AppendHex(std::string& line, std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  for (const uint8_t byte : bytes) {
    line += digits[byte >> 4];
    line += digits[byte & 15];
  }
}

StreamRecordFile::~StreamRecordFile() {
  if (file_) std::fclose(file_);
}

// A failed open also leaves the earlier file closed.
bool StreamRecordFile::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "ab");
  return file_ != nullptr;
}

void StreamRecordFile::Write(std::string& pending) {
  if (!file_ || pending.empty()) return;
  std::fwrite(pending.data(), 1, pending.size(), file_);
  // Flushed so other processes can read it at once.
  std::fflush(file_);
  pending.clear();
}

}  // namespace zelvo::sim
