// The firmware update end to end: the step machine runs in the monitor's passes and talks
// through the real link to the simulated board, whose bootloader takes the image as stream
// data, checks it and restarts into it. The board's state and the log are the measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ops/FirmwareUpdate.h"
#include "ops/ManualOps.h"
#include "sim/FirmwareImage.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::ops {
namespace {

using testing::BoardRig;
using testing::FastBoard;
using testing::Logged;
using testing::WaitUntil;

std::string Text(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> Drain(gcode::ByteQueue& queue) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(queue.Count()));
  queue.GetBytes(bytes.data(), queue.Count());
  return bytes;
}

// Every distinct set of board positions after the board's last restart, with the time it
// was first seen, sampled until finished.
class PositionSampler {
 public:
  struct Sample {
    int64_t ms;
    std::array<int32_t, 8> positions;
  };
  explicit PositionSampler(const sim::Board& board) : board_(board), thread_([this] { Run(); }) {}
  ~PositionSampler() { Finish(); }
  std::vector<Sample> Finish() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return samples_;
  }

 private:
  void Run() {
    uint64_t restarts = 0;
    while (running_) {
      const sim::BoardView view = board_.View();
      if (view.restarts != restarts) samples_.clear();
      restarts = view.restarts;
      if (samples_.empty() || samples_.back().positions != view.positions)
        samples_.push_back({base::TickMs(), view.positions});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const sim::Board& board_;
  std::atomic<bool> running_{true};
  std::vector<Sample> samples_;
  std::thread thread_;
};

TEST(LoadFirmwareImage, ReadsWholeWordsPaddedWithZeroBytes) {
  struct Row {
    std::size_t size;
    std::size_t queued;
  };
  const Row rows[] = {{0, 0}, {1, 4}, {4, 4}, {10, 12}, {4097, 4100}};
  testing::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    std::vector<uint8_t> bytes(row.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i * 7);
    testing::WriteFile(dir / "image.abn", Text(bytes));
    gcode::ByteQueue queue;
    ASSERT_TRUE(LoadFirmwareImage(queue, (dir / "image.abn").string()));
    std::vector<uint8_t> expected = bytes;
    expected.resize(row.queued, 0);
    EXPECT_EQ(Drain(queue), expected);
  }
  gcode::ByteQueue queue;
  queue.Put8(7);
  EXPECT_FALSE(LoadFirmwareImage(queue, (dir / "absent.abn").string()));
  EXPECT_FALSE(LoadFirmwareImage(queue, dir.path().string()));  // a folder opens but cannot be read
  EXPECT_EQ(queue.Count(), 1);
}

// A board without the line rate that restarts quickly; its simulated time runs fast.
sim::BoardOptions UpdateBoard(uint8_t type = 1) {
  sim::BoardOptions options = FastBoard(20);
  options.type = type;
  options.restartMs = 100;
  return options;
}

class Update : public ::testing::Test {
 protected:
  explicit Update(sim::BoardOptions options = UpdateBoard()) : rig(std::move(options)) {}
  void SetUp() override {
    AttachFirmwareUpdate(rig.monitor->steps, *rig.host, rig.shell, update);
    ASSERT_TRUE(rig.Connect());
    host().machineFolder = rig.dir.path().string();
  }
  Host& host() { return *rig.host; }
  void WriteImage(const std::vector<uint8_t>& bytes) {
    testing::WriteFile(rig.dir / "B1.abn", Text(bytes));
  }
  std::vector<uint8_t> SampleImage(uint8_t type, uint8_t major, uint8_t minor) {
    std::vector<uint8_t> body(3001);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 31 + 5);
    return sim::BuildFirmwareImage(type, major, minor, body);
  }
  bool RunUpdate() {
    if (!StartFirmwareUpdate(host(), update)) return false;
    return WaitUntil([&] { return host().shell.updateStep == 0; }, 60000);
  }
  // The log lines from the first one containing `from`, time stamps removed.
  std::vector<std::string> LogFrom(const std::string& from) {
    std::vector<std::string> out;
    for (const std::string& line : host().log.Lines()) {
      const std::string text = line.substr(std::min(line.find("] "), line.size() - 2) + 2);
      if (out.empty() && text.find(from) == std::string::npos) continue;
      out.push_back(text);
    }
    return out;
  }

  BoardRig rig;
  FirmwareUpdate update;
};

TEST_F(Update, BoardTakesTheImageRestartsInItAndGetsItsPositionsBack) {
  RunManualLine(host(), rig.shell, "G0 F1500 X10 Y5.5 Z-3");
  ASSERT_TRUE(rig.WaitBoardIdle());
  ASSERT_TRUE(rig.WaitShown());
  const auto before = rig.board.View().positions;
  ASSERT_EQ(before[0], 2000);
  const std::vector<uint8_t> image = SampleImage(1, 2, 3);  // 3017 bytes, queued as 3020
  WriteImage(image);
  PositionSampler sampler(rig.board);
  ASSERT_TRUE(RunUpdate());
  const auto restored = sampler.Finish();
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Complete);
  const auto view = rig.board.View();
  EXPECT_FALSE(view.bootloader);
  EXPECT_EQ(view.firmwareMajor, 2);
  EXPECT_EQ(view.firmwareMinor, 3);
  EXPECT_EQ(view.positions, before);
  EXPECT_EQ(view.parameters, link::ParameterBlock(host().link));
  EXPECT_EQ(view.restarts, 2u);  // into the bootloader, into the new firmware
  const link::InfoFrame info = link::ReadInfo(host().link);
  EXPECT_EQ(info.controllerType, 1);
  EXPECT_EQ(info.firmwareMajor, 2);
  const std::vector<std::string> expected = {"Прошивка загружена. 3020 байт",
                                             "Стартуем обновление.", "Начало обновления прошивки.",
                                             "Прошивка передана.", "Обновление выполнено."};
  std::vector<std::string> steps;
  for (const std::string& line : LogFrom("Прошивка загружена."))
    if (std::find(expected.begin(), expected.end(), line) != expected.end()) steps.push_back(line);
  EXPECT_EQ(steps, expected);
  EXPECT_FALSE(Logged(host(), "Обновление: 1"));
  EXPECT_EQ(IsSystemBusy(host()), 0);
  // The new firmware starts at zero; the channels get their positions back one by one
  // (channel 3 stood at 0 and shows no change), with the pause between two of them.
  ASSERT_EQ(restored.size(), 4u);
  std::array<int32_t, 8> expectedAt{};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(restored[i].positions, expectedAt);
    expectedAt[i] = before[i];
    EXPECT_EQ(restored[i + 1].positions, expectedAt);
    if (i > 0) {
      EXPECT_GE(restored[i + 1].ms - restored[i].ms, 250);
    }
  }
}

TEST_F(Update, ABoardInItsBootloaderSkipsTheEnteringSteps) {
  link::SendEnterUpdateMode(host().link);
  ASSERT_TRUE(rig.board.WaitFor([](const sim::BoardView& v) { return v.bootloader && !v.silent; },
                                std::chrono::seconds(10)));
  const int32_t infos = host().link.infoCount;
  link::QueueBareFrame(host().link, link::FrameType::InfoRequest, false);
  ASSERT_TRUE(WaitUntil([&] { return host().link.infoCount != infos; }));
  ASSERT_EQ(link::ReadInfo(host().link).controllerType, 0);
  WriteImage(SampleImage(1, 1, 7));
  ASSERT_TRUE(RunUpdate());
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Complete);
  const auto view = rig.board.View();
  EXPECT_EQ(view.restarts, 2u);  // the one above and the one into the new firmware: no re-entry
  EXPECT_FALSE(view.bootloader);
  EXPECT_EQ(view.firmwareMinor, 7);
  EXPECT_TRUE(Logged(host(), "Прошивка передана."));
}

TEST_F(Update, ABusyBoardAtTheFirstStepEndsTheUpdate) {
  WriteImage(SampleImage(1, 2, 0));
  RunManualLine(host(), rig.shell, "G0 F60 X50");  // 50 s of simulated time: 2.5 s here
  ASSERT_TRUE(rig.board.WaitFor([](const sim::BoardView& v) { return v.executing; },
                                std::chrono::seconds(10)));
  host().shell.updateStep = 1;  // as the menu item would, had it not checked first
  ASSERT_TRUE(WaitUntil([&] { return host().shell.updateStep == 0; }));
  EXPECT_TRUE(Logged(host(), "Невозможно обновить прошивку. Контроллер занят"));
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Failed);
  EXPECT_FALSE(Logged(host(), "Прошивка загружена."));
  EXPECT_EQ(rig.board.View().restarts, 0u);
  ASSERT_TRUE(rig.WaitBoardIdle());
}

TEST_F(Update, AMissingImageIsNamedAndNothingIsSent) {
  ASSERT_TRUE(RunUpdate());
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Failed);
  EXPECT_TRUE(Logged(host(), "Невозможно обновить прошивку. Файл недоступен.B1.abn"));
  EXPECT_EQ(rig.board.View().restarts, 0u);
  EXPECT_EQ(host().link.streamQueue.Count(), 0);
}

// The host sends the file as it is: ten bytes go to the bootloader as twelve, the last two
// zero. The board refuses such an image when told to write it and stays in its bootloader.
TEST_F(Update, ATenByteFileGoesOutAsTwelveBytes) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  WriteImage(bytes);
  ASSERT_TRUE(StartFirmwareUpdate(host(), update));
  ASSERT_TRUE(rig.board.WaitFor([](const sim::BoardView& v) { return v.image.size() == 12; },
                                std::chrono::seconds(30)));
  EXPECT_EQ(rig.board.View().image, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}));
  ASSERT_TRUE(WaitUntil([&] { return host().shell.updateStep == 0; }, 60000));
  EXPECT_TRUE(Logged(host(), "Прошивка загружена. 12 байт"));
  EXPECT_EQ(rig.board.View().lastError, link::kFlashWriteError);
  EXPECT_TRUE(rig.board.View().bootloader);
  // The board's answer after the finish shows the refusal; no success is claimed.
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Failed);
  EXPECT_TRUE(Logged(host(), kStillInBootloader));
  EXPECT_FALSE(Logged(host(), "Обновление выполнено."));
}

// A bootloader that stays silent for longer than the host keeps asking for its Info.
class SilentBootloader : public Update {
 protected:
  static sim::BoardOptions Options() {
    sim::BoardOptions options = UpdateBoard();
    options.restartMs = 9000;
    return options;
  }
  SilentBootloader() : Update(Options()) {}
};

TEST_F(SilentBootloader, TenInfoRequestsThenTheUpdateEnds) {
  WriteImage(SampleImage(1, 2, 0));
  const int64_t start = base::TickMs();
  ASSERT_TRUE(RunUpdate());
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Failed);
  EXPECT_TRUE(Logged(host(), "Обновление: Контроллер не отвечает (нет info)"));
  EXPECT_FALSE(Logged(host(), "Стартуем обновление."));
  // Ten requests eleven passes apart: at least 99 passes of 50 ms after the first one.
  EXPECT_GE(base::TickMs() - start, 99 * 50);
  EXPECT_EQ(rig.board.View().restarts, 1u);
}

// A bootloader that refuses every stream frame: the sender gives the image up and drops the
// line; after the reconnection the board still answers as a bootloader.
class RefusingBootloader : public Update {
 protected:
  static sim::BoardOptions Options() {
    sim::BoardOptions options = UpdateBoard();
    options.faults.reject = 1;
    return options;
  }
  RefusingBootloader() : Update(Options()) {}
};

TEST_F(RefusingBootloader, AnImageThatNeverGotThroughIsNoSuccess) {
  WriteImage(SampleImage(1, 2, 0));
  ASSERT_TRUE(RunUpdate());
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Failed);
  EXPECT_TRUE(Logged(host(), kStillInBootloader));
  EXPECT_FALSE(Logged(host(), "Обновление выполнено."));
  const auto view = rig.board.View();
  EXPECT_TRUE(view.bootloader);
  EXPECT_TRUE(view.image.empty());
  EXPECT_GT(view.framesRejected, 0u);
}

// At the line's own rate 100 kB take about nine seconds, longer than the 120 passes allowed.
class SlowLine : public Update {
 protected:
  static sim::BoardOptions Options() {
    sim::BoardOptions options = UpdateBoard();
    options.lineRate = true;
    return options;
  }
  SlowLine() : Update(Options()) {}
};

TEST_F(SlowLine, TheTransferGivesUpAfterItsPollsAndTheRestOfTheImageStaysHere) {
  std::vector<uint8_t> body(100000, 0x5A);
  WriteImage(sim::BuildFirmwareImage(1, 2, 0, body));
  ASSERT_TRUE(RunUpdate());
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Failed);
  EXPECT_TRUE(Logged(host(), "Ошибка ожидания конца прошивки."));
  EXPECT_FALSE(Logged(host(), "Прошивка передана."));
  EXPECT_EQ(host().link.streaming, 0);
  EXPECT_TRUE(WaitUntil([&] { return IsSystemBusy(host()) == 0; }, 5000));
  // The frame in flight may still arrive; nothing after it.
  base::SleepMs(500);
  const std::size_t taken = rig.board.View().image.size();
  base::SleepMs(1500);
  const auto view = rig.board.View();
  EXPECT_EQ(view.image.size(), taken);
  EXPECT_LT(taken, body.size());
  EXPECT_TRUE(view.bootloader);
}

class OtherBoard : public Update {
 protected:
  OtherBoard() : Update(UpdateBoard(2)) {}
};

TEST_F(OtherBoard, IsRefusedBeforeTheFileIsRead) {
  ASSERT_TRUE(RunUpdate());  // no B1.abn in the folder: reading it would say so
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Failed);
  EXPECT_TRUE(Logged(host(), "Невозможно обновить прошивку. Неизвестный контроллер"));
  EXPECT_FALSE(Logged(host(), "Файл недоступен"));
  EXPECT_EQ(rig.board.View().restarts, 0u);
}

class StubbornBoard : public Update {
 protected:
  static sim::BoardOptions Options() {
    sim::BoardOptions options = UpdateBoard();
    options.entersBootloader = false;
    return options;
  }
  StubbornBoard() : Update(Options()) {}
};

TEST_F(StubbornBoard, GetsFourAttemptsThenTheFinalMessage) {
  WriteImage(SampleImage(1, 2, 0));
  ASSERT_TRUE(RunUpdate());
  EXPECT_EQ(update.outcome.load(), UpdateOutcome::Failed);
  EXPECT_EQ(
      LogFrom("Обновление: "),
      (std::vector<std::string>{"Обновление: 1", "Обновление: 1", "Обновление: 1", "Обновление: 1",
                                "Обновление: Контроллер не переходит в режим обновления"}));
  const auto view = rig.board.View();
  EXPECT_EQ(view.restarts, 4u);
  EXPECT_TRUE(view.image.empty());
  EXPECT_EQ(view.firmwareMajor, 1);
}

}  // namespace
}  // namespace zelvo::ops
