// ops::Shell for the main window. The window's thread changes the widgets directly; calls
// from the monitor thread are queued to the window's thread and run there in the order they
// were made. Button states are mirrored in the Shell's atomics, so any thread can ask them.
#pragma once

#include <QMessageBox>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/MessageBoxes.h"
#include "ops/Shell.h"

namespace zelvo::app {

class MainWindow;

// Message boxes as real modal boxes over the main window.
class QtMessageBoxes : public base::MessageBoxes {
 public:
  explicit QtMessageBoxes(MainWindow* window) : window_(window) {}
  void Show(std::string_view title, std::string_view text, base::MessageIcon icon) override;
  bool Ask(std::string_view title, std::string_view text, std::string_view question,
           base::MessageIcon icon) override;

 private:
  // A modal box over the window, on the window's thread; the button pressed.
  QMessageBox::StandardButton Open(std::string_view title, std::string_view text,
                                   std::string_view question, base::MessageIcon icon,
                                   QMessageBox::StandardButtons buttons);
  MainWindow* window_;
};

class QtShell : public ops::Shell {
 public:
  // `boxes` null: real boxes.
  QtShell(MainWindow& window, base::MessageBoxes* boxes);

  void SetFieldText(ops::TextField field, std::string_view text) override;
  std::string FieldText(ops::TextField field) const override;
  void SetBarPageLength(ops::SpeedBar bar, int32_t length) override;
  void SetBarRangeTop(ops::SpeedBar bar, int32_t top) override;
  void SetBarPosition(ops::SpeedBar bar, int32_t position) override;
  void SetDriveUse(ops::FeedRow row, int32_t percent) override;
  int32_t DriveUse(ops::FeedRow row) const override;
  void SetFeedOption(ops::FeedRow row, ops::FeedOption option) override;
  ops::FeedOption SelectedFeedOption(ops::FeedRow row) const override;
  void SetProgramFeedCaption(ops::FeedRow row, std::string_view text) override;
  void SetStatusText(int32_t field, std::string_view text) override;
  void SetStatusProgress(int32_t value) override;
  void SetCoordinateText(ops::CoordinateField field, std::string_view text) override;
  void SetCoordinatesEnabled(bool enabled) override;
  void SetProgramRowCount(int32_t rows) override;
  void SelectExecutingLine(int32_t line) override;
  int32_t SelectedProgramRow() const override;
  void ResetDisplayCursor() override;
  void DrawPlot(int32_t mode) override;
  void UpdateToolMarker(const std::array<int32_t, 8>& axisPosition) override;
  void ShowPositionDebug(int32_t diagA, int32_t diagB, int32_t diagC, int32_t diagD) override;
  base::MessageBoxes& Boxes() override { return *boxes_; }
  void FocusMainWindow() override;
  bool ProcessPendingEvent() override;
  void DiscardPendingEvents() override;
  base::ProgressCallback Progress() override;
  bool IsJogControlHeld(int32_t jogKey) const override;
  void PostJogReleased() override;

  // The window answered the last PostJogReleased; the next one may post again.
  void JogReleaseHandled() { jogReleasePending_.store(false); }

 protected:
  void ShowPressed(ops::Button button, bool pressed) override;

 private:
  // Runs `change` now on the window's thread, or queues it there from another thread.
  void OnWindowThread(std::function<void()> change);
  bool PumpEvents();

  // Follows the panel's widgets on the window's thread. The base search asks for the jog
  // speed and the speed panel from the monitor's thread, which must not touch a widget.
  void MirrorPanel();

  MainWindow& window_;
  mutable std::mutex mirrorMutex_;
  std::array<std::string, 6> fieldTexts_;         // by ops::TextField
  std::array<ops::FeedOption, 2> feedOptions_{};  // by ops::FeedRow
  std::array<int32_t, 2> driveUse_{};
  std::unique_ptr<base::MessageBoxes> ownBoxes_;
  base::MessageBoxes* boxes_;
  std::atomic<bool> jogReleasePending_{false};
};

}  // namespace zelvo::app
