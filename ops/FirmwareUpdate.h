// The firmware update: the board is restarted into its bootloader, the image file goes to it as
// ordinary stream data, the board is told to write it and restarts into the new firmware, and
// the parameters and the axis positions it lost by restarting are given back. Like the base
// search it is a step machine the monitor advances once per pass; most steps only let polls
// pass, because the board needs that time to restart.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "gcode/ByteQueue.h"
#include "ops/Host.h"
#include "ops/Monitor.h"
#include "ops/Shell.h"

namespace zelvo::ops {

inline constexpr const char* kImageFileName = "B1.abn";
// Logged instead of the success line when the board answers as a bootloader after the finish.
inline constexpr const char* kStillInBootloader =
    "Обновление: Контроллер остался в режиме обновления";

// Said when an update ends unfinished after the board was sent to its bootloader.
inline constexpr const char* kMayNeedUpdate =
    "Контроллер может потребовать повторного обновления прошивки.";

// How the last update ended, for callers that wait for it (the terminal verb). Stopped: at
// the caller's request, before the board was sent to its bootloader.
enum class UpdateOutcome : int32_t { Running, Complete, Failed, Stopped };

// What the update keeps between its steps; updateStep itself lives in ShellState.
struct FirmwareUpdate {
  std::array<int32_t, 8> savedPositions{};  // steps, the board's positions when the update began
  int32_t savedLast = -1;                   // index of the last saved channel
  int32_t enterAttempts = 4;                // enter-update-mode commands left
  int32_t infoMark = 0;                     // infoCount when the wait for an Info frame began
  int32_t pollDelay = 0;     // passes left before the next request, or for the transfer
  int32_t requestsLeft = 0;  // InfoRequests left in the Info wait
  // The image; empty = "B1.abn" in the machine folder. The log names it as written here.
  std::string imagePath;
  std::atomic<UpdateOutcome> outcome{UpdateOutcome::Running};  // read by other threads
  // Requests from other threads, taken at the next step. A stop ends the update while the
  // board still runs its firmware and is ignored once it was sent to its bootloader: from
  // there the update goes on to its end, the one safe point left. An abandonment ends it
  // wherever it is.
  std::atomic<bool> stopAsked{false};
  std::atomic<bool> abandonAsked{false};
  std::atomic<bool> bootloaderAsked{false};  // the board was sent to (or found in) its bootloader
};

// The menu item's request: refused with the busy message while anything runs; true when the
// update was started (updateStep = 1).
bool StartFirmwareUpdate(Host& host, FirmwareUpdate& update);

// One step; the monitor calls it on every pass while updateStep > 0.
void FirmwareUpdateStep(Host& host, Shell& shell, FirmwareUpdate& update);

// Hooks the update into the monitor's passes; `host`, `shell` and `update` outlive the monitor.
void AttachFirmwareUpdate(MonitorSteps& steps, Host& host, Shell& shell, FirmwareUpdate& update);

// Appends the file's bytes to `queue` as 32-bit little-endian words, the last word completed
// with zero bytes; false when the file cannot be read (the queue is then left as it was).
bool LoadFirmwareImage(gcode::ByteQueue& queue, const std::string& path);

}  // namespace zelvo::ops
