/*
 * Creates the main window's controls at fixed pixel positions and later moves those that depend on
 * the window's size. BuildControls runs the builders, which store pointers to the new widgets in
 * Controls; LayOutWindow, ShowPanelPage and ReportingControls read those pointers, so
 * BuildControls has to come first. The widgets belong to their Qt parents, and Controls only
 * points at them. No signal is connected here, so a field and the bar beside it do not yet follow
 * each other.
 */
#include "app/gui/WindowLayout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <map>
#include <string>
#include <vector>

#include "app/gui/Fonts.h"
#include "app/gui/Pictures.h"
#include "views/TabBar.h"

namespace zelvo::app {

namespace {

// The program list. Its type-ahead search would compare the typed text with the first cell of
// every row, all million of a relief, while the window stands still: the list has none; the
// operator finds a line by scrolling or with the arrow and page keys.
class ProgramTable : public QTableView {
 public:
  // The table view passes typed characters here, and the empty body drops them. Arrow and page
  // keys take another path, so they still move the selection.
  void keyboardSearch(const QString&) override {}
};

// Decodes each picture once; several jog buttons share one.
class PictureCache {
 public:
  explicit PictureCache(std::filesystem::path dir) : dir_(std::move(dir)) {}
  // The returned reference stays valid as long as the cache, because a std::map does not move its
  // elements when others are added. BuildRunButtons depends on this: it passes two results of Get
  // in one call. A null image is kept like any other, so a picture that could not be loaded is not
  // tried again.
  const QImage& Get(const std::string& name) {
    auto it = images_.find(name);
    if (it == images_.end()) it = images_.emplace(name, LoadPngPicture(dir_ / name)).first;
    return it->second;
  }

 private:
  std::filesystem::path dir_;
  // Keyed by the bare file name: "UPH.png" is asked for by the Y, Z and A jog buttons and decoded
  // once.
  std::map<std::string, QImage> images_;
};

// Returns the widget with its own type, so that one expression can create it, place it and store
// it in a typed pointer. The coordinates are relative to the widget's parent.
template <typename W>
W* Place(W* widget, int x, int y, int w, int h, const char* tooltip = nullptr) {
  widget->setGeometry(x, y, w, h);
  if (tooltip) widget->setToolTip(QString::fromUtf8(tooltip));
  return widget;
}

QPushButton* Button(QWidget* parent, const char* caption, int x, int y, int w, int h,
                    const char* tooltip = nullptr) {
  return Place(new QPushButton(QString::fromUtf8(caption), parent), x, y, w, h, tooltip);
}

// The button starts released; a caption that should follow its state has to be set by the caller,
// as WindowSession::SaveStartupWorkZeros does.
QPushButton* Toggle(QWidget* parent, const char* caption, int x, int y, int w, int h,
                    const char* tooltip) {
  QPushButton* button = Button(parent, caption, x, y, w, h, tooltip);
  button->setCheckable(true);
  return button;
}

QCheckBox* CheckBox(QWidget* parent, const char* caption, int x, int y, int w, int h) {
  return Place(new QCheckBox(QString::fromUtf8(caption), parent), x, y, w, h);
}

QRadioButton* Option(QWidget* parent, const char* caption, int x, int y, int w, int h,
                     const char* tooltip) {
  return Place(new QRadioButton(QString::fromUtf8(caption), parent), x, y, w, h, tooltip);
}

QLineEdit* Field(QWidget* parent, const char* text, int x, int y, int w, int h,
                 const char* tooltip = nullptr) {
  return Place(new QLineEdit(QString::fromUtf8(text), parent), x, y, w, h, tooltip);
}

QLabel* Label(QWidget* parent, const char* caption, int x, int y, int w, int h) {
  return Place(new QLabel(QString::fromUtf8(caption), parent), x, y, w, h);
}

// The range starts at 1, so the bar's initial value of 0 is raised to 1 by setRange. Any value set
// later is held within 1 to 120.
QScrollBar* SpeedBar(QWidget* parent, int x, int y, int w, int h, const char* tooltip) {
  QScrollBar* bar = Place(new QScrollBar(Qt::Horizontal, parent), x, y, w, h, tooltip);
  bar->setRange(1, 120);
  return bar;
}

QSlider* TrackBar(QWidget* parent, int x, int y, int w, int h, int low, int high) {
  QSlider* bar = Place(new QSlider(Qt::Horizontal, parent), x, y, w, h);
  bar->setRange(low, high);
  return bar;
}

// A button that shows a picture; `pressed` is the look of a toggle button while it is down.
QPushButton* PictureButton(QWidget* parent, const QImage& picture, const QImage* pressed, int x,
                           int y, int w, int h) {
  // Four cases follow from the two pictures. `pressed` as a null pointer means a plain push
  // button; a pointer to a null image still means a toggle button, only without a picture for its
  // down state. A missing file thus changes the look of a button but not how it behaves.
  QPushButton* button = Place(new QPushButton(parent), x, y, w, h);
  QIcon icon;
  if (!picture.isNull()) {
    icon.addPixmap(QPixmap::fromImage(picture), QIcon::Normal, QIcon::Off);
  } else if (pressed && !pressed->isNull()) {
    // Without its own picture the released button would borrow the pressed one.
    QPixmap none(pressed->size());
    none.fill(Qt::transparent);
    icon.addPixmap(none, QIcon::Normal, QIcon::Off);
  }
  // Decided by the pointer and not by the image, so that a start or stop button stays checkable
  // without its "_on" picture. The icon then shows the released picture in both states.
  if (pressed) {
    button->setCheckable(true);
    if (!pressed->isNull()) icon.addPixmap(QPixmap::fromImage(*pressed), QIcon::Normal, QIcon::On);
  }
  if (!icon.isNull()) {
    // A picture keeps its size unless the button is smaller: 40 x 40 on a 35 x 35 button gives an
    // icon size of 35 x 35. Without a released picture the size comes from the button less 2
    // pixels on each side, so 71 x 71 gives 67 x 67.
    button->setIcon(icon);
    button->setIconSize(picture.isNull() ? QSize(w - 4, h - 4)
                                         : picture.size().boundedTo(QSize(w, h)));
  }
  return button;
}

// The G0 and G1 rows are separate choices although their buttons share one page.
void OneChoice(QWidget* page, std::initializer_list<QRadioButton*> options) {
  // Radio buttons with the same parent exclude each other by default, so without groups choosing a
  // G1 option would clear the G0 one. A button group is exclusive from the start; it belongs to
  // the page and does not own the buttons.
  auto* group = new QButtonGroup(page);
  for (QRadioButton* option : options) group->addButton(option);
}

void BuildPlotButtons(QWidget* page, ViewPage& v) {
  v.oneStepPerPixel = Button(page, "+", 10, 5, 30, 30);
  v.minus = Button(page, "-", 45, 5, 30, 30);
  v.fitView = Button(page, "(0)", 80, 5, 30, 30);
  v.fitWidth = Button(page, "(-)", 115, 5, 30, 30);
  v.fitHeight = Button(page, "(|)", 150, 5, 30, 30);
  v.field = CheckBox(page, "Поле", 25, 40, 50, 20);
  v.ruler = CheckBox(page, "Линейка", 25, 57, 70, 20);
  v.origin = CheckBox(page, "Начало", 25, 75, 75, 20);  // 60 cut its last letter
  v.whitePath = CheckBox(page, "Белый", 105, 40, 60, 20);
  v.greyPath = CheckBox(page, "Градация", 105, 57, 80, 20);
  v.colourPath = CheckBox(page, "Цветной", 105, 75, 80, 20);
  const char* names[] = {"Ф1", "Ф2", "Ф3", "Ф4", "Ф5"};
  // The step of 35 gives x = 10, 45, 80, 115 and 150, the same columns as the five view buttons at
  // the top of the page.
  for (int n = 0; n < 5; ++n) v.favourite[n] = Button(page, names[n], 10 + 35 * n, 100, 30, 23);
}

void BuildSpeedPanel(QWidget* page, ViewPage& v) {
  Label(page, "F", 15, 142, 10, 15);
  v.machineFeed = Field(page, "10 000", 30, 140, 50, 20, "Максимальная скорость станка");
  v.reset = Button(page, "Х", 95, 139, 20, 20, "Сбросить настройкик");
  v.recalculate = Button(page, "ОК", 130, 135, 45, 28, "Пересчиать подачи");
  v.materials =
      Place(new QComboBox(page), 15, 168, 165, 20, "Выбор предустановок по типу материала");

  // The G0 block. The G1 block below repeats its columns, with the option row 50 pixels lower and
  // the drive row 53 lower, so a change to one block usually needs the same change in the other.
  v.g0ProgramFeed = Option(page, "10 000", 10, 195, 65, 16, "Максимальная подача перемещения");
  v.g0Limit = Option(page, "<", 75, 195, 35, 16, "Ограничить подачу перемещения");
  v.g0Feed = Field(page, "10 000", 110, 193, 50, 20);
  v.g0Replace = Option(page, "", 165, 195, 15, 16, "Заменить подачу перемещения");
  OneChoice(page, {v.g0ProgramFeed, v.g0Limit, v.g0Replace});
  Label(page, "G0", 10, 217, 20, 15);
  v.g0DriveUse =
      Place(new QSpinBox(page), 30, 215, 50, 20, "Использование привода для подачи перемещения");
  // The spin box and the slider have the same range, so a value copied from one to the other is
  // not clipped. This holds for the G1 pair too.
  v.g0DriveUse->setRange(1, 200);
  v.g0DriveBar = TrackBar(page, 85, 215, 100, 20, 1, 200);

  v.g1ProgramFeed = Option(page, "10 000", 10, 245, 65, 16, "Максимальная рабочая подача");
  v.g1Limit = Option(page, "<", 75, 245, 35, 16, "Ограничить рабочую подачу");
  v.g1Feed = Field(page, "10 000", 110, 243, 50, 20);
  v.g1Replace = Option(page, "", 165, 245, 15, 16, "Заменить рабочую подачу");
  OneChoice(page, {v.g1ProgramFeed, v.g1Limit, v.g1Replace});
  v.g1DriveUse =
      Place(new QSpinBox(page), 30, 268, 50, 20, "Использование привода для рабочей подачи");
  v.g1DriveUse->setRange(1, 200);
  Label(page, "G1", 10, 270, 20, 15);
  v.g1DriveBar = TrackBar(page, 85, 268, 100, 20, 1, 200);

  // A bare widget that only reserves the area; the object name lets findChild or a style sheet
  // reach it.
  v.speedCurve = Place(new QWidget(page), 5, 297, 180, 120, "Кривая скорости");
  v.speedCurve->setObjectName(QStringLiteral("speedCurve"));
}

void BuildPlaybackPage(QWidget* page, PlaybackPage& p) {
  p.start = Button(page, "Старт", 20, 18, 40, 30);
  p.pause = Button(page, "||", 80, 18, 40, 30);
  p.stop = Button(page, "Стоп", 140, 18, 40, 30);
  p.speed = TrackBar(page, 20, 78, 160, 20, 1, 100);
}

void BuildCoordinates(QWidget* page, ControlPage& c) {
  c.coordinateMode = Toggle(page, "МАШ", 10, 6, 32, 25, "Машинные или Базовые координаты");
  c.softLimits = Toggle(page, "СЛ", 46, 6, 32, 25, "Софт лимит Вкл\\Откл");
  const char* letters[] = {"X", "Y", "Z", "A"};
  // The index means X, Y, Z, A in this order for the buttons and the fields alike. The rows are
  // listed because the buttons are not evenly spaced: the first step is 27 pixels and the next two
  // are 26, while the fields step by 26 throughout.
  const int rows[] = {37, 64, 90, 116};
  const int fieldRows[] = {36, 62, 88, 114};
  const QFont large = MakeFieldFont(20, 12);
  for (int i = 0; i < 4; ++i) {
    c.zero[i] = Button(page, letters[i], 10, rows[i], 20, 23, "Установить 0");
    c.coordinate[i] = Field(page, i == 0 ? "0.0000" : "", 35, fieldRows[i], 130, 25);
    c.coordinate[i]->setFont(large);
    // Aligned to the right so that numbers with equally many decimals line up from row to row.
    c.coordinate[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  const char* bases[] = {"Б1", "Б2", "Б3", "Б4", "Б5"};
  const char* baseTips[] = {"База 1", "База 2", "База 3", "База 4", "База 5"};
  for (int n = 0; n < 5; ++n)
    c.base[n] = Button(page, bases[n], 12 + 35 * n, 144, 30, 23, baseTips[n]);
}

void BuildSpeedFields(QWidget* page, ControlPage& c) {
  const QFont medium = MakeFieldFont(17, 9);
  Label(page, "Ш", 4, 180, 14, 16);
  c.spindleSpeed = Field(page, "", 16, 176, 55, 25, "Шпиндель об\\мин");
  // All three bars get SpeedBar's range of 1 to 120, this one included, although its field is
  // labelled in revolutions per minute.
  c.spindleBar = SpeedBar(page, 74, 180, 114, 18, "Шпиндель об\\мин");
  Label(page, "%", 4, 210, 14, 16);
  c.processingSpeed = Field(page, "", 18, 204, 49, 25, "Скорость обработки");
  c.processingBar = SpeedBar(page, 74, 208, 114, 18, "Скорость обработки");
  Label(page, "П", 4, 238, 14, 16);
  c.jogSpeed = Field(page, "", 18, 232, 49, 25, "Скорость Пульта управления");
  c.jogBar = SpeedBar(page, 74, 236, 114, 18, "Скорость Пульта управления");
  for (QLineEdit* field : {c.spindleSpeed, c.processingSpeed, c.jogSpeed}) field->setFont(medium);

  c.xyZero =
      Button(page, "XY0", 12, 266, 38, 33, "Установить XY 0 (Текущая координата как базовая)");
  c.zZero = Button(page, "Z0", 56, 266, 38, 33, "Установить Z 0 (Текущая координата как базовая)");
  c.goXYZero = Button(page, ">XY<", 100, 266, 38, 33, "Перейти к 0 по XY");
  c.goWorkZero = Button(page, ">Б<", 144, 266, 38, 33, "Перейти к 0 текущей базы");
}

// One jog button: what it moves, whether it is the fast one, its picture's file name and its place
// on the page.
struct JogPlace {
  JogMotion motion;
  bool fast;
  const char* picture;
  int x, y, w, h;
};

// A row's position here is also its index in ControlPage::jog. Each single-axis direction has a
// fast and a slow row, the four diagonals only a fast one: 8 x 2 + 4 = 20. Change the size
// together with the rows: with too few rows the rest would be zeroed, and their null picture name
// cannot be turned into the string PictureCache::Get takes.
constexpr JogPlace kJogPlaces[20] = {
    {JogMotion::XMinus, true, "LH.png", 8, 351, 24, 25},
    {JogMotion::XMinus, false, "LL.png", 34, 351, 15, 25},
    {JogMotion::XPlus, true, "RH.png", 88, 351, 24, 25},
    {JogMotion::XPlus, false, "RL.png", 70, 351, 15, 25},
    {JogMotion::YPlus, true, "UPH.png", 47, 310, 25, 24},
    {JogMotion::YPlus, false, "UPL.png", 47, 336, 25, 15},
    {JogMotion::YMinus, true, "DNH.png", 47, 394, 25, 24},
    {JogMotion::YMinus, false, "DNL.png", 47, 376, 25, 15},
    {JogMotion::XMinusYPlus, true, "LUP.png", 20, 322, 24, 25},
    {JogMotion::XPlusYPlus, true, "RUP.png", 76, 322, 24, 25},
    {JogMotion::XMinusYMinus, true, "LDN.png", 20, 380, 24, 25},
    {JogMotion::XPlusYMinus, true, "RDN.png", 76, 380, 24, 25},
    {JogMotion::ZPlus, true, "UPH.png", 119, 310, 25, 24},
    {JogMotion::ZPlus, false, "UPL.png", 119, 336, 25, 15},
    {JogMotion::ZMinus, true, "DNH.png", 119, 394, 25, 24},
    {JogMotion::ZMinus, false, "DNL.png", 119, 376, 25, 15},
    {JogMotion::APlus, true, "UPH.png", 153, 310, 25, 24},
    {JogMotion::APlus, false, "UPL.png", 153, 336, 25, 15},
    {JogMotion::AMinus, true, "DNH.png", 153, 394, 25, 24},
    {JogMotion::AMinus, false, "DNL.png", 153, 376, 25, 15},
};

void BuildJogPad(QWidget* page, ControlPage& c, PictureCache& pictures) {
  for (std::size_t i = 0; i < std::size(kJogPlaces); ++i) {
    const JogPlace& p = kJogPlaces[i];
    c.jog[i] = {PictureButton(page, pictures.Get(p.picture), nullptr, p.x, p.y, p.w, p.h), p.motion,
                p.fast};
    c.jog[i].button->setFocusPolicy(Qt::NoFocus);  // the keypad must keep reaching the window
  }
  // These captions fill the gaps between the arrows. The slow X- button ends at 34 + 15 = 49,
  // where "XY" begins; "XY" ends at 69, just before the slow X+ button at 70.
  c.groupLabels = {Button(page, "XY", 49, 354, 20, 19), Button(page, "Z", 122, 354, 19, 19),
                   Button(page, "A", 156, 354, 19, 19)};
}

void BuildLeftPanel(QWidget* client, Controls& c, PictureCache& pictures) {
  const views::TabBarTheme theme = views::MakeTabBarTheme(client->palette(), client->font());
  c.tabBar = views::CreateTabBar(client, theme, 5, 1, 199, 30, views::kTabBarBottomLine, -1);
  // The 0 here and the 3 below match the indexes in Controls::pages of the pages filled further
  // down for these captions. The playback page, index 1, gets no tab here.
  views::AddTab(*c.tabBar, -1, QString::fromUtf8("  Вид  "), QImage(), 0);
  views::AddTab(*c.tabBar, -1, QString::fromUtf8("Управление"), QImage(), 3);
  c.container = Place(new QFrame(client), 5, 30, 200, kClientHeight - 150);
  c.container->setFrameShape(QFrame::Box);
  c.tabBar->raise();  // its bottom row lies on the container's top edge; the selected tab joins the
                      // page
  c.panel = new QStackedWidget(c.container);
  // Taken by reference so that the new pointer lands in Controls::pages. Adding the pages in array
  // order makes the index in the stack equal to the index in the array, which ShowPanelPage relies
  // on. The stack becomes the owner of each page.
  for (QWidget*& page : c.pages) {
    page = new QWidget;
    c.panel->addWidget(page);
  }
  BuildPlotButtons(c.pages[0], c.view);
  BuildSpeedPanel(c.pages[0], c.view);
  BuildPlaybackPage(c.pages[1], c.playback);
  BuildCoordinates(c.pages[3], c.control);
  BuildSpeedFields(c.pages[3], c.control);
  BuildJogPad(c.pages[3], c.control, pictures);
}

void BuildMainArea(QWidget* client, Controls& c) {
  c.splitter = new QSplitter(Qt::Horizontal, client);
  c.splitter->setHandleWidth(7);
  // Keeps either pane from being dragged down to nothing.
  c.splitter->setChildrenCollapsible(false);
  c.plotArea = new QScrollArea;
  c.plotArea->setMinimumWidth(100);
  // Sized to the plot by each redraw; nothing is drawn yet.
  auto* inner = new QWidget;
  // The scroll area does not resize its content by default, so this size decides when the scroll
  // bars appear. The plot widget inside starts empty, 5 pixels in from the corner.
  inner->setFixedSize(10, 10);
  c.plotImage = new QWidget(inner);
  c.plotImage->setGeometry(5, 5, 0, 0);
  c.plotArea->setWidget(inner);
  c.plotArea->horizontalScrollBar()->setSingleStep(1);
  c.plotArea->verticalScrollBar()->setSingleStep(1);
  c.programList = new ProgramTable;
  c.programList->setSelectionBehavior(QAbstractItemView::SelectRows);
  c.programList->setSelectionMode(QAbstractItemView::SingleSelection);
  c.programList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  c.programList->verticalHeader()->hide();
  // The hidden header still determines the row height, so this gives rows of 18 pixels although
  // the header is never seen.
  c.programList->verticalHeader()->setDefaultSectionSize(18);
  c.programList->setWordWrap(false);
  c.programList->setShowGrid(false);
  // The splitter takes over both parentless widgets; the order of adding puts the plot on the left
  // and the program on the right.
  c.splitter->addWidget(c.plotArea);
  c.splitter->addWidget(c.programList);
  c.splitter->setGeometry(210, 5, kClientWidth - 215, kClientHeight - 120);
  // What remains beside the 7 pixel handle is halved. A client width of 1100 leaves 1100 - 215 - 7
  // = 878, so 439 for each pane; with an odd remainder the program list gets the extra pixel.
  const int half = (kClientWidth - 215 - 7) / 2;
  c.splitter->setSizes({half, kClientWidth - 215 - 7 - half});
}

void BuildRunButtons(QWidget* client, Controls& c, PictureCache& pictures) {
  // Two rows of 35 pixel buttons stand beside the large stop button, at x = 78, 113 and 148.
  // LayOutWindow repeats these numbers for a resized window, so the two places have to agree.
  const int y = kClientHeight - 114;
  RunButtons& r = c.run;
  r.stop =
      PictureButton(client, pictures.Get("stop.png"), &pictures.Get("stop_on.png"), 5, y, 71, 71);
  r.start = PictureButton(client, pictures.Get("start.png"), &pictures.Get("start_on.png"), 78, y,
                          35, 35);
  r.pause = PictureButton(client, pictures.Get("pause.png"), &pictures.Get("pause_on.png"), 113, y,
                          35, 35);
  // The only run button without a pressed picture, hence a plain push button; the other six are
  // toggles.
  r.startFrom = PictureButton(client, pictures.Get("from.png"), nullptr, 148, y, 35, 35);
  r.spindle = PictureButton(client, pictures.Get("spindel.png"), &pictures.Get("spindel_on.png"),
                            78, y + 35, 35, 35);
  r.coolant = PictureButton(client, pictures.Get("sog.png"), &pictures.Get("sog_on.png"), 113,
                            y + 35, 35, 35);
  r.mist = PictureButton(client, pictures.Get("tyman.png"), &pictures.Get("tyman_on.png"), 148,
                         y + 35, 35, 35);
  // A click must not move the keyboard focus away from where the operator's keys are handled.
  for (QPushButton* b : {r.stop, r.start, r.pause, r.startFrom, r.spindle, r.coolant, r.mist})
    b->setFocusPolicy(Qt::NoFocus);
  c.log = Place(new QListWidget(client), 205, kClientHeight - 115, 400, 72);
  // A long line wraps instead of widening the list: a scroll bar would hide the last line.
  c.log->setWordWrap(true);
  c.log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lays the lines out again when the list changes size, so that the wrapping fits the new width.
  c.log->setResizeMode(QListView::Adjust);
}

void BuildStatusBar(QWidget* client, StatusFields& s) {
  s.bar = new QStatusBar(client);
  s.bar->setSizeGripEnabled(false);
  s.connection = new QLabel(QString::fromUtf8("Нет контроллера"));
  s.connection->setFixedWidth(110);
  s.connection->setFrameShape(QFrame::Panel);
  s.connection->setFrameShadow(QFrame::Sunken);
  s.spare = new QLabel;
  s.spare->setFixedWidth(50);
  s.text = new QLabel(QString::fromUtf8("ОК"));
  s.text->setFrameShape(QFrame::Panel);
  s.text->setFrameShadow(QFrame::Sunken);
  s.progress = new QProgressBar;
  s.progress->setFixedWidth(100);
  s.progress->setRange(0, 100);
  s.progress->setValue(0);
  s.progress->setTextVisible(false);
  s.bar->addWidget(s.connection);
  s.bar->addWidget(s.spare);
  s.follow = new QPushButton(QString::fromUtf8("Следить"));
  s.follow->setCheckable(true);
  s.follow->setChecked(true);
  s.follow->setFocusPolicy(Qt::NoFocus);
  s.follow->setToolTip(QString::fromUtf8("Список следует за выполняемой строкой"));
  s.bar->addWidget(s.follow);
  // The stretch factor of 1 gives this label all the width the others leave, which pushes the
  // progress bar to the right end.
  s.bar->addWidget(s.text, 1);
  s.bar->addWidget(s.progress);
}

}  // namespace

// Call it once for a window: a second call would create a second set of widgets and leave Controls
// pointing at that one. The picture cache may end with this function, since the icons hold pixmaps
// of their own.
void BuildControls(QWidget* client, Controls& controls, const std::filesystem::path& pictureDir) {
  PictureCache pictures(pictureDir);
  controls.client = client;
  BuildStatusBar(client, controls.status);
  BuildLeftPanel(client, controls, pictures);
  BuildMainArea(client, controls);
  BuildRunButtons(client, controls, pictures);
}

void ShowPanelPage(Controls& controls, int page) {
  // A page number outside the array is ignored and the current page stays. The negative test comes
  // with the cast to int, which keeps the comparison signed.
  if (page < 0 || page >= static_cast<int>(controls.pages.size())) return;
  controls.panel->setCurrentIndex(page);
}

// Only the status bar and the splitter follow the width; heights and lower positions are counted
// from `h`. `firstTime` selects slightly different sizes: with h = 800 the container is 650 high
// the first time and 655 afterwards. The panel is 2 less in both cases, one pixel for each border.
void LayOutWindow(Controls& c, int w, int h, bool firstTime) {
  const int statusHeight = c.status.bar->sizeHint().height();
  c.status.bar->setGeometry(0, h - statusHeight, w, statusHeight);
  c.container->setGeometry(5, 30, 200, h - (firstTime ? 150 : 145));
  // The panel's own tab row would lie above the container's top edge, out of sight; the
  // stacked panel has none, so it fills the container inside its border.
  c.panel->setGeometry(1, 1, 198, h - (firstTime ? 152 : 147));
  // The 215 is the left edge at 210 plus a margin of 5 on the right. Top 5 plus height h - 120
  // ends at h - 115, exactly where the log begins.
  c.splitter->setGeometry(210, 5, w - 215, h - 120);
  c.log->setGeometry(205, h - 115, 400, 72);
  c.run.stop->setGeometry(5, h - 114, firstTime ? 72 : 71, firstTime ? 72 : 71);
  // The small run buttons stay where BuildRunButtons put them, counted from kClientHeight. The
  // first call therefore has to pass that height, as WindowSession::OpenWindow does.
  if (firstTime) return;
  const int xs[] = {78, 113, 148};
  QPushButton* top[] = {c.run.start, c.run.pause, c.run.startFrom};
  QPushButton* bottom[] = {c.run.spindle, c.run.coolant, c.run.mist};
  for (int i = 0; i < 3; ++i) {
    top[i]->setGeometry(xs[i], h - 114, 35, 35);
    // The lower row: h - 114 plus the 35 pixels of the row above.
    bottom[i]->setGeometry(xs[i], h - 79, 35, 35);
  }
}

// The list holds plain pointers owned by the window, so it is usable only after BuildControls and
// while the window exists. The types are widened to QWidget, and from each jog entry only its
// button is taken.
std::vector<QWidget*> ReportingControls(const Controls& c) {
  std::vector<QWidget*> list{c.control.jogSpeed, c.control.xyZero, c.view.reset};
  for (QWidget* w : c.control.base) list.push_back(w);
  for (QWidget* w : c.control.zero) list.push_back(w);
  for (QWidget* w : c.control.coordinate) list.push_back(w);
  for (const JogButton& j : c.control.jog) list.push_back(j.button);
  for (QWidget* w : c.view.favourite) list.push_back(w);
  return list;
}

}  // namespace zelvo::app
