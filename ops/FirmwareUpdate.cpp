#include "ops/FirmwareUpdate.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/Clock.h"
#include "link/ControllerLink.h"
#include "link/Frame.h"
#include "ops/JobControl.h"

namespace zelvo::ops {

namespace {

constexpr int32_t kEnterAttempts = 4;
constexpr int32_t kInfoRequests = 10;
constexpr int32_t kPollsPerInfoRequest =
    10;                                   // passes between two InfoRequests, plus the asking one
constexpr int32_t kTransferPolls = 120;   // the whole image must be sent within these passes
constexpr int64_t kStartSettleMs = 1000;  // the bootloader opens its image after the start
constexpr int64_t kPositionGapMs = 300;   // between two set-positions after the restart

void Log(Host& host, std::string_view text) {
  base::AddLogMessage(host.log, text);
}

void EndUpdate(Host& host, FirmwareUpdate& update, UpdateOutcome outcome) {
  update.outcome.store(outcome);
  host.shell.updateStep.store(0);
}

void GoTo(Host& host, int32_t step) {
  host.shell.updateStep.store(step);
}
void NextStep(Host& host) {
  host.shell.updateStep.fetch_add(1);
}

// The board's type: a bootloader reports 0 and carries the type in the version's major.
int32_t BoardType(const link::InfoFrame& info) {
  return info.controllerType != 0 ? info.controllerType : info.firmwareMajor;
}

std::string ImagePath(const Host& host, const FirmwareUpdate& update) {
  if (!update.imagePath.empty()) return update.imagePath;
  return (std::filesystem::path(host.machineFolder) / kImageFileName).string();
}

// The name the log gives the image: as the caller wrote it, or the default file's own name.
std::string ImageName(const FirmwareUpdate& update) {
  return update.imagePath.empty() ? std::string(kImageFileName) : update.imagePath;
}

void SavePositions(Host& host, FirmwareUpdate& update) {
  const link::StatusFrame status = link::ReadStatus(host.link);
  update.savedLast = link::AxisCount(host.link) - 1;
  for (int i = 0; i <= update.savedLast; ++i) update.savedPositions[i] = status.axisPosition[i];
}

// Clears the stream queue and fills it with the image; false (queue empty) when unreadable.
bool QueueImage(Host& host, const FirmwareUpdate& update) {
  std::lock_guard queue(host.link.queueMutex);
  host.link.streamQueue.Clear();
  link::BeginStream(host.link, {});  // an image is not paced by motion
  return LoadFirmwareImage(host.link.streamQueue, ImagePath(host, update));
}

// Checks the board and the file and queues the image; ends the update on any refusal.
void Begin(Host& host, FirmwareUpdate& update) {
  if (ControllerStaysBusy(host)) {
    Log(host, "Невозможно обновить прошивку. Контроллер занят");
    return EndUpdate(host, update, UpdateOutcome::Failed);
  }
  base::SleepMs(100);  // the settle time of the idle check
  SavePositions(host, update);
  update.enterAttempts = kEnterAttempts;
  host.link.streaming.store(0);
  const link::InfoFrame info = link::ReadInfo(host.link);
  if (BoardType(info) != 1) {
    Log(host, "Невозможно обновить прошивку. Неизвестный контроллер");
    return EndUpdate(host, update, UpdateOutcome::Failed);
  }
  if (!QueueImage(host, update)) {
    Log(host, "Невозможно обновить прошивку. Файл недоступен." + ImageName(update));
    return EndUpdate(host, update, UpdateOutcome::Failed);
  }
  Log(host, fmt::format("Прошивка загружена. {} байт", host.link.streamQueue.Count()));
  if (info.controllerType == 0) update.bootloaderAsked.store(true);
  GoTo(host, info.controllerType == 0 ? 7 : 2);
}

void EnterUpdateMode(Host& host, FirmwareUpdate& update) {
  update.bootloaderAsked.store(true);
  link::SendEnterUpdateMode(host.link);
  NextStep(host);
}

void BeginInfoWait(Host& host, FirmwareUpdate& update) {
  update.infoMark = host.link.infoCount.load();
  update.pollDelay = 0;
  update.requestsLeft = kInfoRequests;
  NextStep(host);
}

// An answer that is not the bootloader's costs one attempt to enter it.
void RetryEnter(Host& host, FirmwareUpdate& update, const link::InfoFrame& info) {
  Log(host, fmt::format("Обновление: {}", info.controllerType));
  update.enterAttempts -= 1;
  if (update.enterAttempts > 0) return GoTo(host, 2);
  Log(host, "Обновление: Контроллер не переходит в режим обновления");
  EndUpdate(host, update, UpdateOutcome::Failed);
}

// Asks for the board's Info once per 11 passes, at most 10 times, until one arrives.
void AwaitInfo(Host& host, FirmwareUpdate& update) {
  if (host.link.infoCount.load() != update.infoMark) {
    const link::InfoFrame info = link::ReadInfo(host.link);
    if (info.controllerType == 0) return NextStep(host);
    return RetryEnter(host, update, info);
  }
  if (update.pollDelay > 0) {
    update.pollDelay -= 1;
  } else if (update.requestsLeft > 0) {
    update.requestsLeft -= 1;
    update.pollDelay = kPollsPerInfoRequest;
    link::QueueBareFrame(host.link, link::FrameType::InfoRequest, false);
  } else {
    Log(host, "Обновление: Контроллер не отвечает (нет info)");
    EndUpdate(host, update, UpdateOutcome::Failed);
  }
}

// Opens the bootloader's image and hands the queued image to the sender.
void StartTransfer(Host& host, FirmwareUpdate& update) {
  Log(host, "Стартуем обновление.");
  link::SendStartUnacknowledged(host.link);
  base::SleepMs(kStartSettleMs);
  Log(host, "Начало обновления прошивки.");
  host.link.streaming.store(1);
  host.link.semBuf.release();
  update.pollDelay = kTransferPolls;
  NextStep(host);
}

void AbandonTransfer(Host& host) {
  host.link.streaming.store(0);
  std::lock_guard queue(host.link.queueMutex);
  host.link.streamQueue.Clear();
}

// The requests of other threads; true when one of them ended the update. Until the board is
// sent to its bootloader (steps 1 and 2, also after it refused to go) nothing has changed.
bool Requested(Host& host, FirmwareUpdate& update, int32_t step) {
  if (update.abandonAsked.load()) {
    Log(host, "Обновление прошивки прервано.");
    AbandonTransfer(host);
    EndUpdate(host, update, UpdateOutcome::Failed);
    return true;
  }
  if (!update.stopAsked.load() || step > 2) return false;
  Log(host, "Обновление прошивки остановлено до начала: прошивка контроллера не изменена.");
  AbandonTransfer(host);
  EndUpdate(host, update, UpdateOutcome::Stopped);
  return true;
}

void AwaitTransfer(Host& host, FirmwareUpdate& update) {
  if (host.link.connected.load() == 0) update.pollDelay = 0;
  if (host.link.streaming.load() == 1) {
    if (update.pollDelay > 0) {
      update.pollDelay -= 1;
      return;
    }
    Log(host, "Ошибка ожидания конца прошивки.");
    // The update is over: the rest of the image must not trickle into the bootloader later,
    // nor keep the sender (and so the whole system) busy.
    AbandonTransfer(host);
    return EndUpdate(host, update, UpdateOutcome::Failed);
  }
  Log(host, "Прошивка передана.");
  NextStep(host);
}

void FinishUpdate(Host& host) {
  link::SendFinishUpdate(host.link);
  NextStep(host);
}

void AskInfo(Host& host, FirmwareUpdate& update) {
  update.infoMark = host.link.infoCount.load();
  link::QueueBareFrame(host.link, link::FrameType::InfoRequest, false);
  NextStep(host);
}

// A board that answered the last request as a bootloader did not take the image (refused, or
// the sender gave the transfer up): that must not pass for a finished update. Without an
// answer the board may still be restarting, and the update goes on as usual.
bool StillInBootloader(const Host& host, const FirmwareUpdate& update) {
  return host.link.infoCount.load() != update.infoMark &&
         link::ReadInfo(host.link).controllerType == 0;
}

// The new firmware starts with default parameters and zero positions: give both back.
void Restore(Host& host, FirmwareUpdate& update) {
  if (StillInBootloader(host, update)) {
    Log(host, kStillInBootloader);
    return EndUpdate(host, update, UpdateOutcome::Failed);
  }
  Log(host, "Обновление выполнено.");
  link::SendParameters(host.link);
  for (int i = 0; i <= update.savedLast; ++i) {
    base::SleepMs(kPositionGapMs);
    link::SendSetPosition(host.link, i, update.savedPositions[i]);
  }
  NextStep(host);
}

// The whole file, or nothing when it cannot be opened or read to its end (a folder, say).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t block[65536];
  std::size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0)
    bytes.insert(bytes.end(), block, block + n);
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

}  // namespace

bool LoadFirmwareImage(gcode::ByteQueue& queue, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  for (std::size_t at = 0; at < bytes.size(); at += 4)
    queue.Put32(link::ReadU32(bytes.data() + at));
  return true;
}

bool StartFirmwareUpdate(Host& host, FirmwareUpdate& update) {
  if (IsSystemBusy(host) > 0) {
    Log(host, kBusyMessage);
    return false;
  }
  update.outcome.store(UpdateOutcome::Running);
  update.bootloaderAsked.store(false);
  host.shell.updateStep.store(1);
  return true;
}

void FirmwareUpdateStep(Host& host, Shell&, FirmwareUpdate& update) {
  const int32_t step = host.shell.updateStep.load();
  if (Requested(host, update, step)) return;
  switch (step) {
    case 1:
      return Begin(host, update);
    case 2:
      return EnterUpdateMode(host, update);
    case 5:
      return BeginInfoWait(host, update);
    case 6:
      return AwaitInfo(host, update);
    case 7:
      return StartTransfer(host, update);
    case 8:
      return AwaitTransfer(host, update);
    case 15:
      return FinishUpdate(host);
    case 25:
      return AskInfo(host, update);
    case 30:
      return Restore(host, update);
    case 31:
      return EndUpdate(host, update, UpdateOutcome::Complete);
    default:
      if (step > 31) return EndUpdate(host, update, UpdateOutcome::Failed);
      return NextStep(host);  // 3, 4, 9..14, 16..24, 26..29: one pass each
  }
}

void AttachFirmwareUpdate(MonitorSteps& steps, Host& host, Shell& shell, FirmwareUpdate& update) {
  steps.firmwareUpdateStep = [&host, &shell, &update] { FirmwareUpdateStep(host, shell, update); };
}

}  // namespace zelvo::ops
