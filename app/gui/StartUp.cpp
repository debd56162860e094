#include "app/gui/StartUp.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/cli/MachineFolder.h"
#include "app/cli/MachineSession.h"
#include "app/gui/MainWindow.h"
#include "app/gui/QtShell.h"
#include "app/gui/ResumeOffer.h"
#include "app/gui/WindowLayout.h"
#include "base/Cp1251.h"
#include "base/MessageBoxes.h"
#include "config/HostSettings.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsCheck.h"
#include "config/SettingsFile.h"
#include "link/ControllerLink.h"
#include "link/Monitor.h"
#include "ops/BaseSearch.h"
#include "ops/FirmwareUpdate.h"
#include "ops/Host.h"
#include "ops/JobControl.h"
#include "ops/Monitor.h"
#include "ops/RunButtons.h"
#include "sim/InProcess.h"
#include "views/TabBar.h"

namespace zelvo::app {

namespace {

// The device chosen in the menu "Порт" for this machine folder; "" for COM n of code.cfg.
std::string ChosenPort(const std::filesystem::path& folder) {
  config::HostSettings settings;
  config::LoadHostSettings(settings, config::HostSettingsPath(folder.string()));
  return settings.port;
}

}  // namespace

WindowSession::WindowSession() : host_(std::make_unique<ops::Host>()) {}

WindowSession::~WindowSession() {
  Shutdown();
}

void WindowSession::ReadSettings(const StartOptions& options, base::MessageBoxes& boxes) {
  ops::Host& host = *host_;
  host.machineFolder = options.folder.string();
  const bool loaded =
      config::LoadSettingsFile(host.settings.list, (options.folder / "code.cfg").string(), boxes);
  config::ReloadSettings(host.settings, &host.link);
  // Without a file its own box has spoken, and there is nothing in it to keep.
  keepSettingsFile_ = loaded && !host.settings.refusals.empty();
  if (keepSettingsFile_)
    boxes.Show("Zelvo", config::RefusalMessage(host.settings.refusals), base::MessageIcon::Warning);
}

// The toolkit's own dialogs (the file dialog, the message boxes' buttons) in Russian, from the
// toolkit's translations where they are installed; without them they stay in English.
void LoadToolkitTranslations() {
  static QTranslator* translator = nullptr;
  if (translator || !QCoreApplication::instance()) return;
  translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

void WindowSession::OpenWindow(const StartOptions& options) {
  LoadToolkitTranslations();
  WindowOptions w;
  w.systemRoots = options.systemRoots;
  w.portGiven = options.simulate || !options.port.empty();
  w.machineFolder = options.folder;
  w.boxes = options.boxes;
  w.askFile = options.askFile;
  window_ = std::make_unique<MainWindow>(*host_, std::move(w));
  // The client area is 1100 x 800 below the menu bar.
  window_->resize(kClientWidth, kClientHeight + window_->menuBar()->sizeHint().height());
  if (const QScreen* screen = window_->screen()) {
    const QRect area = screen->availableGeometry();
    window_->move(area.center() - window_->rect().center());
  }
  LayOutWindow(window_->controls(), kClientWidth, kClientHeight, true);
  if (options.show) window_->show();
}

// Steps after the window is built: the first page, the plot's options, the first drawing,
// the first log line and the placeholder coordinates.
void WindowSession::ShowFirstState() {
  Controls& c = window_->controls();
  views::SetTabState(*c.tabBar, 0, 2, 2);
  views::RefreshTabBar(*c.tabBar);
  window_->ShowPage(0);
  c.view.field->setChecked(true);
  c.view.whitePath->setChecked(true);
  c.view.greyPath->setChecked(false);
  c.view.colourPath->setChecked(false);
  c.playback.speed->setRange(1, 100);
  for (int n = 0; n < 5; ++n)
    c.view.favourite[n]->setToolTip(
        QString::fromStdString(base::Cp1251ToUtf8(host_->settings.workspace.favouriteProgram[n])));
  window_->RedrawPlot(2);
  base::AddLogMessage(host_->log, "Начало работы");
  ops::ShowCoordinates(window_->shell(), -3000, 450, 40, 0);
}

void WindowSession::StartMonitor() {
  QtShell& shell = window_->shell();
  // Shown before the monitor starts, so that a fast first connection cannot be undone by it.
  shell.SetCoordinatesEnabled(false);
  shell.Press(ops::Button::Stop);
  monitor_ = std::make_unique<ops::ShellMonitor>(*host_, shell);
  search_ = std::make_unique<ops::BaseSearch>();
  update_ = std::make_unique<ops::FirmwareUpdate>();
  ops::AttachBaseSearch(monitor_->steps, *host_, shell, *search_);
  ops::AttachFirmwareUpdate(monitor_->steps, *host_, shell, *update_);
  link::StartMonitor(host_->link, *monitor_);
}

void WindowSession::SaveStartupWorkZeros() {
  ops::Host& host = *host_;
  base::ShellState& state = host.shell;
  state.softLimitsOn.store(1);
  state.coordinatesLive.store(1);
  state.coordinateMode.store(1);
  Controls& c = window_->controls();
  c.control.coordinateMode->setText(QString::fromUtf8("БАЗ"));
  c.control.coordinateMode->setChecked(true);
  c.control.softLimits->setText(QString::fromUtf8("[<->]"));
  c.control.softLimits->setChecked(true);
  if (keepSettingsFile_) {
    // The rewrite would put 0 where the file holds a text that is no number: the user could
    // no longer see what to mend.
    for (const std::string& refusal : host.settings.refusals)
      base::AddLogMessage(host.log, refusal);
    base::AddLogMessage(host.log, "Настройки не приняты, code.cfg оставлен как есть");
    return;
  }
  const auto keepWorkZeros = [](config::Settings& s) {
    for (config::AxisChannel& channel : s.channels) channel.startupWorkZero = channel.workZero;
  };
  config::StoreSettings(host.settings, host.machineFolder + "/code.cfg", keepWorkZeros, &host.link,
                        &host.log);
}

bool WindowSession::Start(const StartOptions& options, std::string* error) {
  base::StderrMessageBoxes stderrBoxes;
  std::unique_ptr<base::MessageBoxes> qtBoxes;
  if (!options.boxes) qtBoxes = std::make_unique<QtMessageBoxes>(nullptr);
  base::MessageBoxes& boxes = options.boxes ? *options.boxes : *qtBoxes;
  // The device is known before the settings hand their port number to the link.
  if (options.simulate) {
    board_ = sim::StartInProcessBoard(
        options.boardGiven ? options.board : SimulatedBoardFor(options.folder.string()), error);
    if (!board_) return false;
    host_->link.portOverride = board_->DevicePath();
  } else if (!options.port.empty()) {
    host_->link.portOverride = options.port;
  } else {
    host_->link.portOverride = ChosenPort(options.folder);
  }
  ReadSettings(options, boxes);
  if (!config::LoadMotorProfile(host_->motors, (options.folder / "Motor.set").string(), boxes))
    return false;
  OpenWindow(options);
  running_ = true;
  ShowFirstState();
  StartMonitor();
  ops::ShowSpeedSettings(*host_, window_->shell());
  SaveStartupWorkZeros();
  OfferResume(*window_);
  return true;
}

void WindowSession::Shutdown() {
  if (!running_) return;
  running_ = false;
  QtShell& shell = window_->shell();
  // A window told to quit leaves no machine running on what its board still holds.
  ops::StopBeforeExit(*host_, shell);
  if (update_ && host_->shell.updateStep.load() > 0 && update_->bootloaderAsked.load())
    std::fprintf(stderr, "zelvo: %s\n", ops::kMayNeedUpdate);
  link::ProgramExit(host_->link, [&shell] { shell.DiscardPendingEvents(); });
  if (board_) board_->Stop();
  window_.reset();
  monitor_.reset();
}

namespace {

int signalPipe[2] = {-1, -1};

void NoteSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
}

// Ctrl-C, SIGTERM or SIGHUP closes the window as its close box would, so the board is stopped,
// the link's threads stop and the port is released instead of the process dying in the
// middle of a frame with the machine running on.
std::unique_ptr<QSocketNotifier> QuitOnTerminationSignals(QApplication& app) {
  if (pipe(signalPipe) != 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&app] { app.quit(); });
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  return notifier;
}

}  // namespace

int RunWindow(int argc, char** argv, const CommandLine& command) {
  if (command.Has("simulate") && command.Has("port")) {
    std::fprintf(stderr, "zelvo: --port and --simulate exclude each other\n");
    return 2;
  }
  QApplication app(argc, argv);
  StartOptions options;
  options.simulate = command.Has("simulate");
  options.folder = ChooseMachineFolder(command.Get("dir"), options.simulate);
  options.systemRoots = platform::SystemRootsFromEnvironment();
  options.port = command.GetOr("port", "");
  if (options.port.empty())
    if (const char* env = std::getenv("ZELVO_PORT")) options.port = env;
  WindowSession session;
  std::string error;
  if (!session.Start(options, &error)) {
    if (error.empty()) return 0;  // the motor profile is missing: its box said so
    std::fprintf(stderr, "zelvo: %s\n", error.c_str());
    return 1;
  }
  const auto quitOnSignal = QuitOnTerminationSignals(app);
  app.exec();
  session.Shutdown();
  return 0;
}

}  // namespace zelvo::app
