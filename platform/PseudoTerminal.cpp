#include "platform/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zelvo::platform {

namespace {

void SetError(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
}

// Raw mode on the slave before any host opens it: a cooked line discipline would echo the
// board's own bytes back to it and mangle CR and LF in binary frames. The settings stay with
// the terminal after this descriptor is closed, because the master keeps the pair alive.
bool MakeSlaveRaw(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    SetError(error, "open " + path);
    return false;
  }
  termios tio{};
  bool ok = ::tcgetattr(fd, &tio) == 0;
  if (ok) {
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    ok = ::tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  if (!ok) SetError(error, "raw mode on " + path);
  ::close(fd);
  return ok;
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
  Close();
}

bool PseudoTerminal::Open(std::string* error) {
  Close();
  std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-board-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    SetError(error, "mkdtemp");
    return false;
  }
  folder_ = pattern;
  stablePath_ = folder_ + "/board";
  if (OpenPair(error) && PointLink(error)) return true;
  Close();
  return false;
}

bool PseudoTerminal::OpenPair(std::string* error) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0) {
    SetError(error, "posix_openpt");
    return false;
  }
  char name[128] = {};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    SetError(error, "pseudo-terminal slave");
    Unplug();
    return false;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  slavePath_ = name;
  if (MakeSlaveRaw(slavePath_, error)) return true;
  Unplug();
  return false;
}

// Re-pointing goes through a second name and a rename, so a host that opens the link at
// that moment finds either the old or the new slave, never no link at all.
bool PseudoTerminal::PointLink(std::string* error) {
  const std::string fresh = stablePath_ + ".new";
  ::unlink(fresh.c_str());
  if (::symlink(slavePath_.c_str(), fresh.c_str()) != 0 ||
      ::rename(fresh.c_str(), stablePath_.c_str()) != 0) {
    SetError(error, "link " + stablePath_);
    return false;
  }
  return true;
}

void PseudoTerminal::Unplug() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool PseudoTerminal::Replug(std::string* error) {
  Unplug();
  if (folder_.empty()) {
    if (error) *error = "the pseudo-terminal was never opened";
    return false;
  }
  return OpenPair(error) && PointLink(error);
}

void PseudoTerminal::Close() {
  Unplug();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  folder_.clear();
  stablePath_.clear();
  slavePath_.clear();
}

int PseudoTerminal::WaitReadable(int timeoutMs) const {
  if (master_ < 0) return -1;
  pollfd p{master_, POLLIN, 0};
  const int r = ::poll(&p, 1, timeoutMs);
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  if (p.revents & POLLIN) return 1;
  return -1;  // POLLHUP: nobody has the slave open
}

long PseudoTerminal::Read(uint8_t* data, std::size_t size) const {
  if (master_ < 0) return -1;
  const ssize_t n = ::read(master_, data, size);
  if (n >= 0) return n;
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

long PseudoTerminal::Write(const uint8_t* data, std::size_t size) const {
  if (master_ < 0) return -1;
  const ssize_t n = ::write(master_, data, size);
  if (n >= 0) return n;
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

}  // namespace zelvo::platform
