// A board for the link's tests whose every answer the test decides: it sits on the master side
// of a real pseudo-terminal, records each frame the host sends (type, sequence, payload, time)
// and answers by a script (acknowledge or stay silent, reject, report a buffer fill). The
// simulated board of sim/ is the realistic device; this one makes the protocol's corner cases
// (an acknowledgement that never comes, a board that never identifies) exact and quick.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "link/Frame.h"
#include "link/FrameAssembler.h"
#include "platform/PseudoTerminal.h"

namespace zelvo::testing {

struct HostFrame {
  link::FrameType type{};
  uint8_t sequence = 0;
  std::vector<uint8_t> payload;
  int64_t atMs = 0;  // base::TickMs() when it arrived
};

enum class Answer { Ack, StatusAck, Reject, Nothing };

struct Script {
  bool ackHandshake = true;
  bool answerInfo = true;
  bool answerStatusRequest = true;
  int commandDelayMs = 0;  // Command frames are answered this late, nothing read meanwhile
  Answer stream = Answer::Ack;
  Answer command = Answer::Ack;  // every Command frame, acknowledged or not
  int rejectCommands = 0;        // the first n Command frames are answered with replyCode 2
  uint8_t axes = 3;
  int32_t bufferSize = 1000;
  int32_t bufferFill = 0;     // reported in every Status frame
  int32_t streamedFill = -1;  // the bufferFill from the first StreamData frame on; -1 = as above
  std::array<int32_t, 8> positions{};  // board's sense
  int32_t programLine = 0;
  int32_t inputLines = 1;
};

class ScriptedBoard {
 public:
  explicit ScriptedBoard(Script script = {}) : script_(script) {
    std::string error;
    ok_ = pty_.Open(&error);
    if (ok_) thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedBoard() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  bool ok() const { return ok_; }
  const std::string& path() const { return pty_.StablePath(); }

  template <typename F>
  void Edit(F change) {
    std::lock_guard lock(mutex_);
    change(script_);
  }

  std::vector<HostFrame> Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<HostFrame> FramesOf(link::FrameType type) const {
    std::vector<HostFrame> out;
    for (const HostFrame& f : Frames())
      if (f.type == type) out.push_back(f);
    return out;
  }
  void ClearFrames() {
    std::lock_guard lock(mutex_);
    frames_.clear();
  }

  // Waits until `condition` holds for the frames received so far.
  bool WaitFor(const std::function<bool(const std::vector<HostFrame>&)>& condition, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return condition(frames_); });
  }
  bool WaitForCount(link::FrameType type, std::size_t n, int timeoutMs) {
    return WaitFor([&](const std::vector<HostFrame>& fs) { return Count(fs, type) >= n; },
                   timeoutMs);
  }
  static std::size_t Count(const std::vector<HostFrame>& fs, link::FrameType type) {
    std::size_t n = 0;
    for (const HostFrame& f : fs) n += f.type == type;
    return n;
  }

  // Raw bytes to the host, in one write.
  void Send(const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    for (int i = 0; i < 1000 && done < bytes.size(); ++i) {
      long n = 0;
      {
        std::lock_guard lock(ptyMutex_);
        n = pty_.Write(bytes.data() + done, bytes.size() - done);
      }
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else
        base::SleepMs(1);
    }
  }

  std::vector<uint8_t> StatusFrame(uint8_t replyCode) const {
    std::lock_guard lock(mutex_);
    return StatusLocked(replyCode);
  }
  std::vector<uint8_t> InfoFrame() const {
    std::lock_guard lock(mutex_);
    return InfoLocked();
  }
  static std::vector<uint8_t> ErrorFrame(int32_t code) {
    std::vector<uint8_t> p(4);
    link::WriteU32(p.data(), static_cast<uint32_t>(code));
    return link::BuildFrame(link::FrameType::Error, 0, p);
  }

  void Unplug() {
    std::lock_guard lock(ptyMutex_);
    pty_.Unplug();
  }
  bool Replug() {
    std::lock_guard lock(ptyMutex_);
    return pty_.Replug();
  }

 private:
  std::vector<uint8_t> InfoLocked() const {
    std::vector<uint8_t> p(16 + 4 * script_.axes, 0);
    p[0] = 1;  // the base board
    p[1] = 2;
    p[2] = 7;
    p[3] = script_.axes;
    p[4] = 8;
    p[5] = 6;
    p[6] = 1;
    p[7] = 0;
    link::WriteU32(p.data() + 8, static_cast<uint32_t>(script_.bufferSize));
    link::WriteU32(p.data() + 12, 48000000);
    for (int i = 0; i < script_.axes; ++i) link::WriteU32(p.data() + 16 + 4 * i, 1000u * (i + 1));
    return link::BuildFrame(link::FrameType::Info, 0, p);
  }

  std::vector<uint8_t> StatusLocked(uint8_t replyCode) const {
    std::vector<uint8_t> p(link::status::size - link::kHeaderSize, 0);
    auto put = [&](int offset, int32_t v) {
      link::WriteU32(p.data() + offset - link::kHeaderSize, static_cast<uint32_t>(v));
    };
    p[0] = replyCode;
    put(link::status::programLine, script_.programLine);
    put(link::status::inputLines, script_.inputLines);
    put(link::status::bufferFill, script_.bufferFill);
    for (int i = 0; i < 8; ++i) put(link::status::axisPosition + 4 * i, script_.positions[i]);
    return link::BuildFrame(link::FrameType::Status, 0, p);
  }

  std::vector<uint8_t> AnswerTo(const HostFrame& f) {
    std::lock_guard lock(mutex_);
    const auto ack = link::BuildFrame(link::FrameType::Ack, 0);
    auto reply = [&](Answer a) -> std::vector<uint8_t> {
      switch (a) {
        case Answer::Ack:
          return ack;
        case Answer::StatusAck:
          return StatusLocked(1);
        case Answer::Reject:
          return StatusLocked(2);
        case Answer::Nothing:
          return {};
      }
      return {};
    };
    switch (f.type) {
      case link::FrameType::Handshake:
        return script_.ackHandshake ? ack : std::vector<uint8_t>{};
      case link::FrameType::InfoRequest:
        return script_.answerInfo ? InfoLocked() : std::vector<uint8_t>{};
      case link::FrameType::StatusRequest:
        return script_.answerStatusRequest ? StatusLocked(0) : std::vector<uint8_t>{};
      case link::FrameType::StreamData:
        if (script_.streamedFill >= 0) script_.bufferFill = script_.streamedFill;
        return reply(script_.stream);
      case link::FrameType::Command:
        if (script_.rejectCommands > 0) {
          --script_.rejectCommands;
          return StatusLocked(2);
        }
        return reply(script_.command);
      default:
        return {};
    }
  }

  void Serve() {
    link::FrameAssembler assembly;
    std::vector<uint8_t> frame;
    uint8_t buf[4096];
    while (!stop_) {
      long n = 0;
      {
        std::lock_guard lock(ptyMutex_);
        if (pty_.WaitReadable(20) > 0) n = pty_.Read(buf, sizeof buf);
      }
      if (n <= 0) {
        base::SleepMs(2);  // nothing came, or no host has the line open
        continue;
      }
      AppendBytes(assembly, std::span<const uint8_t>(buf, static_cast<std::size_t>(n)));
      while (TakeFrame(assembly, frame)) Take(frame);
    }
  }

  void Take(const std::vector<uint8_t>& bytes) {
    HostFrame f;
    f.type = static_cast<link::FrameType>(bytes[link::frame::type]);
    f.sequence = bytes[link::frame::sequence];
    f.payload.assign(bytes.begin() + link::kHeaderSize, bytes.end());
    f.atMs = base::TickMs();
    const std::vector<uint8_t> answer = AnswerTo(f);
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(f);
    }
    changed_.notify_all();
    int delayMs = 0;
    if (f.type == link::FrameType::Command) {
      std::lock_guard lock(mutex_);
      delayMs = script_.commandDelayMs;
    }
    if (delayMs > 0) base::SleepMs(delayMs);
    if (!answer.empty()) Send(answer);
  }

  mutable std::mutex mutex_;
  std::mutex ptyMutex_;  // the pseudo-terminal is not made for two threads
  std::condition_variable changed_;
  Script script_;
  std::vector<HostFrame> frames_;
  platform::PseudoTerminal pty_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zelvo::testing
