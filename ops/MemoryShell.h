// A shell without a window: every control's state is kept in memory, under one lock so
// the monitor thread and the caller's thread can both use it. The terminal verbs build on
// it, and the tests read back what the operations showed (and keep its history).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "ops/Shell.h"

namespace zelvo::ops {

class MemoryShell : public Shell {
 public:
  // Boxes go to `boxes` when given, else to a recording that Recorded() returns.
  explicit MemoryShell(base::MessageBoxes* boxes = nullptr);

  void SetFieldText(TextField field, std::string_view text) override;
  std::string FieldText(TextField field) const override;
  void SetBarPageLength(SpeedBar bar, int32_t length) override;
  void SetBarRangeTop(SpeedBar bar, int32_t top) override;
  void SetBarPosition(SpeedBar bar, int32_t position) override;
  void SetDriveUse(FeedRow row, int32_t percent) override;
  int32_t DriveUse(FeedRow row) const override;
  void SetFeedOption(FeedRow row, FeedOption option) override;
  FeedOption SelectedFeedOption(FeedRow row) const override;
  void SetProgramFeedCaption(FeedRow row, std::string_view text) override;
  void SetStatusText(int32_t field, std::string_view text) override;
  void SetStatusProgress(int32_t value) override;
  void SetCoordinateText(CoordinateField field, std::string_view text) override;
  void SetCoordinatesEnabled(bool enabled) override;
  void SetProgramRowCount(int32_t rows) override;
  void SelectExecutingLine(int32_t line) override;
  int32_t SelectedProgramRow() const override;
  void ResetDisplayCursor() override;
  void DrawPlot(int32_t mode) override;
  void UpdateToolMarker(const std::array<int32_t, 8>& axisPosition) override;
  base::MessageBoxes& Boxes() override;
  void FocusMainWindow() override;
  bool ProcessPendingEvent() override;
  void DiscardPendingEvents() override;
  base::ProgressCallback Progress() override;
  bool IsJogControlHeld(int32_t jogKey) const override;
  void PostJogReleased() override;

  // ---- what was shown, for the terminal and the tests
  struct BarState {
    int32_t pageLength = 0;
    int32_t rangeTop = 0;
    int32_t position = 0;
  };
  BarState Bar(SpeedBar bar) const;
  std::string ProgramFeedCaption(FeedRow row) const;
  std::string StatusText(int32_t field) const;
  std::vector<std::string> StatusHistory(int32_t field) const;  // every text, in order
  int32_t StatusProgress() const;
  std::string CoordinateText(CoordinateField field) const;
  bool CoordinatesEnabled() const;
  int32_t ProgramRowCount() const;
  // Every selection, in order. Without a list a line is its own row.
  std::vector<int32_t> SelectedRows() const;
  std::vector<int32_t> PlotDraws() const;  // the mode of every DrawPlot
  int32_t MarkerUpdates() const;
  int32_t CursorResets() const;
  int32_t FocusCount() const;
  int32_t JogReleasePosts() const;
  base::RecordingMessageBoxes& Recorded() { return recorded_; }

  // ---- what a user would do
  void SetJogHeld(bool held) { jogHeld_.store(held); }

 protected:
  void ShowPressed(Button button, bool pressed) override {}

 private:
  mutable std::mutex mutex_;
  std::map<TextField, std::string> fields_;
  std::map<SpeedBar, BarState> bars_;
  std::array<int32_t, 2> driveUse_{};
  std::array<FeedOption, 2> options_{FeedOption::ProgramFeed, FeedOption::ProgramFeed};
  std::array<std::string, 2> feedCaptions_;
  std::map<int32_t, std::vector<std::string>> status_;
  int32_t progress_ = 0;
  std::array<std::string, 4> coordinates_;
  bool coordinatesEnabled_ = false;
  int32_t rowCount_ = 0;
  std::vector<int32_t> selections_;
  std::vector<int32_t> plotDraws_;
  int32_t markerUpdates_ = 0;
  int32_t cursorResets_ = 0;
  int32_t focusCount_ = 0;
  int32_t jogReleasePosts_ = 0;
  std::atomic<bool> jogHeld_{false};
  base::RecordingMessageBoxes recorded_;
  base::MessageBoxes* boxes_ = nullptr;
};

}  // namespace zelvo::ops
