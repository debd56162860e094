// A pseudo-terminal pair for the simulated board: the board keeps the master side and the host
// opens the slave's device path through the ordinary serial layer, exactly as it would open a
// real board. A stable symlink in a private temporary folder lets the board "unplug" (close the
// master, so the host sees the line vanish) and come back on a fresh pair under the same path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvo::platform {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Creates the private folder, a fresh pair and the stable link. False with *error set on failure.
  bool Open(std::string* error = nullptr);
  // Closes the master side: the host's open slave reads end of line / EIO. The link stays.
  void Unplug();
  // A fresh pair after Unplug; the stable link is re-pointed to the new slave.
  bool Replug(std::string* error = nullptr);
  // Closes everything and removes the private folder.
  void Close();

  bool IsOpen() const { return master_ >= 0; }
  int MasterFd() const { return master_; }
  // The slave's own device path ("/dev/pts/N"); changes with every Replug.
  const std::string& SlavePath() const { return slavePath_; }
  // The symlink that always points to the current slave; what a host should open.
  const std::string& StablePath() const { return stablePath_; }

  // Waits up to timeoutMs for input on the master. 1 = bytes to read, 0 = nothing yet,
  // -1 = no host has the slave open (hung up) or the master is closed.
  int WaitReadable(int timeoutMs) const;
  // Non-blocking read of at most `size` bytes; 0 when nothing waits, -1 on hang-up or error.
  long Read(uint8_t* data, std::size_t size) const;
  // Non-blocking write; the count written (possibly short), -1 on hang-up or error.
  long Write(const uint8_t* data, std::size_t size) const;

 private:
  bool OpenPair(std::string* error);
  bool PointLink(std::string* error);

  int master_ = -1;
  std::string slavePath_;
  std::string folder_;
  std::string stablePath_;
};

}  // namespace zelvo::platform
