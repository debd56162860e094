#include "app/gui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>

#include "app/gui/Dispatch.h"
#include "app/gui/InfoWindows.h"
#include "app/gui/PortMenu.h"
#include "app/gui/ProgramListModel.h"
#include "app/gui/QtShell.h"
#include "app/gui/WindowLayout.h"
#include "base/Clock.h"
#include "base/MessageLog.h"

namespace zelvo::app {

namespace {

// Shows the plot image, which both threads draw into under the plot's lock.
class PlotImageView : public QWidget {
 public:
  PlotImageView(views::Plot& plot, QWidget* parent) : QWidget(parent), plot_(plot) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    views::WithPlotImage(plot_, [&](const QImage& image, QPoint origin) {
      if (!image.isNull()) painter.drawImage(origin, image);
    });
  }

 private:
  views::Plot& plot_;
};

// Shows the speed chart's canvas.
class ChartView : public QWidget {
 public:
  ChartView(views::ChartList& charts, const int32_t& canvas, QWidget* parent)
      : QWidget(parent), charts_(charts), canvas_(canvas) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const views::Chart* chart = views::FindChart(charts_, canvas_);
    if (!chart || chart->image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, chart->image);
  }

 private:
  views::ChartList& charts_;
  const int32_t& canvas_;
};

constexpr int kColumnWidths[] = {50, 25, 120, 45, 45, 45, 45, 50, 50};

// A handler that kept the window from answering this long, ms, leaves no input behind it.
constexpr int64_t kBusyMs = 250;

}  // namespace

MainWindow::MainWindow(ops::Host& host, WindowOptions options)
    : host_(host), options_(std::move(options)) {
  setWindowTitle(QStringLiteral("Zelvo"));
  setFocusPolicy(Qt::StrongFocus);
  // The controls were sized for the small dialog font of the machine's desktop; the toolkit's
  // larger default would cut their captions ("Линейка" in 70 pixels).
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  client->installEventFilter(this);
  BuildControls(client, c_, options_.machineFolder);
  BuildMenu();

  // The plot and the speed chart are drawn into images; these widgets only show them.
  auto* plotView = new PlotImageView(plot_, c_.plotImage->parentWidget());
  plotView->setGeometry(c_.plotImage->geometry());
  delete c_.plotImage;
  c_.plotImage = plotView;
  const QRect curve = c_.view.speedCurve->geometry();
  speedCurveCanvas_ =
      views::CreateChart(charts_, -1, curve.x(), curve.y(), curve.width(), curve.height(), 0);
  auto* chartView = new ChartView(charts_, speedCurveCanvas_, c_.view.speedCurve->parentWidget());
  chartView->setGeometry(curve);
  chartView->setToolTip(c_.view.speedCurve->toolTip());
  chartView->setObjectName(c_.view.speedCurve->objectName());
  delete c_.view.speedCurve;
  c_.view.speedCurve = chartView;
  plot_.shown = [this](int32_t, int32_t) {
    QMetaObject::invokeMethod(
        this, [this] { FitPlotArea(); }, Qt::QueuedConnection);
  };
  for (QScrollBar* bar : {c_.plotArea->horizontalScrollBar(), c_.plotArea->verticalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [this] { ShowVisiblePlot(); });
  c_.plotArea->viewport()->installEventFilter(this);

  model_ = new ProgramListModel(host_.programLines, host_.settings, this);
  c_.programList->setModel(model_);
  for (int column = 0; column < model_->columnCount(); ++column)
    c_.programList->setColumnWidth(column, kColumnWidths[column]);

  gate_ = new InputGate(this, [this](int32_t key) { OnKeypad(*this, key); });
  qApp->installEventFilter(gate_);
  shell_ = std::make_unique<QtShell>(*this, options_.boxes);
  infoWindows_ = std::make_unique<InfoWindows>(*this);
  reporter_ =
      new ControlEventFilter([this](QWidget* w, EventType t) { OnControlReport(w, t); }, this);

  followTimer_.setSingleShot(true);
  followTimer_.setInterval(10000);
  connect(&followTimer_, &QTimer::timeout, this, [this] {
    c_.status.follow->setChecked(true);
    FollowExecutingRow(executingRow_);
  });
  connect(c_.status.follow, &QPushButton::clicked, this, [this](bool on) {
    followTimer_.stop();  // pressed: follows now; let go: rests until pressed again
    if (on) FollowExecutingRow(executingRow_);
  });
  connect(c_.programList->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { OperatorBrowsed(); });
  resizeTimer_.setInterval(250);
  connect(&resizeTimer_, &QTimer::timeout, this, [this] { OnResizeTick(); });
  connect(&playbackTimer_, &QTimer::timeout, this, [this] { PlaybackTick(*this); });
  ConnectControls(*this, *reporter_, reportHandlers_);
  ShowLogLines();
}

MainWindow::~MainWindow() {
  // The controls lose their focus while they are taken down; nothing may report it to a
  // window that is half gone.
  delete reporter_;
  reporter_ = nullptr;
  host_.log.SetObserver(nullptr);
  qApp->removeEventFilter(gate_);
}

void MainWindow::ShowLogLines() {
  for (const std::string& line : host_.log.Lines()) c_.log->addItem(QString::fromStdString(line));
  // Lines come from the window's and the monitor's threads; the list takes them in order on its
  // own.
  host_.log.SetObserver([this](const std::string& line) {
    QMetaObject::invokeMethod(
        this,
        [this, text = QString::fromStdString(line)] {
          c_.log->addItem(text);
          c_.log->setCurrentRow(c_.log->count() - 1);
        },
        Qt::QueuedConnection);
  });
}

void MainWindow::BuildMenu() {
  QMenu* file = menuBar()->addMenu(QString::fromUtf8("Файл"));
  file->addAction(QString::fromUtf8("Открыть"), this,
                  [this] { Post([this] { OnMenu(*this, 1); }); });
  file->addSeparator();
  file->addAction(QString::fromUtf8("Настройки"), this,
                  [this] { Post([this] { OnMenu(*this, 5); }); });
  QMenu* misc = menuBar()->addMenu(QString::fromUtf8("Разное"));
  misc->addAction(QString::fromUtf8("О контроллере"), this,
                  [this] { Post([this] { OnMenu(*this, 8); }); });
  misc->addAction(QString::fromUtf8("Обновить прошивку"), this,
                  [this] { Post([this] { OnMenu(*this, 7); }); });
  misc->addAction(QString::fromUtf8("Поиск базы поля"), this,
                  [this] { Post([this] { OnMenu(*this, 10); }); });
  misc->addAction(QString::fromUtf8("Масштаб экрана"), this,
                  [this] { Post([this] { OnMenu(*this, 6); }); });
  misc->addAction(QString::fromUtf8("Просмотр пути"), this,
                  [this] { Post([this] { OnMenu(*this, 12); }); });
  misc->addSeparator();
  misc->addAction(QString::fromUtf8("Проверка потока команд"), this,
                  [this] { Post([this] { OnMenu(*this, 4); }); });
  misc->addAction(QString::fromUtf8("POS отладка"), this,
                  [this] { Post([this] { OnMenu(*this, 9); }); });
  QMenu* port = menuBar()->addMenu(QString::fromUtf8("Порт"));
  portMenu_ = new PortMenu(*this, *port, options_.systemRoots, options_.portGiven);
  QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
  help->addAction(QString::fromUtf8("О программе"), this,
                  [this] { Post([this] { OnMenu(*this, 11); }); });
}

views::PlotOptions MainWindow::PlotOptions() const {
  views::PlotOptions options;
  options.field = c_.view.field->isChecked();
  options.colour = c_.view.colourPath->isChecked() ? views::PathColour::Depth
                   : c_.view.greyPath->isChecked() ? views::PathColour::Grey
                                                   : views::PathColour::White;
  options.areaWidth = c_.plotArea->viewport()->width();
  options.areaHeight = c_.plotArea->viewport()->height();
  return options;
}

QRect MainWindow::VisiblePlot() const {
  // The image sits 5 pixels from the scroll area's inner corner.
  const QWidget* viewport = c_.plotArea->viewport();
  return QRect(c_.plotArea->horizontalScrollBar()->value() - kPlotInset,
               c_.plotArea->verticalScrollBar()->value() - kPlotInset, viewport->width(),
               viewport->height());
}

void MainWindow::RedrawPlot(int32_t mode) {
  {
    std::lock_guard<std::mutex> hold(plot_.lock);
    plot_.visible = VisiblePlot();
  }
  views::DrawPlot(plot_, mode, host_.settings, host_.programLines, PlotOptions(), host_.shell);
  FitPlotArea();
}

void MainWindow::FitPlotArea() {
  QSize size;
  {
    std::lock_guard<std::mutex> hold(plot_.lock);
    size = plot_.plotSize;
  }
  // The scroll area holds the whole plot and no more: every part of it can be scrolled to.
  if (!size.isEmpty() && c_.plotImage->size() != size) {
    c_.plotImage->setGeometry(kPlotInset, kPlotInset, size.width(), size.height());
    c_.plotArea->widget()->setFixedSize(size + QSize(kPlotInset, kPlotInset));
  }
  ShowVisiblePlot();
  c_.plotImage->update();
}

void MainWindow::ShowVisiblePlot() {
  if (views::ShowPlotPart(plot_, VisiblePlot(), host_.settings, host_.programLines, host_.shell))
    c_.plotImage->update();
}

void MainWindow::Post(std::function<void()> handler) {
  QMetaObject::invokeMethod(
      this,
      [this, handler = std::move(handler)] {
        // An operation that pumps events itself must not see a second one start inside it.
        if (gate_->Blocked()) return;
        const int64_t start = base::TickMs();
        handler();
        // Clicks and keys made while the window did not answer would land now, on whatever
        // is under the pointer by then: they are let through the gate, which drops them.
        if (base::TickMs() - start > kBusyMs) shell_->DiscardPendingEvents();
      },
      Qt::QueuedConnection);
}

void MainWindow::ShowPage(int page) {
  ShowPanelPage(c_, page);
  setFocus(Qt::OtherFocusReason);
}

void MainWindow::FollowExecutingRow(int row) {
  executingRow_ = row;
  QTableView* list = c_.programList;
  if (row < 0 || row >= list->model()->rowCount() || !c_.status.follow->isChecked()) return;
  followingNow_ = true;
  list->selectRow(row);
  list->scrollTo(list->model()->index(row, 0));
  followingNow_ = false;
}

void MainWindow::OperatorBrowsed() {
  if (followingNow_ || host_.shell.jobActive.load() == 0) return;
  if (c_.status.follow->isChecked()) {
    c_.status.follow->setChecked(false);
    base::AddLogMessage(host_.log,
                        "Список не следует за строкой: нажмите \"Следить\" или подождите " +
                            std::to_string(followTimer_.interval() / 1000) + " с");
    followTimer_.start();
  } else if (followTimer_.isActive()) {
    followTimer_.start();  // browsing on: the rest starts again
  }
}

void MainWindow::OnControlReport(QWidget* control, EventType type) {
  auto it = reportHandlers_.find(control);
  if (it == reportHandlers_.end()) return;
  auto handler = it->second;
  Post([handler, type] { handler(type); });
}

// The pendant's keys never come here (the input gate takes them for the whole window); the
// other keys that reach the window latch, so that no jog starts while one of them is held.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat())
    gate_->NoteOtherKey(VirtualKeyOf(event->key(), event->modifiers()), true);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat())
    gate_->NoteOtherKey(VirtualKeyOf(event->key(), event->modifiers()), false);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
  QMainWindow::mouseReleaseEvent(event);
}

void MainWindow::customEvent(QEvent* event) {
  if (event->type() != kJogReleasedEvent) return;
  // A notice that arrives while an operation holds input back is dropped; the monitor
  // repeats it on its next pass. While one is answered, the stop's wait posts no second one.
  if (!gate_->Blocked()) OnJogReleasedEvent(*this);
  shell_->JogReleaseHandled();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program, even while the position debug window is open.
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) QCoreApplication::quit();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (c_.plotArea && watched == c_.plotArea->viewport() && event->type() == QEvent::Resize)
    ShowVisiblePlot();
  if (watched == c_.client) {
    if (event->type() == QEvent::Resize) OnClientResized(c_.client->width(), c_.client->height());
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      setFocus(Qt::MouseFocusReason);  // a click beside the controls gives the keypad back
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::OnClientResized(int width, int height) {
  if (width <= 400 || height <= 400) return;
  if (loop_.resizeCounter == 0) {
    loop_.resizeCounter = 1;
    resizeTimer_.start();
  } else {
    loop_.resizeCounter = 1;
  }
}

void MainWindow::OnResizeTick() {
  if (loop_.resizeCounter == 1) {
    LayOutWindow(c_, c_.client->width(), c_.client->height(), false);
    RefreshTabBar(*this);
    loop_.resizeCounter = 2;
    return;
  }
  if (++loop_.resizeCounter > 3) {
    resizeTimer_.stop();
    loop_.resizeCounter = 0;
  }
}

}  // namespace zelvo::app
