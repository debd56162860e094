/*
 * Opens a serial device in raw mode, waits for input, and moves bytes without blocking reads,
 * keeping the last system error for LastError. A caller resolves a port name, opens it, then
 * alternates WaitForInput with Read, while Write runs its own loop against a deadline. The
 * descriptor and both ends of a wake pipe are atomics holding -1 when closed, so Interrupt can end
 * a wait early by writing to the pipe.
 */
#include "platform/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zelvo::platform {
namespace {

// Caps a single poll, not a whole operation: WaitForInput(5000) reports TimedOut after about 1000
// ms, whereas Write with a 2500 ms limit polls again until the limit is used up.
constexpr int kLongestWaitMs = 1000;

// The steady clock keeps a write deadline from moving when the system time is changed.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Raw 8N1 at 115200, no modem or software flow control, reads never block.
bool ConfigureLine(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSTOPB | PARENB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B115200) != 0 || cfsetospeed(&tio, B115200) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
  // Drops bytes queued in either direction before the port was set up, so the first read does not
  // begin with stale input.
  tcflush(fd, TCIOFLUSH);
  return true;
}

// A hang-up or error on the descriptor means the device is gone (a pulled cable, a
// pseudo-terminal whose other end closed).
bool DeviceVanished(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

SerialPort::~SerialPort() {
  Close();
}

OpenResult SerialPort::Open(const std::string& device) {
  Close();
  // Leaves lastErrno_ as it was, since no system call has failed here.
  if (device.empty()) return OpenResult::NotOpened;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    lastErrno_ = errno;
    return OpenResult::NotOpened;
  }
  if (!::isatty(fd)) {
    lastErrno_ = ENOTTY;
    ::close(fd);
    return OpenResult::NotSerial;
  }
  // Exclusive mode makes later opens by ordinary processes fail with EBUSY while this one holds
  // the port.
  if (ioctl(fd, TIOCEXCL) != 0 || !ConfigureLine(fd)) {
    lastErrno_ = errno;
    ::close(fd);
    return OpenResult::NotConfigured;
  }
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
  fd_ = fd;
  return OpenResult::Ok;
}

void SerialPort::Close() {
  // The exchange hands the descriptor to one caller only, so a repeated Close finds -1 and does
  // nothing.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) {
    ioctl(fd, TIOCNXCL);
    ::close(fd);
  }
  for (std::atomic<int>* end : {&wakeRead_, &wakeWrite_})
    if (const int e = end->exchange(-1); e >= 0) ::close(e);
}

void SerialPort::Interrupt() {
  const uint8_t byte = 1;
  // The byte stays in the pipe until a wait drains it, so an interrupt sent just before
  // WaitForInput still cuts that wait short.
  if (const int w = wakeWrite_.load(); w >= 0) (void)!::write(w, &byte, 1);
}

WaitResult SerialPort::WaitForInput(int timeoutMs) {
  const int fd = fd_.load();
  if (fd < 0) return WaitResult::Failed;
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_.load(), POLLIN, 0}};
  // Clamping turns a negative timeout into 0, where poll itself would wait forever. Without a wake
  // pipe only the device is polled.
  const int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, std::clamp(timeoutMs, 0, kLongestWaitMs));
  const pollfd& p = fds[0];
  if (n == 0) return WaitResult::TimedOut;
  if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) {
    uint8_t drain[16];
    while (::read(fds[1].fd, drain, sizeof drain) > 0) {
    }
    // A wake-up wins over input that arrived together with it; those bytes stay queued for the
    // next wait.
    return WaitResult::TimedOut;
  }
  if (n < 0) {
    lastErrno_ = errno;
    return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
  }
  // Bytes still buffered are worth reading even if the device hung up behind them; a hung-up
  // device with nothing left also reports "readable", which would only make callers spin.
  const bool vanished = DeviceVanished(p.revents);
  if ((p.revents & POLLIN) && (!vanished || BytesWaiting() > 0)) return WaitResult::Ready;
  lastErrno_ = EIO;
  return WaitResult::Failed;
}

int SerialPort::BytesWaiting() const {
  const int fd = fd_.load();
  int count = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0) return -1;
  return count;
}

// Call this after WaitForInput returned Ready: with VMIN and VTIME at 0, an empty line can read as
// 0 bytes, which is treated as a lost device.
int SerialPort::Read(uint8_t* buffer, int capacity) {
  const int fd = fd_.load();
  if (fd < 0) return -1;
  const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(std::max(capacity, 0)));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  lastErrno_ = n < 0 ? errno : EIO;  // 0 bytes from a ready descriptor: the device is gone
  return -1;
}

// Returns 0 once all bytes are accepted, otherwise an errno value or kWriteTimedOut; part of the
// data may already have gone out by then.
int SerialPort::Write(const uint8_t* data, int length, int limitMs) {
  const int fd = fd_.load();
  if (fd < 0) return EBADF;
  const int64_t deadline = NowMs() + limitMs;
  int written = 0;
  while (written < length) {
    const ssize_t n = ::write(fd, data + written, static_cast<std::size_t>(length - written));
    if (n > 0) {
      written += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      lastErrno_ = errno;
      return errno;
    }
    // The driver's queue is full: wait for room, but never past the completion limit.
    const int64_t left = deadline - NowMs();
    if (left <= 0) return kWriteTimedOut;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kLongestWaitMs)));
    if (r > 0 && DeviceVanished(p.revents) && !(p.revents & POLLOUT)) {
      lastErrno_ = EIO;
      return EIO;
    }
  }
  return 0;
}

std::string SerialPort::LastError() const {
  return std::strerror(lastErrno_.load());
}

std::string ComPortDevice(int32_t number) {
  if (number < 1) return {};
  // Numbers count from 1 and device nodes from 0, so 3 gives /dev/ttyUSB2.
  return "/dev/ttyUSB" + std::to_string(number - 1);
}

std::string ResolvePortName(int32_t number, const std::string& overridePath) {
  if (!overridePath.empty()) return overridePath;
  if (const char* env = std::getenv("ZELVO_PORT"); env != nullptr && *env != '\0') return env;
  return ComPortDevice(number);
}

}  // namespace zelvo::platform
