// The record of what the simulated board executed, kept in a file so that a test (or a person)
// can tell afterwards which motion the board really made, across jobs, stops, restarts and host
// processes that came and went. One text line per event, the stream's bytes in hex:
//   C <hex>          a command other than a motion segment, as it was read
//   M <ticks> <hex>  a Move or Interp: its header, then the bit data its executed ticks used;
//                    <ticks> of the header's N were executed (fewer when it was cut off)
//   P <steps>...     positions set by the host, one per channel
//   S                the buffer thrown away by a stop or a halt
//   R                the board restarted: positions 0, stream state forgotten
// Lines starting with '#' are comments. Lines are appended as the events happen and written
// out after every pass of the board, so a reader sees them while the board still runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace zelvo::sim {

// Appends `bytes` in lower-case hex to `line`.
void AppendHex(std::string& line, std::span<const uint8_t> bytes);

// The file the record goes to; closed when the object goes.
class StreamRecordFile {
 public:
  StreamRecordFile() = default;
  ~StreamRecordFile();
  StreamRecordFile(const StreamRecordFile&) = delete;
  StreamRecordFile& operator=(const StreamRecordFile&) = delete;

  // Opens `path` for appending; false when it cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes out and clears `pending`.
  void Write(std::string& pending);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace zelvo::sim
