// The main window "Zelvo": every control of the machine, the dispatch of their events to the
// operations, the keypad pendant, the resize settling and the Qt side of ops::Shell. The
// operations never see a widget: they reach the window through shell().
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/gui/ControlEvents.h"
#include "app/gui/Controls.h"
#include "app/gui/InputGate.h"
#include "app/gui/Keypad.h"
#include "ops/Host.h"
#include "platform/SerialDevices.h"
#include "views/Chart.h"
#include "views/Plot.h"

namespace zelvo::base {
class MessageBoxes;
}

namespace zelvo::app {

class ProgramListModel;
class QtShell;
class InfoWindows;
class PortMenu;

// The custom event the monitor posts when a held jog key or button was let go.
inline constexpr QEvent::Type kJogReleasedEvent = QEvent::User;

// The plot's image lies this many pixels from the scroll area's inner corner.
inline constexpr int kPlotInset = 5;

struct WindowOptions {
  std::filesystem::path machineFolder;  // pictures, code.cfg
  base::MessageBoxes* boxes = nullptr;  // null: real message boxes
  // Asks for a file to open; null: the file dialog. Tests answer it themselves.
  std::function<std::string(const char* title, const char* filter)> askFile;
  platform::SystemRoots systemRoots;  // where the menu "Порт" looks for serial devices
  bool portGiven = false;             // --port, ZELVO_PORT or --simulate: the menu only shows it
};

// Private state of the event loop.
struct LoopState {
  int32_t resizeCounter = 0;  // 0 none pending, 1 size changed, 2 laid out, 3 settling
  int32_t playbackRunning = 0;
  std::string lastOpenedFile;
  int32_t selectedTab = 0;
};

class MainWindow : public QMainWindow {
 public:
  MainWindow(ops::Host& host, WindowOptions options);
  ~MainWindow() override;

  Controls& controls() { return c_; }
  QtShell& shell() { return *shell_; }
  ops::Host& host() { return host_; }
  views::Plot& plot() { return plot_; }
  InputGate& inputGate() { return *gate_; }
  ProgramListModel& programModel() { return *model_; }
  LoopState& loop() { return loop_; }
  QTimer& playbackTimer() { return playbackTimer_; }
  views::ChartList& charts() { return charts_; }
  int32_t speedCurveCanvas() const { return speedCurveCanvas_; }
  const WindowOptions& options() const { return options_; }
  InfoWindows& infoWindows() { return *infoWindows_; }
  const KeyLatch& latch() const { return gate_->Latch(); }
  PortMenu& portMenu() { return *portMenu_; }

  // The plot's options as its check boxes and scroll area say now (window's thread).
  views::PlotOptions PlotOptions() const;
  // A full redraw of the plot on the window's thread.
  void RedrawPlot(int32_t mode);
  // The part of the whole plot the scroll area shows, pixels of the plot.
  QRect VisiblePlot() const;

  // The settling timer of a resize runs the layout once the size has stopped changing.
  bool ResizeTimerActive() const { return resizeTimer_.isActive(); }

  // Runs a handler on the window's thread after the event that asked for it is done.
  // Handlers asked for while an operation pumps events are dropped.
  void Post(std::function<void()> handler);

  // The page switch of the left panel: shows `page` and gives the window the focus.
  void ShowPage(int page);

  // The monitor's executing row: selected and scrolled to while the list follows the job.
  void FollowExecutingRow(int row);
  // True while the window itself selects the executing row: no operator's selection.
  bool SelectingExecutingRow() const { return followingNow_; }
  // The operator selected or scrolled in the list: during a job it stops following for a while.
  void OperatorBrowsed();
  // How long following rests after the operator browsed, ms.
  void SetFollowPause(int ms) { followTimer_.setInterval(ms); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenu();
  void ShowLogLines();
  void OnControlReport(QWidget* control, EventType type);
  void OnClientResized(int width, int height);
  void OnResizeTick();
  void FitPlotArea();
  void ShowVisiblePlot();

  ops::Host& host_;
  WindowOptions options_;
  Controls c_;
  views::Plot plot_;
  views::ChartList charts_;
  int32_t speedCurveCanvas_ = 0;
  ProgramListModel* model_ = nullptr;
  InputGate* gate_ = nullptr;
  std::unique_ptr<QtShell> shell_;
  std::unique_ptr<InfoWindows> infoWindows_;
  PortMenu* portMenu_ = nullptr;  // owned by its menu
  ControlEventFilter* reporter_ = nullptr;
  std::map<QWidget*, std::function<void(EventType)>> reportHandlers_;
  LoopState loop_;
  QTimer resizeTimer_;    // timer 100
  QTimer playbackTimer_;  // timer 10
  QTimer followTimer_;    // following rests until it runs out
  int executingRow_ = -1;
  bool followingNow_ = false;
};

}  // namespace zelvo::app
