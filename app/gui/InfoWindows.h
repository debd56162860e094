// The two windows that show the board's raw data: the controller information (a modal
// window whose lines refresh three times a second) and the position debug window (four
// debug values of every Status frame, open beside the main window until closed).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;

namespace zelvo::app {

class MainWindow;

class InfoWindows {
 public:
  explicit InfoWindows(MainWindow& window) : window_(window) {}
  ~InfoWindows();

  // Opens the information window and returns when it is closed.
  void ShowControllerInfo();
  // Opens the position debug window unless it is open already.
  void OpenPositionDebug();
  bool PositionDebugOpen() const { return !debug_.isNull(); }
  // The monitor's values for the debug window (window's thread).
  void ShowPositionDebug(int32_t a, int32_t b, int32_t c, int32_t d);

  // The information window while it is open, for tests.
  QDialog* InfoDialog() const { return info_; }

 private:
  MainWindow& window_;
  QPointer<QDialog> info_;
  QPointer<QWidget> debug_;
  std::array<QLineEdit*, 4> debugFields_{};
};

}  // namespace zelvo::app
