#include "app/gui/Dispatch.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Version.h"
#include "app/gui/InfoWindows.h"
#include "app/gui/MainWindow.h"
#include "app/gui/QtShell.h"
#include "app/gui/ScaleDialog.h"
#include "app/gui/SettingsForm.h"
#include "base/Clock.h"
#include "base/Cp1251.h"
#include "base/Numbers.h"
#include "config/SettingsFile.h"
#include "gcode/ByteQueue.h"
#include "gcode/Encoder.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Parser.h"
#include "gcode/StreamReader.h"
#include "link/ControllerLink.h"
#include "ops/FeedOverride.h"
#include "ops/JobControl.h"
#include "ops/ManualOps.h"
#include "ops/RunButtons.h"
#include "views/SpeedProfile.h"
#include "views/TabBar.h"

namespace zelvo::app {

namespace {

constexpr const char* kOpenTitle = "Загрузка файла";

std::string SettingsPath(const ops::Host& host) {
  return host.machineFolder + "/code.cfg";
}

// The stored-change sequence: records to user units, `change`, list, file, working units.
// The records are rewritten whole, letters, limits and work zeros included, while the
// monitor reads them (coordinates, a base search): it stands still meanwhile.
void Store(MainWindow& w, const std::function<void(config::Settings&)>& change) {
  ops::Host& host = w.host();
  const bool paused = ops::PauseMonitor(host, w.shell(), ops::PendingEvents::Process);
  config::StoreSettings(host.settings, SettingsPath(host), change, &host.link, &host.log);
  if (paused) ops::ResumeMonitor(host);
}

void Log(MainWindow& w, const std::string& text) {
  base::AddLogMessage(w.host().log, text);
}

// Where the board says the channels stand, steps.
std::array<int32_t, 8> MachinePositions(MainWindow& w) {
  return link::ReadStatus(w.host().link).axisPosition;
}

// True (after logging the refusal) when work is running that a new action must not disturb.
bool RefuseWhenBusy(MainWindow& w) {
  if (ops::IsSystemBusy(w.host()) <= 0) return false;
  Log(w, ops::kBusyMessage);
  return true;
}

// The folder the file dialog opens in: the last one a program came from, else the machine's.
QString DialogFolder(MainWindow& w) {
  const std::string& last = w.loop().lastOpenedFile;
  if (!last.empty()) {
    const std::filesystem::path folder = std::filesystem::path(last).parent_path();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return QString::fromStdString(folder.string());
  }
  return QString::fromStdString(std::filesystem::absolute(w.host().machineFolder).string());
}

std::string AskFile(MainWindow& w, const char* filter) {
  if (w.options().askFile) return w.options().askFile(kOpenTitle, filter);
  // The machine's filter "All Files|*.nc;*.cnc" in the dialog's own notation.
  QString qtFilter = QString::fromUtf8(filter);
  const int bar = qtFilter.indexOf('|');
  if (bar >= 0)
    qtFilter = qtFilter.left(bar) + " (" + qtFilter.mid(bar + 1).replace(';', ' ') + ")";
  // The toolkit's own dialog: it speaks the toolkit's Russian, which a desktop's may not.
  QFileDialog dialog(&w, QString::fromUtf8(kOpenTitle), DialogFolder(w), qtFilter);
  dialog.setObjectName(QStringLiteral("openProgram"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

// "?" -> "О программе": what runs, under which licence, on which machine folder.
void ShowAbout(MainWindow& w) {
  std::error_code ec;
  const std::string folder = std::filesystem::absolute(w.host().machineFolder, ec).string();
  w.shell().Boxes().Show("О программе",
                         "Zelvo — управление фрезерным станком с ЧПУ\n" + VersionText() +
                             "\nЛицензия: " + LicenceText() + "\nПапка станка: " + folder,
                         base::MessageIcon::Information);
}

// ---- bases, zeros, coordinates

void RestoreBase(MainWindow& w, int n) {
  Store(w, [n](config::Settings& s) {
    for (config::AxisChannel& c : s.channels) c.workZero = c.baseSlot[n];
  });
  w.RedrawPlot(-1);
  Log(w, "База " + std::to_string(n + 1) + " восстановлена");
}

void SaveBase(MainWindow& w, int n) {
  Store(w, [n](config::Settings& s) {
    for (config::AxisChannel& c : s.channels) c.baseSlot[n] = c.workZero;
  });
  Log(w, "База " + std::to_string(n + 1) + " сохранена");
}

void OnBase(MainWindow& w, int n, EventType type) {
  if (type == kLeftClick) RestoreBase(w, n);
  if (type == kRightClick) SaveBase(w, n);
}

// The channels the plot found for "X", "Y", "Z", "A" when it last drew.
std::array<int32_t, 4> PlotChannels(MainWindow& w) {
  const views::PlotTransform t = views::CopyPlotTransform(w.plot());
  return {t.axisX, t.axisY, t.axisZ, t.axisA};
}

void SetWorkZeroHere(MainWindow& w, std::initializer_list<int32_t> channels) {
  const std::array<int32_t, 8> here = MachinePositions(w);
  Store(w, [&](config::Settings& s) {
    for (int32_t ch : channels)
      if (ch >= 0 && ch < 8) s.channels[ch].workZero = static_cast<float>(here[ch]);
  });
}

void OnXYZero(MainWindow& w, EventType type) {
  if (type == kLeftClick) {
    const auto ch = PlotChannels(w);
    SetWorkZeroHere(w, {ch[0], ch[1]});
  } else if (type == kRightClick) {
    Store(w, [](config::Settings& s) {
      for (config::AxisChannel& c : s.channels) c.workZero = c.startupWorkZero;
    });
  } else {
    return;
  }
  w.host().shell.PlotRedrawRequested.store(1);
}

void OnZZero(MainWindow& w) {
  SetWorkZeroHere(w, {PlotChannels(w)[2]});
  w.RedrawPlot(-1);
}

bool OutsideTravel(const config::AxisChannel& c, int32_t steps) {
  return steps < static_cast<int32_t>(c.lowerLimit) || steps > static_cast<int32_t>(c.upperLimit);
}

// A machine coordinate given by hand: the operator has set where the machine stands, which a
// job journal that distrusts the position may then rely on.
void NoteManualZero(ops::Host& host) {
  if (!host.journal.Active()) ops::NotePositionRestored(host.machineFolder);
}

void BumpShownPosition(config::AxisChannel& c) {
  config::StoreShownPosition(c, config::LoadShownPosition(c) + 1);
}

// Enter in a coordinate field: the typed value becomes the channel's coordinate.
void EnterCoordinate(MainWindow& w, int field, int channel) {
  ops::Host& host = w.host();
  config::AxisChannel& c = host.settings.channels[channel];
  const float typed =
      base::ParseLeadingFloat(w.controls().control.coordinate[field]->text().toStdString());
  const auto v = static_cast<int32_t>(std::round(typed * c.stepsPerUnit));
  const bool checked = host.shell.softLimitsOn.load() != 0;
  if (host.shell.coordinateMode.load() == 1) {
    const int32_t zero = MachinePositions(w)[channel] - v;  // the work zero that makes it read v
    if (!(checked && OutsideTravel(c, zero))) {
      Store(w,
            [&](config::Settings& s) { s.channels[channel].workZero = static_cast<float>(zero); });
      host.shell.PlotRedrawRequested.store(1);
    }
    BumpShownPosition(c);  // the monitor rewrites the field, old value or new
  } else if (checked && OutsideTravel(c, v)) {
    BumpShownPosition(c);
  } else {
    link::SendSetPosition(host.link, channel, v);
    NoteManualZero(host);
  }
  w.shell().FocusMainWindow();
  host.shell.coordinatesLive.store(1);
}

// ---- speed panel, favourites

void OnJogSpeedEnter(MainWindow& w) {
  ops::Host& host = w.host();
  const float v = base::ParseLeadingFloat(w.shell().FieldText(ops::TextField::JogSpeed));
  if (host.shell.jogSlowMode.load() == 0)
    host.settings.machine.jogSpeedFast = v;
  else
    host.settings.machine.jogSpeedSlow = v;
  w.shell().SetBarPosition(ops::SpeedBar::JogSpeed, static_cast<int32_t>(std::nearbyint(v)));
  w.shell().FocusMainWindow();
}

// The processing speed is the feed override. While a job runs, the field's value goes to the
// job at once (the rest of the program is planned again); before one, "ОК" takes it.
void ApplyProcessingSpeed(MainWindow& w) {
  ops::Host& host = w.host();
  const float percent =
      base::ParseLeadingFloat(w.shell().FieldText(ops::TextField::ProcessingSpeed));
  if (!(percent >= 1) || host.shell.jobActive.load() == 0) return;
  ops::ChangeFeedOverride(host, percent);
  const float now = host.settings.machine.processingSpeed;
  w.shell().SetFieldText(ops::TextField::ProcessingSpeed, base::FormatFixed(now, 0));
}

void OnProcessingSpeedEnter(MainWindow& w) {
  const float v = base::ParseLeadingFloat(w.shell().FieldText(ops::TextField::ProcessingSpeed));
  if (v >= 1)
    w.shell().SetBarPosition(ops::SpeedBar::ProcessingSpeed,
                             static_cast<int32_t>(std::nearbyint(v)));
  ApplyProcessingSpeed(w);
  w.shell().FocusMainWindow();
}

// A dragged processing bar would re-plan the job at every position it passes: while a job
// runs, its value is applied at most twice a second, the last position always.
void ConnectProcessingBar(MainWindow& w, QScrollBar* bar) {
  auto* pending = new QTimer(&w);
  pending->setSingleShot(true);
  auto appliedMs = std::make_shared<int64_t>(-1000);
  QObject::connect(bar, &QScrollBar::valueChanged, &w, [&w, pending, appliedMs](int) {
    if (w.host().shell.jobActive.load() == 0 || pending->isActive()) return;
    pending->start(
        static_cast<int>(std::clamp<int64_t>(*appliedMs + 500 - base::TickMs(), 0, 500)));
  });
  QObject::connect(pending, &QTimer::timeout, &w, [&w, appliedMs] {
    *appliedMs = base::TickMs();
    ApplyProcessingSpeed(w);
  });
}

void OnReset(MainWindow& w, EventType type) {
  if (type != kLeftClick) return;
  const bool paused = ops::PauseMonitor(w.host(), w.shell(), ops::PendingEvents::Process);
  config::ReloadSettings(w.host().settings, &w.host().link);
  if (paused) ops::ResumeMonitor(w.host());
  ops::ShowSpeedSettings(w.host(), w.shell());
}

// The right click on "Х": the panel's values go into the list, so that the form shows them
// and its "Сохранить" writes them; whatever the form did, the file is read again after it.
void SettingsFromPanel(MainWindow& w) {
  ops::Host& host = w.host();
  if (!ops::ApplySpeedPanel(host, w.shell())) return;
  config::TransferParameters(host.settings, config::TransferDirection::ToRecords);
  ops::ApplySpeedPanel(host, w.shell());
  config::TransferParameters(host.settings, config::TransferDirection::ToList);
  ShowSettingsDialog(host.settings, host.machineFolder, &host.link, &host.log, w.shell().Boxes(),
                     &w);
  config::LoadSettingsFile(host.settings.list, SettingsPath(host), w.shell().Boxes());
  config::ReloadSettings(host.settings, &host.link);
  ops::ShowSpeedSettings(host, w.shell());
}

// The file of favourite n. The settings file keeps it in Windows-1251, the file system wants
// UTF-8; a relative path is taken from the machine folder, as every file of the machine is.
std::string FavouritePath(const ops::Host& host, int n) {
  const std::string path = base::Cp1251ToUtf8(host.settings.workspace.favouriteProgram[n]);
  if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
  return (std::filesystem::path(host.machineFolder) / path).string();
}

void OnFavourite(MainWindow& w, int n, EventType type) {
  ops::Host& host = w.host();
  if (type == kLeftClick) {
    ops::LoadProgram(host, w.shell(), FavouritePath(host, n));
    return;
  }
  if (type != kRightClick) return;
  w.loop().lastOpenedFile = AskFile(w, "All Files|*.nc;*.cnc");
  const std::string path = w.loop().lastOpenedFile;
  if (!ops::LoadProgram(host, w.shell(), path)) return;
  // The settings file is Windows-1251 like every file of the machine.
  Store(w,
        [&](config::Settings& s) { s.workspace.favouriteProgram[n] = base::Utf8ToCp1251(path); });
  w.controls().view.favourite[n]->setToolTip(QString::fromStdString(path));
}

void OnColourBox(MainWindow& w, QCheckBox* clicked) {
  ViewPage& v = w.controls().view;
  for (QCheckBox* box : {v.whitePath, v.greyPath, v.colourPath}) box->setChecked(box == clicked);
}

// ---- playback

int32_t PlaybackPeriod(MainWindow& w) {
  return views::PlaybackTimerPeriod(w.controls().playback.speed->value());
}

void OnPlaybackStart(MainWindow& w) {
  PlaybackPage& p = w.controls().playback;
  if (w.loop().playbackRunning == 0) {
    views::PlaybackStep(w.plot(), true, w.host().settings, w.host().programLines);
    w.controls().plotImage->update();
    p.start->setText(QString::fromUtf8("Стоп"));
    w.loop().playbackRunning = 1;
    w.playbackTimer().start(PlaybackPeriod(w));
  } else {
    p.start->setText(QString::fromUtf8("Старт"));
    w.loop().playbackRunning = 0;
    w.playbackTimer().stop();
  }
}

void OnPlaybackStop(MainWindow& w) {
  w.loop().playbackRunning = 0;
  w.playbackTimer().stop();
  w.controls().playback.start->setText(QString::fromUtf8("Старт"));
}

// ---- toggles and run buttons

void OnSoftLimits(MainWindow& w) {
  const int32_t on = w.host().shell.softLimitsOn.load() ? 0 : 1;
  w.host().shell.softLimitsOn.store(on);
  w.controls().control.softLimits->setText(QString::fromUtf8(on ? "[<->]" : "<-->"));
}

void OnCoordinateMode(MainWindow& w) {
  const int32_t mode = w.host().shell.coordinateMode.load() ? 0 : 1;
  w.host().shell.coordinateMode.store(mode);
  w.controls().control.coordinateMode->setText(QString::fromUtf8(mode ? "БАЗ" : "МАШ"));
  BumpShownPosition(w.host().settings.channels[0]);
}

// The selected row's line: a chord's row starts its arc line.
void OnStartFrom(MainWindow& w) {
  const int32_t row = w.shell().SelectedProgramRow();
  const gcode::LineList& lines = w.host().programLines;
  const bool onRecord = row >= 0 && static_cast<std::size_t>(row) < lines.size();
  const int32_t line = onRecord ? lines[static_cast<std::size_t>(row)].lineIndex : row;
  w.host().shell.startLine.store(line);
  Log(w, "Обработка со строки:" + std::to_string(line));
}

// A click has toggled the button on screen; the shell's mirror follows before the logic asks.
void OnRunButton(MainWindow& w, ops::Button button, QPushButton* widget) {
  QtShell& shell = w.shell();
  shell.NoteToggled(button, widget->isChecked());
  switch (button) {
    case ops::Button::Stop:
      ops::ClickStop(w.host(), shell);
      break;
    case ops::Button::Start:
      ops::ClickStart(w.host(), shell);
      break;
    case ops::Button::Pause:
      ops::ClickPause(w.host(), shell);
      break;
    default:
      ops::ClickMachineButton(w.host(), shell, button);
      break;
  }
}

// ---- jog buttons

void OnJogButton(MainWindow& w, const JogButton& jog, EventType type) {
  if (type == kLeftPressed) {
    w.host().shell.jogSlowMode.store(jog.fast ? 0 : 1);
    w.host().shell.jogKey.store(kLeftButtonKey);
    RunJog(w, jog.motion);
  } else if (type == kLeftReleased) {
    w.shell().FocusMainWindow();  // the jog itself ends through the monitor's release event
  }
}

// ---- connecting

template <typename Sender, typename Signal>
void OnSignal(MainWindow& w, Sender* sender, Signal signal, std::function<void()> handler) {
  QObject::connect(sender, signal, &w, [&w, handler = std::move(handler)] { w.Post(handler); });
}

void ConnectViewPage(MainWindow& w) {
  ViewPage& v = w.controls().view;
  const std::pair<QPushButton*, int32_t> plotButtons[] = {
      {v.oneStepPerPixel, 1}, {v.fitView, 2}, {v.fitWidth, 3}, {v.fitHeight, 4}};
  for (auto [button, mode] : plotButtons)
    OnSignal(w, button, &QPushButton::clicked, [&w, mode = mode] { w.RedrawPlot(mode); });
  for (QCheckBox* box : {v.whitePath, v.greyPath, v.colourPath})
    OnSignal(w, box, &QCheckBox::clicked, [&w, box] { OnColourBox(w, box); });
  for (int n = 0; n < 5; ++n)
    OnSignal(w, v.favourite[n], &QPushButton::clicked, [&w, n] { OnFavourite(w, n, kLeftClick); });
  OnSignal(w, v.reset, &QPushButton::clicked, [&w] { OnReset(w, kLeftClick); });
  OnSignal(w, v.recalculate, &QPushButton::clicked,
           [&w] { ops::RecomputeProgram(w.host(), w.shell()); });
  QObject::connect(v.g0DriveBar, &QSlider::valueChanged, v.g0DriveUse, &QSpinBox::setValue);
  QObject::connect(v.g1DriveBar, &QSlider::valueChanged, v.g1DriveUse, &QSpinBox::setValue);

  PlaybackPage& p = w.controls().playback;
  OnSignal(w, p.start, &QPushButton::clicked, [&w] { OnPlaybackStart(w); });
  OnSignal(w, p.stop, &QPushButton::clicked, [&w] { OnPlaybackStop(w); });
  OnSignal(w, p.speed, &QSlider::valueChanged, [&w] {
    if (w.loop().playbackRunning) w.playbackTimer().start(PlaybackPeriod(w));
  });
}

void ConnectControlPage(MainWindow& w) {
  ControlPage& c = w.controls().control;
  for (int n = 0; n < 5; ++n)
    OnSignal(w, c.base[n], &QPushButton::clicked, [&w, n] { OnBase(w, n, kLeftClick); });
  for (int i = 0; i < 4; ++i)
    OnSignal(w, c.zero[i], &QPushButton::clicked,
             [&w, i] { ZeroAxis(w, PlotChannels(w)[i], kLeftClick); });
  OnSignal(w, c.xyZero, &QPushButton::clicked, [&w] { OnXYZero(w, kLeftClick); });
  OnSignal(w, c.zZero, &QPushButton::clicked, [&w] { OnZZero(w); });
  OnSignal(w, c.goXYZero, &QPushButton::clicked, [&w] { ops::GoToXYZero(w.host(), w.shell()); });
  OnSignal(w, c.goWorkZero, &QPushButton::clicked,
           [&w] { ops::GoToWorkZero(w.host(), w.shell()); });
  OnSignal(w, c.softLimits, &QPushButton::clicked, [&w] { OnSoftLimits(w); });
  OnSignal(w, c.coordinateMode, &QPushButton::clicked, [&w] { OnCoordinateMode(w); });
  // A dragged bar shows its value in its field at once; the settings keep theirs.
  const std::pair<QScrollBar*, QLineEdit*> bars[] = {
      {c.processingBar, c.processingSpeed}, {c.jogBar, c.jogSpeed}, {c.spindleBar, c.spindleSpeed}};
  for (auto [bar, field] : bars)
    QObject::connect(bar, &QScrollBar::valueChanged, field,
                     [field = field](int value) { field->setText(QString::number(value)); });
  ConnectProcessingBar(w, c.processingBar);
}

void ConnectRunButtons(MainWindow& w) {
  RunButtons& r = w.controls().run;
  const std::pair<ops::Button, QPushButton*> buttons[] = {
      {ops::Button::Stop, r.stop},       {ops::Button::Start, r.start},
      {ops::Button::Pause, r.pause},     {ops::Button::Spindle, r.spindle},
      {ops::Button::Coolant, r.coolant}, {ops::Button::Mist, r.mist}};
  for (auto [button, widget] : buttons)
    OnSignal(w, widget, &QPushButton::clicked,
             [&w, button = button, widget = widget] { OnRunButton(w, button, widget); });
  OnSignal(w, r.startFrom, &QPushButton::clicked, [&w] { OnStartFrom(w); });
}

void ConnectListAndTabs(MainWindow& w) {
  Controls& c = w.controls();
  // The operator's selection shows its segment; the window's own following of the executing
  // row is no choice of the operator's and draws nothing.
  QObject::connect(c.programList->selectionModel(), &QItemSelectionModel::selectionChanged, &w,
                   [&w] {
                     if (w.SelectingExecutingRow()) return;
                     w.OperatorBrowsed();
                     w.Post([&w] {
                       ops::Host& host = w.host();
                       views::ShowSegmentProfile(w.charts(), w.speedCurveCanvas(), w.plot(),
                                                 w.shell().SelectedProgramRow(), host.settings,
                                                 host.programLines);
                       w.controls().view.speedCurve->update();
                       w.controls().plotImage->update();
                     });
                   });
  // Only a press that selects another tab switches the page; drags and other clicks do not.
  c.tabBar->onResult = [&w](int32_t result) {
    if (result != views::TabResultSelected) return;
    views::TabBarCanvas& bar = *w.controls().tabBar;
    w.loop().selectedTab = views::GetSelectedTab(bar);
    w.ShowPage(int(views::GetTabData(bar, w.loop().selectedTab)));
  };
}

// The events the 41 reporting controls add to their clicks.
void ConnectReports(MainWindow& w, ControlEventFilter& reporter, ReportHandlers& handlers) {
  ControlPage& c = w.controls().control;
  ViewPage& v = w.controls().view;
  handlers[c.jogSpeed] = [&w](EventType t) {
    if (t == kEnterKey) OnJogSpeedEnter(w);
  };
  handlers[c.processingSpeed] = [&w](EventType t) {
    if (t == kEnterKey) OnProcessingSpeedEnter(w);
  };
  handlers[c.xyZero] = [&w](EventType t) {
    if (t == kRightClick) OnXYZero(w, t);
  };
  handlers[v.reset] = [&w](EventType t) {
    if (t == kRightClick) SettingsFromPanel(w);
  };
  for (int n = 0; n < 5; ++n) {
    handlers[c.base[n]] = [&w, n](EventType t) {
      if (t == kRightClick) OnBase(w, n, t);
    };
    handlers[v.favourite[n]] = [&w, n](EventType t) {
      if (t == kRightClick) OnFavourite(w, n, t);
    };
  }
  const char* letters[] = {"X", "Y", "Z", "A"};
  for (int i = 0; i < 4; ++i) {
    handlers[c.zero[i]] = [&w, i](EventType t) {
      if (t == kRightClick) ZeroAxis(w, PlotChannels(w)[i], t);
    };
    handlers[c.coordinate[i]] = [&w, i, letter = std::string(letters[i])](EventType t) {
      const int channel = config::FindChannel(w.host().settings.letters, letter);
      if (channel >= 0) EditCoordinate(w, i, channel, t);
    };
  }
  for (const JogButton& jog : c.jog)
    handlers[jog.button] = [&w, jog](EventType t) { OnJogButton(w, jog, t); };
  for (auto& [control, handler] : handlers) reporter.Watch(control);
}

// Menu event 4: the first lines of the program through parser, planner and encoder, and the
// stream read back, so a maintainer sees what the board would get. Works on a copy: the
// loaded program and its plan stay as they are.
void StreamDiagnostic(MainWindow& w) {
  ops::Host& host = w.host();
  if (host.programLines.empty()) {
    Log(w, "Код не загружен");
    return;
  }
  constexpr std::size_t kLines = 30;
  gcode::LineList lines(host.programLines.begin(),
                        host.programLines.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                        kLines, host.programLines.size())));
  gcode::ControllerPosition position;
  position.axis = MachinePositions(w);
  position.connected = host.link.connected.load() != 0;
  gcode::FeedStats stats;
  gcode::ParseProgram(lines, host.settings, position, gcode::kParseKeepRange, -1, stats, {});
  if (!gcode::PlanFeeds(lines, host.settings, host.motors, -1, host.log, {})) return;
  gcode::ByteQueue queue;
  gcode::EncodeProgram(lines, queue, 0, host.settings, nullptr, {});
  std::vector<uint8_t> bytes(static_cast<std::size_t>(queue.Count()));
  queue.GetBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  uint8_t invert = 0;
  for (int k = 0; k < 8; ++k)
    if (host.settings.channels[k].invertDirection) invert |= static_cast<uint8_t>(1u << k);
  gcode::StreamSummary summary;
  const bool complete = gcode::WalkStream(bytes, summary, invert);
  uint64_t commands = 0;
  for (uint64_t n : summary.commandCount) commands += n;
  std::string text = "Проверка потока: строк " + std::to_string(lines.size()) + ", байт " +
                     std::to_string(summary.bytes) + ", команд " + std::to_string(commands);
  for (int k = 0; k < 8; ++k)
    if (!host.settings.channels[k].axisLetter.empty())
      text += ", " + base::Cp1251ToUtf8(host.settings.channels[k].axisLetter) + " " +
              std::to_string(summary.position[k]);
  Log(w, text);
  if (!complete) Log(w, "Поток оборван на байте " + std::to_string(summary.errorOffset));
}

}  // namespace

void ConnectControls(MainWindow& w, ControlEventFilter& reporter, ReportHandlers& handlers) {
  ConnectViewPage(w);
  ConnectControlPage(w);
  ConnectRunButtons(w);
  ConnectListAndTabs(w);
  ConnectReports(w, reporter, handlers);
}

void ZeroAxis(MainWindow& w, int channel, EventType type) {
  if (channel < 0 || channel >= 8) return;
  ops::Host& host = w.host();
  if (type == kLeftClick) {
    if (host.shell.coordinateMode.load() == 1) {
      SetWorkZeroHere(w, {channel});
      w.RedrawPlot(-1);
    } else {
      link::SendSetPosition(host.link, channel, 0);
      NoteManualZero(host);
    }
  } else if (type == kRightClick) {
    // The machine position becomes the work zero: the work coordinate reads 0, the base stays.
    const float zero = config::LoadWorkZero(host.settings.channels[channel]);
    link::SendSetPosition(host.link, channel, static_cast<int32_t>(std::nearbyint(zero)));
  }
}

void EditCoordinate(MainWindow& w, int field, int channel, EventType type) {
  switch (type) {
    case kFocusGained:
      w.host().shell.coordinatesLive.store(0);
      break;
    case kFocusLost:
      w.host().shell.coordinatesLive.store(1);
      break;
    case kEnterKey:
      EnterCoordinate(w, field, channel);
      break;
    default:
      break;
  }
}

void OnMenu(MainWindow& w, int item) {
  ops::Host& host = w.host();
  switch (item) {
    case 1:
      if (RefuseWhenBusy(w)) return;
      w.loop().lastOpenedFile = AskFile(w, "All Files|*.nc;*.cnc;*.gcode");
      ops::LoadProgram(host, w.shell(), w.loop().lastOpenedFile);
      return;
    case 8:
      if (RefuseWhenBusy(w)) return;
      link::QueueBareFrame(host.link, link::FrameType::InfoRequest, false);
      base::SleepMs(200);
      w.infoWindows().ShowControllerInfo();
      return;
    case 7:
      if (host.shell.updateStep.load() != 0 || RefuseWhenBusy(w)) return;
      host.shell.updateStep.store(1);
      return;
    case 10:
      if (host.shell.searchStep.load() != 0 || RefuseWhenBusy(w)) return;
      host.shell.searchStep.store(1);
      return;
    case 4:
      StreamDiagnostic(w);
      return;
    case 9:
      w.infoWindows().OpenPositionDebug();
      return;
    case 5:
      if (RefuseWhenBusy(w)) return;
      ShowSettingsDialog(host.settings, host.machineFolder, &host.link, &host.log,
                         w.shell().Boxes(), &w);
      return;
    case 6:
      ShowScaleDialog(host.settings, host.machineFolder, &host.link, &host.log, w.shell().Boxes(),
                      &w);
      return;
    case 11:
      ShowAbout(w);
      return;
    case 12:
      w.ShowPage(1);  // the playback of the path: no tab leads there
      return;
    default:
      w.shell().Boxes().Show("Info", "MenuItem: " + std::to_string(item),
                             base::MessageIcon::Information);
  }
}

void RunJog(MainWindow& w, JogMotion motion) {
  ops::Host& host = w.host();
  QtShell& shell = w.shell();
  switch (motion) {
    case JogMotion::XMinus:
      ops::Jog(host, shell, ops::JogMotion::XMinus);
      break;
    case JogMotion::XPlus:
      ops::Jog(host, shell, ops::JogMotion::XPlus);
      break;
    case JogMotion::YPlus:
      ops::Jog(host, shell, ops::JogMotion::YPlus);
      break;
    case JogMotion::YMinus:
      ops::Jog(host, shell, ops::JogMotion::YMinus);
      break;
    case JogMotion::ZPlus:
      ops::Jog(host, shell, ops::JogMotion::ZPlus);
      break;
    case JogMotion::ZMinus:
      ops::Jog(host, shell, ops::JogMotion::ZMinus);
      break;
    case JogMotion::APlus:
      ops::Jog(host, shell, ops::JogMotion::APlus);
      break;
    case JogMotion::AMinus:
      ops::Jog(host, shell, ops::JogMotion::AMinus);
      break;
    case JogMotion::XMinusYPlus:
      ops::Jog(host, shell, ops::DiagonalJog::XMinusYPlus);
      break;
    case JogMotion::XPlusYPlus:
      ops::Jog(host, shell, ops::DiagonalJog::XPlusYPlus);
      break;
    case JogMotion::XMinusYMinus:
      ops::Jog(host, shell, ops::DiagonalJog::XMinusYMinus);
      break;
    case JogMotion::XPlusYMinus:
      ops::Jog(host, shell, ops::DiagonalJog::XPlusYMinus);
      break;
  }
}

void OnKeypad(MainWindow& w, int32_t virtualKey) {
  const KeypadBinding binding = FindKeypadBinding(virtualKey);
  base::ShellState& shell = w.host().shell;
  switch (binding.action) {
    case KeypadAction::FlipJogMode:
      shell.jogSlowMode.store(shell.jogSlowMode.load() ? 0 : 1);
      break;
    case KeypadAction::Stop:
      ops::SendStop(w.host(), w.shell());
      break;
    case KeypadAction::Jog:
      shell.jogKey.store(virtualKey);
      RunJog(w, binding.motion);
      break;
    case KeypadAction::None:
      break;
  }
}

void OnJogReleasedEvent(MainWindow& w) {
  ops::OnJogReleased(w.host(), w.shell());
}

void PlaybackTick(MainWindow& w) {
  views::PlaybackStep(w.plot(), false, w.host().settings, w.host().programLines);
  w.controls().plotImage->update();
}

void RefreshTabBar(MainWindow& w) {
  views::RefreshTabBar(*w.controls().tabBar);
}

}  // namespace zelvo::app
