// The only door to the serial line: a POSIX termios port opened raw at 115200 8N1 without
// flow control, exclusive. Every call is bounded (a wait for input by its limit, a write by
// its completion limit) so the link's threads always come back to look at their stop flag.
// A device that vanished (hang-up, EIO) shows as a failed wait, read or write.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zelvo::platform {

enum class OpenResult {
  Ok,
  NotOpened,      // no such device, or it could not be opened at all
  NotSerial,      // opened, but it is no terminal device: a regular file, a pipe, /dev/null
  NotConfigured,  // opened, but the line settings or exclusive access were refused
};

enum class WaitResult { Ready, TimedOut, Failed };

// Result of Write: 0 = every byte went out, kWriteTimedOut = the limit ran out first,
// anything else = the errno of the failure.
inline constexpr int kWriteTimedOut = 258;

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `device` for reading and writing, takes it exclusively and sets the line.
  OpenResult Open(const std::string& device);
  bool IsOpen() const { return fd_.load() >= 0; }
  void Close();

  // Waits until bytes arrive, at most min(timeoutMs, 1000); an Interrupt ends it early
  // (TimedOut), so a closing link need not sit out the rest of the second.
  WaitResult WaitForInput(int timeoutMs);
  void Interrupt();
  // Bytes the driver holds for reading; -1 when the device failed.
  int BytesWaiting() const;
  // Reads what is there, at most `capacity` bytes, without waiting; -1 on failure.
  int Read(uint8_t* buffer, int capacity);
  // Writes all `length` bytes within `limitMs`; see kWriteTimedOut for the result.
  int Write(const uint8_t* data, int length, int limitMs = 2000);

  std::string LastError() const;

 private:
  std::atomic<int> fd_{-1};
  std::atomic<int> wakeRead_{-1}, wakeWrite_{-1};  // a pipe that Interrupt writes to
  std::atomic<int> lastErrno_{0};
};

// The device of "COM n": /dev/ttyUSB(n-1); empty for n < 1.
std::string ComPortDevice(int32_t number);

// The device path the link opens: `overridePath` when set, else $ZELVO_PORT when set,
// else the device of COM `number`.
std::string ResolvePortName(int32_t number, const std::string& overridePath);

}  // namespace zelvo::platform
