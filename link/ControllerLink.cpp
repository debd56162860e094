/*
 * Holds the accessors through which other threads use the shared link record. Readers copy the raw
 * Status or Info bytes under frameMutex and decode the copy afterwards, so a decoded frame never
 * mixes two arrivals. The port name and the link log pass through small functions that hold
 * textMutex. The destructor runs the program exit if a thread or the port is still left.
 */
#include "link/ControllerLink.h"

#include <algorithm>

namespace zelvo::link {

ControllerLink::ControllerLink(config::Settings* settings_, base::MessageLog* log_)
    : settings(settings_), log(log_) {}

ControllerLink::~ControllerLink() {
  // A std::thread destroyed while joinable terminates the process, so one leftover thread is
  // enough to require the full exit.
  if (monitorThread.joinable() || senderThread.joinable() || receiveThread.joinable() ||
      timeoutThread.joinable() || portHandle.IsOpen())
    ProgramExit(*this);
}

void ControllerLink::SetPort(int32_t number, const std::string& name) {
  openPortNumber = number;
  // `name` is the settings' own form of the port; the device path follows from the number
  // unless a device was named on the command line or in the environment.
  (void)name;
  SetPortName(*this, platform::ResolvePortName(number, portOverride));
}

void ControllerLink::ClosePort() {
  NC_Close(*this);
}

StatusFrame DecodeStatus(std::span<const uint8_t> area) {
  StatusFrame s;
  // A shorter area than 64 bytes gives an all-zero frame, in which inputLines reads as an engaged
  // limit switch.
  if (area.size() < static_cast<std::size_t>(status::size)) return s;
  const uint8_t* p = area.data();
  s.replyCode = p[status::replyCode];
  s.diagA = p[status::diagA];
  s.diagB = p[status::diagB];
  s.programLine = ReadI32(p + status::programLine);
  s.inputLines = ReadI32(p + status::inputLines);
  s.bufferFill = ReadI32(p + status::bufferFill);
  s.diagC = ReadI32(p + status::diagC);
  s.diagD = ReadI32(p + status::diagD);
  for (int i = 0; i < 8; ++i) s.axisPosition[i] = ReadI32(p + status::axisPosition + 4 * i);
  return s;
}

InfoFrame DecodeInfo(std::span<const uint8_t> area) {
  InfoFrame f;
  if (area.size() < static_cast<std::size_t>(info::axisLimit)) return f;
  const uint8_t* p = area.data();
  f.controllerType = p[info::controllerType];
  f.firmwareMajor = p[info::firmwareMajor];
  f.firmwareMinor = p[info::firmwareMinor];
  f.axisCount = p[info::axisCount];
  f.outputCount = p[info::outputCount];
  f.inputCount = p[info::inputCount];
  f.portCount = p[info::portCount];
  f.moduleCount = p[info::moduleCount];
  f.bufferSize = ReadI32(p + info::bufferSize);
  f.clockFrequency = ReadI32(p + info::clockFrequency);
  // The axis count comes from the board, so the bytes present cap it: a 156-byte area has room for
  // (156 - 24) / 4 = 33 limits, and a count of 40 yields 33.
  const std::size_t room = (area.size() - info::axisLimit) / 4;
  const std::size_t n = std::min<std::size_t>(f.axisCount, room);
  for (std::size_t i = 0; i < n; ++i) f.axisLimit.push_back(ReadI32(p + info::axisLimit + 4 * i));
  return f;
}

StatusFrame ReadStatus(const ControllerLink& link) {
  std::array<uint8_t, kStatusAreaSize> copy;
  {
    // Held for the copy alone, so decoding never keeps the receiver waiting.
    std::lock_guard lock(link.frameMutex);
    copy = link.statusSnapshot;
  }
  return DecodeStatus(copy);
}

InfoFrame ReadInfo(const ControllerLink& link) {
  std::array<uint8_t, kInfoAreaSize> copy;
  {
    std::lock_guard lock(link.frameMutex);
    copy = link.info;
  }
  return DecodeInfo(copy);
}

int AxisCount(const ControllerLink& link) {
  std::lock_guard lock(link.frameMutex);
  // The area starts zeroed, so this gives 0 before the first Info frame.
  return std::min<int>(link.info[info::axisCount], 8);
}

std::string PortName(const ControllerLink& link) {
  std::lock_guard lock(link.textMutex);
  return link.portName;
}

void SetPortName(ControllerLink& link, const std::string& name) {
  std::lock_guard lock(link.textMutex);
  link.portName = name;
}

std::string LinkLog(const ControllerLink& link) {
  std::lock_guard lock(link.textMutex);
  return link.linkLog;
}

void AppendLinkLog(ControllerLink& link, const std::string& text) {
  std::lock_guard lock(link.textMutex);
  link.linkLog += text;
}

void SetLinkLog(ControllerLink& link, const std::string& text) {
  std::lock_guard lock(link.textMutex);
  link.linkLog = text;
}

}  // namespace zelvo::link
