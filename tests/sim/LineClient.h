// The host's end of the line for the board's tests: opens the board's device path as a raw
// serial line and writes and reads whole frames by hand, without Zelvo's link.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/Frame.h"

namespace zelvo::sim::testing {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

class LineClient {
 public:
  LineClient() = default;
  explicit LineClient(const std::string& path) { Open(path); }
  ~LineClient() { Close(); }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
    pending_.clear();
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool IsOpen() const { return fd_ >= 0; }

  bool Write(const Bytes& bytes) {
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size() && Clock::now() < deadline) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN)
        return false;
      else
        WaitFor(POLLOUT, 10);
    }
    return done == bytes.size();
  }

  // Raw bytes that arrive within `ms`; false when the line is gone (hang-up or error).
  bool ReadFor(int ms, Bytes& out) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      if (!ReadSome(Left(deadline))) return false;
    }
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
    return true;
  }

  // The next whole frame within `ms` (by its length field), or nothing.
  std::optional<Bytes> NextFrame(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      if (pending_.size() >= link::kHeaderSize) {
        const std::size_t length = link::ReadU16(pending_.data() + link::frame::length);
        if (length >= link::kHeaderSize && pending_.size() >= length) {
          Bytes frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
          pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
          return frame;
        }
      }
      if (Clock::now() >= deadline || !ReadSome(Left(deadline))) return std::nullopt;
    }
  }

  // The next frame of `type`, passing over others (the board's own Status frames).
  std::optional<Bytes> NextFrameOfType(link::FrameType type, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      auto frame = NextFrame(Left(deadline));
      if (frame && (*frame)[link::frame::type] == static_cast<uint8_t>(type)) return frame;
    }
    return std::nullopt;
  }

  // The next Status frame with a non-zero replyCode (the answer to a StreamData frame).
  std::optional<Bytes> NextReply(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      auto frame = NextFrameOfType(link::FrameType::Status, Left(deadline));
      if (frame && (*frame)[link::status::replyCode] != 0) return frame;
    }
    return std::nullopt;
  }

  // True when the line reports a hang-up within `ms`.
  bool HungUp(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline)
      if (!ReadSome(Left(deadline))) return true;
    return false;
  }

  void Discard() { pending_.clear(); }

 private:
  static int Left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
  short WaitFor(short events, int ms) {
    pollfd p{fd_, events, 0};
    if (::poll(&p, 1, ms) <= 0) return 0;
    return p.revents;
  }
  // Reads what arrives within `ms`; false on hang-up or error.
  bool ReadSome(int ms) {
    const short revents = WaitFor(POLLIN, ms);
    if (revents & POLLIN) {
      uint8_t buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) pending_.insert(pending_.end(), buffer, buffer + n);
      if (n == 0 || (n < 0 && errno != EAGAIN)) return false;
      return true;
    }
    return (revents & (POLLHUP | POLLERR)) == 0;
  }

  int fd_ = -1;
  Bytes pending_;
};

inline Bytes CommandFrame(const Bytes& payload) {
  return link::BuildFrame(link::FrameType::Command, 0, payload);
}
inline Bytes StreamFrame(uint8_t sequence, const Bytes& payload) {
  return link::BuildFrame(link::FrameType::StreamData, sequence, payload);
}
inline Bytes BareFrame(link::FrameType type) {
  return link::BuildFrame(type, 0);
}
inline const Bytes kHandshake = {0x11, 0x00, 0x00, 0x00, 0x04, 0x05, 0x08, 0x00};

inline int32_t StatusField(const Bytes& frame, int offset) {
  return link::ReadI32(frame.data() + offset);
}
inline int32_t Position(const Bytes& status, int axis) {
  return link::ReadI32(status.data() + link::status::axisPosition + 4 * axis);
}

}  // namespace zelvo::sim::testing
