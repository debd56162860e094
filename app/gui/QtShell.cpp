/*
 * Lets the machine operations read and change the Qt window from the window's thread or another
 * one. Setters pass their widget work through OnWindowThread, which runs it at once or queues it.
 * Field texts, feed options and drive use also have a mirror under mirrorMutex_: setters write it
 * first, widget signals keep it current, and the matching getters read it without touching a
 * widget. Message boxes go to the application's thread and wait for the answer, while PumpEvents
 * keeps the window alive during long work.
 */
#include "app/gui/QtShell.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QThread>

#include "app/gui/InfoWindows.h"
#include "app/gui/MainWindow.h"
#include "app/gui/ProgramListModel.h"
#include "gcode/CellText.h"
#include "link/ControllerLink.h"

namespace zelvo::app {

namespace {

// The length is passed on because a string_view need not end in a zero byte.
QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// MirrorPanel casts 0 to 5 to this enum, so its values must stay numbered without gaps. A value
// outside the cases falls through to the jog speed field.
QLineEdit* FieldOf(Controls& c, ops::TextField field) {
  switch (field) {
    case ops::TextField::MachineFeed:
      return c.view.machineFeed;
    case ops::TextField::TraverseFeed:
      return c.view.g0Feed;
    case ops::TextField::WorkFeed:
      return c.view.g1Feed;
    case ops::TextField::ProcessingSpeed:
      return c.control.processingSpeed;
    case ops::TextField::JogSpeed:
      return c.control.jogSpeed;
    case ops::TextField::SpindleSpeed:
      return c.control.spindleSpeed;
  }
  return c.control.jogSpeed;
}

QScrollBar* BarOf(Controls& c, ops::SpeedBar bar) {
  switch (bar) {
    case ops::SpeedBar::ProcessingSpeed:
      return c.control.processingBar;
    case ops::SpeedBar::JogSpeed:
      return c.control.jogBar;
    case ops::SpeedBar::Spindle:
      return c.control.spindleBar;
  }
  return c.control.jogBar;
}

QPushButton* ButtonOf(Controls& c, ops::Button button) {
  switch (button) {
    case ops::Button::Stop:
      return c.run.stop;
    case ops::Button::Start:
      return c.run.start;
    case ops::Button::Pause:
      return c.run.pause;
    case ops::Button::Spindle:
      return c.run.spindle;
    case ops::Button::Coolant:
      return c.run.coolant;
    case ops::Button::Mist:
      return c.run.mist;
  }
  return c.run.stop;
}

// The callers use the result directly, so a new option needs its own case here; anything else
// gives null.
QRadioButton* OptionOf(Controls& c, ops::FeedRow row, ops::FeedOption option) {
  const bool g0 = row == ops::FeedRow::Traverse;
  switch (option) {
    case ops::FeedOption::ProgramFeed:
      return g0 ? c.view.g0ProgramFeed : c.view.g1ProgramFeed;
    case ops::FeedOption::Replace:
      return g0 ? c.view.g0Replace : c.view.g1Replace;
    case ops::FeedOption::Limit:
      return g0 ? c.view.g0Limit : c.view.g1Limit;
  }
  return nullptr;
}

// The bar's range top and page length as a scroll bar of the machine's panel counts them:
// the highest reachable position is top - page + 1.
void SetBarShape(QScrollBar* bar, int32_t top, int32_t page) {
  const QSignalBlocker quiet(bar);  // a new range is no drag: the field keeps its text
  bar->setPageStep(page);
  // With minimum 0, top 100 and page 10 the maximum is 91. A page of 200 would give -99, so the
  // maximum stays at the minimum and the bar cannot move.
  bar->setMaximum(qMax(bar->minimum(), top - page + 1));
}

// Names the dynamic property that keeps a bar's unshaped top on the bar itself, since maximum()
// holds the shaped value.
constexpr const char* kRangeTop = "zelvoRangeTop";

}  // namespace

QMessageBox::StandardButton QtMessageBoxes::Open(std::string_view title, std::string_view text,
                                                 std::string_view question, base::MessageIcon icon,
                                                 QMessageBox::StandardButtons buttons) {
  // The base search asks for the speed panel from the monitor's thread, and a bad value there
  // shows a box: it is shown by the window's thread while the monitor waits for the answer.
  if (QCoreApplication::instance() &&
      QThread::currentThread() != QCoreApplication::instance()->thread()) {
    QMessageBox::StandardButton pressed = QMessageBox::NoButton;
    // The call blocks until the box is closed, so the lambda may capture the texts and the answer
    // by reference. A blocking call to one's own thread would deadlock, which the thread test
    // above prevents. The window's thread must not be waiting for the caller at this moment.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { pressed = Open(title, text, question, icon, buttons); },
        Qt::BlockingQueuedConnection);
    return pressed;
  }
  QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
  switch (icon) {
    case base::MessageIcon::Error:
      qtIcon = QMessageBox::Critical;
      break;
    case base::MessageIcon::Warning:
      qtIcon = QMessageBox::Warning;
      break;
    case base::MessageIcon::Information:
      qtIcon = QMessageBox::Information;
      break;
    case base::MessageIcon::None:
      break;
  }
  QMessageBox box(qtIcon, Text(title), Text(text), buttons, window_);
  if (!question.empty()) box.setInformativeText(Text(question));
  // exec() runs its own event loop, so other window events are handled while the box is open.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void QtMessageBoxes::Show(std::string_view title, std::string_view text, base::MessageIcon icon) {
  Open(title, text, {}, icon, QMessageBox::Ok);
}

bool QtMessageBoxes::Ask(std::string_view title, std::string_view text, std::string_view question,
                         base::MessageIcon icon) {
  // Only Yes counts as consent; every other way of closing the box gives false.
  return Open(title, text, question, icon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Boxes passed in are borrowed and must outlive the shell; with null the shell makes and owns its
// own. The window's controls must exist already, because MirrorPanel reads and connects them here.
QtShell::QtShell(MainWindow& window, base::MessageBoxes* boxes) : window_(window), boxes_(boxes) {
  if (!boxes_) {
    ownBoxes_ = std::make_unique<QtMessageBoxes>(&window);
    boxes_ = ownBoxes_.get();
  }
  MirrorPanel();
}

// Copies the starting values, then connects each widget so that later edits, by the user or by a
// setter, reach the mirror. The handlers hold a pointer to this shell, so it must live as long as
// the widgets can send signals.
void QtShell::MirrorPanel() {
  Controls& c = window_.controls();
  for (int32_t f = 0; f < 6; ++f) {
    QLineEdit* edit = FieldOf(c, static_cast<ops::TextField>(f));
    fieldTexts_[f] = edit->text().toStdString();
    QObject::connect(edit, &QLineEdit::textChanged, &window_, [this, f](const QString& text) {
      std::lock_guard lock(mirrorMutex_);
      fieldTexts_[f] = text.toStdString();
    });
  }
  for (int32_t r = 0; r < 2; ++r) {
    const auto row = static_cast<ops::FeedRow>(r);
    for (int32_t o = 0; o < 3; ++o) {
      const auto option = static_cast<ops::FeedOption>(o);
      QObject::connect(OptionOf(c, row, option), &QRadioButton::toggled, &window_,
                       [this, r, option](bool on) {
                         std::lock_guard lock(mirrorMutex_);
                         // A change of option sends two signals, off for the old button and on for
                         // the new. Only the second is taken, so their order does not matter.
                         if (on) feedOptions_[r] = option;
                       });
    }
    QSpinBox* spin = r == 0 ? c.view.g0DriveUse : c.view.g1DriveUse;
    driveUse_[r] = spin->value();
    QObject::connect(spin, &QSpinBox::valueChanged, &window_, [this, r](int value) {
      std::lock_guard lock(mirrorMutex_);
      driveUse_[r] = value;
    });
  }
  feedOptions_ = {ops::FeedOption::Limit, ops::FeedOption::Limit};  // none checked yet
}

// From another thread this returns before the change has run, so the lambdas must own what they
// use: callers capture by value and turn a string_view into a QString first.
void QtShell::OnWindowThread(std::function<void()> change) {
  if (QThread::currentThread() == window_.thread())
    change();
  else
    QMetaObject::invokeMethod(&window_, std::move(change), Qt::QueuedConnection);
}

// The mirror is written first, so FieldText gives the new text even while the widget change is
// still queued. The lock ends before the widget is set, because setText runs the textChanged
// handler, which takes the same mutex.
void QtShell::SetFieldText(ops::TextField field, std::string_view text) {
  {
    std::lock_guard lock(mirrorMutex_);
    fieldTexts_[static_cast<std::size_t>(field)] = std::string(text);
  }
  OnWindowThread([this, field, t = Text(text)] { FieldOf(window_.controls(), field)->setText(t); });
}

std::string QtShell::FieldText(ops::TextField field) const {
  std::lock_guard lock(mirrorMutex_);
  return fieldTexts_[static_cast<std::size_t>(field)];
}

void QtShell::SetBarPageLength(ops::SpeedBar bar, int32_t length) {
  OnWindowThread([this, bar, length] {
    QScrollBar* b = BarOf(window_.controls(), bar);
    // A bar whose top is never set keeps the one it was made with; its shaped maximum is
    // no top, or every refresh of the panel would shorten the bar by a page.
    if (!b->property(kRangeTop).isValid()) b->setProperty(kRangeTop, b->maximum());
    // The stored top makes repeated calls harmless: top 100 and page 10 give 91 each time, where
    // starting from the shaped maximum would give 82 on the second call.
    SetBarShape(b, b->property(kRangeTop).toInt(), length);
  });
}

// Uses the page the bar has now, so top and page may be set in either order with the same result.
void QtShell::SetBarRangeTop(ops::SpeedBar bar, int32_t top) {
  OnWindowThread([this, bar, top] {
    QScrollBar* b = BarOf(window_.controls(), bar);
    b->setProperty(kRangeTop, top);
    SetBarShape(b, top, b->pageStep());
  });
}

void QtShell::SetBarPosition(ops::SpeedBar bar, int32_t position) {
  OnWindowThread([this, bar, position] {
    QScrollBar* b = BarOf(window_.controls(), bar);
    const QSignalBlocker quiet(b);  // a set position is no drag: the field keeps its text
    // Qt limits the value to the bar's present range, so a new range has to be set before a
    // position that needs it.
    b->setValue(position);
  });
}

void QtShell::SetDriveUse(ops::FeedRow row, int32_t percent) {
  {
    std::lock_guard lock(mirrorMutex_);
    // 250 is kept as 200 and 0 as 1, so the mirror agrees with what the spin box will show before
    // the queued change has run.
    driveUse_[static_cast<std::size_t>(row)] = qBound(1, percent, 200);  // the spin box's range
  }
  OnWindowThread([this, row, percent] {
    ViewPage& v = window_.controls().view;
    const bool g0 = row == ops::FeedRow::Traverse;
    (g0 ? v.g0DriveUse : v.g1DriveUse)->setValue(percent);
    (g0 ? v.g0DriveBar : v.g1DriveBar)->setValue(percent);
  });
}

int32_t QtShell::DriveUse(ops::FeedRow row) const {
  std::lock_guard lock(mirrorMutex_);
  return driveUse_[static_cast<std::size_t>(row)];
}

// Checking the new button makes the old one send its off signal, which the mirror's handler
// ignores.
void QtShell::SetFeedOption(ops::FeedRow row, ops::FeedOption option) {
  {
    std::lock_guard lock(mirrorMutex_);
    feedOptions_[static_cast<std::size_t>(row)] = option;
  }
  OnWindowThread(
      [this, row, option] { OptionOf(window_.controls(), row, option)->setChecked(true); });
}

ops::FeedOption QtShell::SelectedFeedOption(ops::FeedRow row) const {
  std::lock_guard lock(mirrorMutex_);
  return feedOptions_[static_cast<std::size_t>(row)];
}

void QtShell::SetProgramFeedCaption(ops::FeedRow row, std::string_view text) {
  OnWindowThread([this, row, t = Text(text)] {
    OptionOf(window_.controls(), row, ops::FeedOption::ProgramFeed)->setText(t);
  });
}

void QtShell::SetStatusText(int32_t field, std::string_view text) {
  OnWindowThread([this, field, t = Text(text)] {
    StatusFields& s = window_.controls().status;
    QLabel* labels[] = {s.connection, s.spare, s.text};
    // Fields are 0 connection, 1 spare and 2 text; any other number is ignored.
    if (field >= 0 && field < 3) labels[field]->setText(t);
  });
}

void QtShell::SetStatusProgress(int32_t value) {
  OnWindowThread(
      [this, value] { window_.controls().status.progress->setValue(qBound(0, value, 100)); });
}

void QtShell::SetCoordinateText(ops::CoordinateField field, std::string_view text) {
  OnWindowThread([this, field, t = Text(text)] {
    // The enum value is the array index, so its order must be that of the coordinate boxes.
    window_.controls().control.coordinate[static_cast<std::size_t>(field)]->setText(t);
  });
}

void QtShell::SetCoordinatesEnabled(bool enabled) {
  OnWindowThread([this, enabled] {
    for (QLineEdit* field : window_.controls().control.coordinate) field->setEnabled(enabled);
  });
}

void QtShell::SetProgramRowCount(int32_t rows) {
  OnWindowThread([this, rows] { window_.programModel().SetRowCount(rows); });
}

// The record is looked up when the change runs, against the program as it is then. A line without
// a record, or one beyond the rows the list has now, moves nothing.
void QtShell::SelectExecutingLine(int32_t line) {
  OnWindowThread([this, line] {
    QTableView* list = window_.controls().programList;
    const std::optional<std::size_t> record =
        gcode::RowOfExecutingLine(window_.host().programLines, line);
    if (!record || *record >= static_cast<std::size_t>(list->model()->rowCount())) return;
    window_.FollowExecutingRow(static_cast<int>(*record));
  });
}

// Reads the widget itself, with no mirror behind it, so it belongs on the window's thread; -1
// means no row is selected.
int32_t QtShell::SelectedProgramRow() const {
  const QModelIndexList rows = window_.controls().programList->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void QtShell::ResetDisplayCursor() {
  OnWindowThread([this] { window_.programModel().ResetDisplayCursor(); });
}

void QtShell::DrawPlot(int32_t mode) {
  OnWindowThread([this, mode] { window_.RedrawPlot(mode); });
}

// The positions are copied into the change, while the axis count is read from the link when the
// change runs.
void QtShell::UpdateToolMarker(const std::array<int32_t, 8>& axisPosition) {
  OnWindowThread([this, axisPosition] {
    ops::Host& host = window_.host();
    views::ControllerPosition controller;
    controller.axisCount = link::AxisCount(host.link);
    controller.position = axisPosition;
    // The monitor has already served redraw requests, noted the movement and counted the
    // idle polls; only the marker itself is left to draw.
    views::DrawToolMarker(window_.plot(), controller, host.shell);
  });
}

void QtShell::ShowPositionDebug(int32_t diagA, int32_t diagB, int32_t diagC, int32_t diagD) {
  OnWindowThread([this, diagA, diagB, diagC, diagD] {
    window_.infoWindows().ShowPositionDebug(diagA, diagB, diagC, diagD);
  });
}

void QtShell::FocusMainWindow() {
  OnWindowThread([this] { window_.setFocus(Qt::OtherFocusReason); });
}

// The block holds the input gate until this returns. Changes queued for the window are delivered
// first, then whatever else is waiting, without sleeping for more. The result covers only the
// dispatcher's part and is false when the thread has no dispatcher. Call it on the window's
// thread.
bool QtShell::PumpEvents() {
  InputGate::Block block(window_.inputGate());
  QCoreApplication::sendPostedEvents();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(window_.thread());
  return dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
}

bool QtShell::ProcessPendingEvent() {
  return PumpEvents();
}

// The waiting events are handled as in ProcessPendingEvent, not thrown away; only the result is
// dropped.
void QtShell::DiscardPendingEvents() {
  PumpEvents();
}

// Pumping after each report lets the window repaint while the caller keeps its thread busy. Other
// handlers can therefore run in the middle of that work. The callback holds this shell and must
// not outlive it.
base::ProgressCallback QtShell::Progress() {
  return [this](int32_t value, std::string_view text) {
    SetStatusText(2, text);
    SetStatusProgress(value);
    PumpEvents();
  };
}

bool QtShell::IsJogControlHeld(int32_t jogKey) const {
  return window_.inputGate().Held().IsHeld(jogKey);
}

void QtShell::PostJogReleased() {
  // exchange returns the former flag, so repeated releases post a single event until the flag is
  // cleared again. Qt takes ownership of the posted event.
  if (!jogReleasePending_.exchange(true))
    QCoreApplication::postEvent(&window_, new QEvent(kJogReleasedEvent));
}

void QtShell::ShowPressed(ops::Button button, bool pressed) {
  // The display follows the mirror as it stands when the change arrives, so a queued change
  // from the monitor cannot undo a later one made on the window's thread.
  OnWindowThread(
      [this, button] { ButtonOf(window_.controls(), button)->setChecked(IsPressed(button)); });
}

}  // namespace zelvo::app
