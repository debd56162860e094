// The main window under the offscreen platform, without a board: start-up, the controls where
// they belong, resizing, the bases, the run buttons' guard, the program list and the keypad.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <set>
#include <thread>

#include "app/gui/Dispatch.h"
#include "app/gui/ProgramListModel.h"
#include "app/gui/WindowLayout.h"
#include "base/Cp1251.h"
#include "config/SettingsFile.h"
#include "ops/JobControl.h"
#include "tests/app/WindowFixture.h"
#include "views/TabBar.h"

namespace zelvo::testing {
namespace {

// The value line of parameter `number` in a code.cfg text (entries of 15 lines after two).
std::size_t ValueLineOf(const std::vector<std::string>& lines, int number) {
  // Within an entry the value is the third line and the number the thirteenth. For the first
  // entry, which begins at index 2, that is lines[4] and lines[14]. The bound asks for all 15
  // lines, so a cut-off last entry is passed over.
  for (std::size_t first = 2; first + 14 < lines.size(); first += 15)
    if (lines[first + 12] == std::to_string(number)) return first + 2;
  // ADD_FAILURE marks the test as failed but does not leave it, so a valid index still has to be
  // returned.
  ADD_FAILURE() << "no parameter " << number;
  return 0;
}

// The text after the last line end is kept as a line even when it is empty: "a\r\nb\r\n" gives
// "a", "b" and "". JoinLines relies on this to give back the same bytes, final line end included.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size())
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? end : "") + lines[i];
  return text;
}

QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

TEST_F(WindowTest, StartUpLogsTheFirstLineAndRewritesTheSettingsFile) {
  // A hand-edited file: LF line ends, a work zero that differs from the start-up base.
  auto lines = SplitLines(ReadFile(dir / "code.cfg"), "\r\n");
  lines[ValueLineOf(lines, 65)] = "1234";
  WriteFile(dir / "code.cfg", JoinLines(lines, "\n"));
  ASSERT_TRUE(Start());

  const QRegularExpression first(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] ") +
                                 Utf8("Начало работы") + "$");
  ASSERT_GE(host().log.Count(), 1u);
  EXPECT_TRUE(first.match(QString::fromStdString(host().log.Lines().front())).hasMatch())
      << host().log.Lines().front();
  // The log holds the line before the list widget needs to, so the event loop has to run before
  // the widget is read.
  ASSERT_TRUE(PumpUntil([&] { return controls().log->count() >= 1; }));
  EXPECT_EQ(controls().log->item(0)->text().toStdString(), host().log.Lines().front());

  const std::string written = ReadFile(dir / "code.cfg");
  // Compares the first LF with the first CR LF: a bare LF before it would give a smaller position.
  // Only the first line end is proved this way; the lookups below need the others, since they
  // split at CR LF.
  EXPECT_EQ(written.find('\n'), written.find("\r\n") + 1) << "written with CR LF";
  const auto saved = SplitLines(written, "\r\n");
  EXPECT_EQ(saved[ValueLineOf(saved, 66)], "1234") << "the start-up base is the work zero";
  for (const config::AxisChannel& c : host().settings.channels)
    EXPECT_EQ(c.startupWorkZero, c.workZero);
  EXPECT_EQ(host().shell.coordinateMode.load(), 1);
  EXPECT_EQ(host().shell.softLimitsOn.load(), 1);
  EXPECT_EQ(controls().control.coordinateMode->text(), Utf8("БАЗ"));
  EXPECT_EQ(controls().control.softLimits->text(), Utf8("[<->]"));
  EXPECT_TRUE(window().shell().IsPressed(ops::Button::Stop));
  EXPECT_TRUE(controls().run.stop->isChecked());
  for (QLineEdit* field : controls().control.coordinate) EXPECT_FALSE(field->isEnabled());
  EXPECT_EQ(controls().control.coordinate[0]->text(), QStringLiteral("-3000.0000"));
}

TEST_F(WindowTest, WithoutSettingsFileTheBoxIsShownAndAnEmptyFileIsLeft) {
  std::filesystem::remove(dir / "code.cfg");
  ASSERT_TRUE(Start());
  // This has to be an ASSERT, as the next line indexes the list.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Zelvo");
  EXPECT_TRUE(window().isVisible());
  // What is left is the header line and an entry count of 0.
  EXPECT_EQ(ReadFile(dir / "code.cfg"), "%\r\n0\r\n");
}

// Searches for a part of a line, because log lines begin with the time.
bool LogHas(const ops::Host& host, const std::string& text) {
  for (const std::string& line : host.log.Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Settings that cannot drive the machine, or a file that was read as nothing: the window
// opens and says why, the start-up leaves code.cfg as the user wrote it, nothing is planned.
TEST_F(WindowTest, RefusedSettingsAreShownAndTheFileIsLeftAsItIs) {
  const std::string reference = ReadFile(dir / "code.cfg");
  auto lines = SplitLines(reference, "\r\n");
  lines[ValueLineOf(lines, 20)] = "256";
  std::string utf16;
  // A zero byte after each character makes little-endian UTF-16 of the ASCII part, without a byte
  // order mark.
  for (char c : reference) utf16 += std::string{c, '\0'};
  // The second line is the entry count. It becomes -5 for one text and is then set to 311 for the
  // first row, so `negative` carries the 256 as well; that its message names 0 shows that no entry
  // was read.
  lines[1] = "-5";
  const std::string negative = JoinLines(lines, "\r\n");
  lines[1] = "311";
  struct Row {
    const char* name;
    std::string file;
    // Looked for twice: in the message box at start-up and in the log after the attempt to load a
    // program.
    const char* named;
  };
  const Row rows[] = {
      {"a speed factor of 256", JoinLines(lines, "\r\n"),
       "Параметр 20 «Тактов контроллера на шаг» = 256"},
      {"UTF-16", utf16, "Параметр 20 «Тактов контроллера на шаг» = 0"},
      {"an entry count of -5", negative, "Параметр 20 «Тактов контроллера на шаг» = 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(dir / "code.cfg", row.file);
    // The list of boxes lasts through all rounds, so without this the count of 1 would fail in the
    // second.
    boxes.boxes.clear();
    ASSERT_TRUE(Start());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(row.named), std::string::npos) << boxes.boxes[0].text;
    EXPECT_TRUE(window().isVisible());
    // Compared byte for byte, so even a rewrite with equal values but other line ends would show.
    EXPECT_EQ(ReadFile(dir / "code.cfg"), row.file);
    EXPECT_TRUE(LogHas(host(), "Настройки не приняты, code.cfg оставлен как есть"));
    ops::LoadProgram(host(), window().shell(), (ExamplesDir() / "programs" / "drill.nc").string());
    EXPECT_FALSE(host().programPlanned);
    EXPECT_TRUE(LogHas(host(), row.named));
    // Ends the round so that the next one can start afresh. The test framework calls TearDown once
    // more after the body, so it has to bear being called twice.
    TearDown();
  }
}

// A file whose count is below its entries would lose the rest at the start-up rewrite: it is
// kept whole as code.cfg.bak first, and the log says so.
TEST_F(WindowTest, AStartUpRewriteThatLosesEntriesKeepsTheOldFile) {
  auto lines = SplitLines(ReadFile(dir / "code.cfg"), "\r\n");
  // Only the count is lowered; the entries after the 200th stay in the file, and they are what the
  // rewrite would lose.
  lines[1] = "200";
  const std::string shortCount = JoinLines(lines, "\r\n");
  WriteFile(dir / "code.cfg", shortCount);
  ASSERT_TRUE(Start());
  EXPECT_EQ(ReadFile(dir / "code.cfg.bak"), shortCount);
  const std::string path = (dir / "code.cfg").string();
  EXPECT_TRUE(LogHas(
      host(),
      "Файл [ " + path + " ] прочитан не целиком; прежний файл сохранён как [ " + path + ".bak ]"));
  // Two header lines, 200 entries of 15 lines and the empty text after the last line end make
  // 3003.
  EXPECT_EQ(SplitLines(ReadFile(dir / "code.cfg"), "\r\n").size(), 2 + 200 * 15 + 1u);
}

TEST_F(WindowTest, WithoutMotorProfileStartUpEndsBeforeAnyWindow) {
  std::filesystem::remove(dir / "Motor.set");
  EXPECT_FALSE(Start());
  // The session exists although the start failed; just its window is missing.
  EXPECT_EQ(session->window(), nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Профиль двигателя");
}

// One expected control. `control` picks the widget out of Controls as a plain QWidget, so one
// table can hold buttons, fields and labels. `geometry` is relative to the widget's own parent,
// which is why controls of different pages may have overlapping places.
struct Placed {
  const char* name;
  std::function<QWidget*(app::Controls&)> control;
  QRect geometry;
  const char* caption;  // nullptr: not checked
  const char* tooltip;  // nullptr: not checked
};

QString CaptionOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return {};
}

TEST_F(WindowTest, ControlsHaveTheirPlacesCaptionsAndTooltips) {
  ASSERT_TRUE(Start());
  using C = app::Controls;
  // Captions and tooltips are compared letter for letter, so a wording changed in the window has
  // to change here too. An empty caption is not the same as nullptr: "" demands that the control
  // shows no text.
  const Placed rows[] = {
      {"plus", [](C& c) { return c.view.oneStepPerPixel; }, {10, 5, 30, 30}, "+", nullptr},
      {"fit height", [](C& c) { return c.view.fitHeight; }, {150, 5, 30, 30}, "(|)", nullptr},
      {"grey", [](C& c) { return c.view.greyPath; }, {105, 57, 80, 20}, "Градация", nullptr},
      {"F5", [](C& c) { return c.view.favourite[4]; }, {150, 100, 30, 23}, "Ф5", nullptr},
      {"machine feed",
       [](C& c) { return c.view.machineFeed; },
       {30, 140, 50, 20},
       nullptr,
       "Максимальная скорость станка"},
      {"reset", [](C& c) { return c.view.reset; }, {95, 139, 20, 20}, "Х", "Сбросить настройкик"},
      {"recalculate",
       [](C& c) { return c.view.recalculate; },
       {130, 135, 45, 28},
       "ОК",
       "Пересчиать подачи"},
      {"G0 limit",
       [](C& c) { return c.view.g0Limit; },
       {75, 195, 35, 16},
       "<",
       "Ограничить подачу перемещения"},
      {"G1 replace",
       [](C& c) { return c.view.g1Replace; },
       {165, 245, 15, 16},
       "",
       "Заменить рабочую подачу"},
      {"G1 drive use",
       [](C& c) { return c.view.g1DriveUse; },
       {30, 268, 50, 20},
       nullptr,
       "Использование привода для рабочей подачи"},
      {"speed curve",
       [](C& c) { return c.view.speedCurve; },
       {5, 297, 180, 120},
       nullptr,
       "Кривая скорости"},
      {"playback stop", [](C& c) { return c.playback.stop; }, {140, 18, 40, 30}, "Стоп", nullptr},
      {"soft limits",
       [](C& c) { return c.control.softLimits; },
       {46, 6, 32, 25},
       "[<->]",
       "Софт лимит Вкл\\Откл"},
      {"zero A", [](C& c) { return c.control.zero[3]; }, {10, 116, 20, 23}, "A", "Установить 0"},
      {"coordinate Z",
       [](C& c) { return c.control.coordinate[2]; },
       {35, 88, 130, 25},
       nullptr,
       nullptr},
      {"base 3", [](C& c) { return c.control.base[2]; }, {82, 144, 30, 23}, "Б3", "База 3"},
      {"spindle",
       [](C& c) { return c.control.spindleSpeed; },
       {16, 176, 55, 25},
       nullptr,
       "Шпиндель об\\мин"},
      {"jog bar",
       [](C& c) { return c.control.jogBar; },
       {74, 236, 114, 18},
       nullptr,
       "Скорость Пульта управления"},
      {"go to base zero",
       [](C& c) { return c.control.goWorkZero; },
       {144, 266, 38, 33},
       ">Б<",
       "Перейти к 0 текущей базы"},
      {"fast X-", [](C& c) { return c.control.jog[0].button; }, {8, 351, 24, 25}, nullptr, nullptr},
      {"slow A-",
       [](C& c) { return c.control.jog[19].button; },
       {153, 376, 25, 15},
       nullptr,
       nullptr},
      {"Z label", [](C& c) { return c.control.groupLabels[1]; }, {122, 354, 19, 19}, "Z", nullptr},
      {"tab bar", [](C& c) { return c.tabBar; }, {5, 1, 199, 30}, nullptr, nullptr},
      {"log", [](C& c) { return c.log; }, {205, 685, 400, 72}, nullptr, nullptr},
      {"stop", [](C& c) { return c.run.stop; }, {5, 686, 72, 72}, nullptr, nullptr},
      {"pause", [](C& c) { return c.run.pause; }, {113, 686, 35, 35}, nullptr, nullptr},
      {"mist", [](C& c) { return c.run.mist; }, {148, 721, 35, 35}, nullptr, nullptr},
      {"splitter", [](C& c) { return c.splitter; }, {210, 5, 885, 680}, nullptr, nullptr},
  };
  for (const Placed& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* w = row.control(controls());
    EXPECT_EQ(w->geometry(), row.geometry);
    if (row.caption) {
      EXPECT_EQ(CaptionOf(w), Utf8(row.caption));
    }
    if (row.tooltip) {
      EXPECT_EQ(w->toolTip(), Utf8(row.tooltip));
    }
  }
  EXPECT_EQ(controls().client->size(), QSize(1100, 800));
  EXPECT_EQ(window().windowTitle(), QStringLiteral("Zelvo"));
}

// Whether the button shows any visible pixel of a picture in that state.
bool ShowsPicture(QPushButton* button, QIcon::State state) {
  // A fully transparent pixmap is not null, so the alpha of the pixels decides. If there is no
  // pixmap at all, the image has no rows and the answer is false.
  const QImage image = button->icon().pixmap(button->iconSize(), QIcon::Normal, state).toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

TEST_F(WindowTest, PicturesFontsPagesAndStatusFieldsAreThere) {
  ASSERT_TRUE(Start());
  app::Controls& c = controls();
  EXPECT_FALSE(c.run.stop->icon().isNull());
  EXPECT_TRUE(c.run.stop->isCheckable());
  EXPECT_FALSE(c.run.startFrom->isCheckable());
  for (const app::JogButton& jog : c.control.jog) EXPECT_TRUE(ShowsPicture(jog.button, QIcon::Off));
  EXPECT_TRUE(ShowsPicture(c.run.stop, QIcon::On));

  const QFont large = c.control.coordinate[0]->font();
  EXPECT_EQ(large.pixelSize(), 20);
  EXPECT_TRUE(large.bold());
  EXPECT_EQ(c.control.jogSpeed->font().pixelSize(), 17);
  // QFont tells what was asked for, QFontInfo what the system really found, so this fails when the
  // machine has no fitting fixed-pitch font.
  EXPECT_TRUE(QFontInfo(large).fixedPitch());

  ASSERT_EQ(c.tabBar->bar.items.size(), 2u);
  EXPECT_EQ(c.tabBar->bar.items[0]->text, Utf8("  Вид  "));
  EXPECT_EQ(c.tabBar->bar.items[1]->text, Utf8("Управление"));
  EXPECT_EQ(views::GetSelectedTab(*c.tabBar), 0);
  EXPECT_TRUE(c.view.speedCurve->isVisible());
  // Clicks the middle of the tab; 15 is half the height of 30 that the bar has.
  auto clickTab = [&c](int i) {
    const views::TabRect& r = c.tabBar->bar.items[i]->rect;
    QTest::mouseClick(c.tabBar, Qt::LeftButton, {}, QPoint(r.x + r.width / 2, 15));
  };
  clickTab(1);
  // The page number is not the tab number: the second tab, index 1, shows page 3.
  EXPECT_EQ(c.panel->currentIndex(), 3);
  EXPECT_TRUE(c.control.jogSpeed->isVisible());
  clickTab(0);
  EXPECT_EQ(c.panel->currentIndex(), 0);

  EXPECT_EQ(c.status.connection->text(), Utf8("Нет контроллера"));
  EXPECT_EQ(c.status.connection->width(), 110);
  EXPECT_EQ(c.status.progress->width(), 100);

  const std::vector<QWidget*> reporting = app::ReportingControls(c);
  EXPECT_EQ(reporting.size(), 41u);
  // A set drops repeats, so an equal size means that no control is listed twice. A control added
  // to the list changes both numbers.
  EXPECT_EQ(std::set<QWidget*>(reporting.begin(), reporting.end()).size(), 41u);
}

TEST_F(WindowTest, MissingPictureLeavesTheButtonWithoutOne) {
  // One file is missing and another is there but unreadable; both have to end in a button without
  // a picture, not in a failed start.
  std::filesystem::remove(dir / "stop.png");
  WriteFile(dir / "start.png", "not a picture");
  ASSERT_TRUE(Start());
  EXPECT_FALSE(ShowsPicture(controls().run.stop, QIcon::Off));
  EXPECT_TRUE(ShowsPicture(controls().run.stop, QIcon::On)) << "stop_on.png is still there";
  EXPECT_FALSE(ShowsPicture(controls().run.start, QIcon::Off));
  EXPECT_TRUE(ShowsPicture(controls().run.pause, QIcon::Off));
}

// The size the client area gets when the window is resized so.
void ResizeClient(app::MainWindow& w, int width, int height) {
  // The menu bar takes its height out of the window, so it is added here to leave the client area
  // the height asked for.
  w.resize(width, height + w.menuBar()->height());
  Pump(10);
}

TEST_F(WindowTest, ResizeIsLaidOutOnceTheSizeSettles) {
  ASSERT_TRUE(Start());
  // Lets a resize pending from the start-up run out first, or its timer would be taken for one
  // started below.
  PumpUntil([&] { return !window().ResizeTimerActive(); }, 3000);
  ResizeClient(window(), 380, 700);
  EXPECT_FALSE(window().ResizeTimerActive()) << "too narrow to lay out";

  // Widths 900, 899, 898 and 897, then 900 again: five changes in quick succession, as when a
  // border is dragged.
  for (int i = 0; i < 4; ++i) ResizeClient(window(), 900 - i, 700);
  ResizeClient(window(), 900, 700);
  ASSERT_EQ(controls().client->size(), QSize(900, 700));
  EXPECT_TRUE(window().ResizeTimerActive());
  // Still 1 after five changes, so changes that follow each other closely do not add up. The
  // layout is checked once the counter has reached 2.
  EXPECT_EQ(window().loop().resizeCounter, 1);
  ASSERT_TRUE(PumpUntil([&] { return window().loop().resizeCounter >= 2; }, 5000));
  // Against the 1100 x 800 client of the start-up, this one is 200 narrower and 100 lower, and the
  // splitter gives up just that: 885 x 680 becomes 685 x 580. The log keeps its size and only
  // moves up by 100.
  EXPECT_EQ(controls().splitter->geometry(), QRect(210, 5, 685, 580));
  EXPECT_EQ(controls().log->geometry(), QRect(205, 585, 400, 72));
  EXPECT_EQ(controls().run.stop->geometry(), QRect(5, 586, 71, 71));
  EXPECT_EQ(controls().run.spindle->geometry(), QRect(78, 621, 35, 35));
  EXPECT_EQ(controls().container->geometry(), QRect(5, 30, 200, 555));
  ASSERT_TRUE(PumpUntil([&] { return !window().ResizeTimerActive(); }, 5000));
  // Back at 0 with the timer off, so the next resize counts from the beginning.
  EXPECT_EQ(window().loop().resizeCounter, 0);
}

TEST_F(WindowTest, SavingThenRestoringBaseThreeKeepsTheWorkZerosAndWritesTheFileTwice) {
  ASSERT_TRUE(Start());
  std::array<float, 8> before{};
  // Gives 100, 200 and so on up to 800. The values differ, so a mix-up of channels would show, and
  // a float holds them exactly, so they can be compared with EXPECT_EQ.
  for (int k = 0; k < 8; ++k) before[k] = 100.0f * (k + 1);
  config::StoreSettings(
      host().settings, (dir / "code.cfg").string(),
      [&](config::Settings& s) {
        for (int k = 0; k < 8; ++k) s.channels[k].workZero = before[k];
      },
      &host().link, &host().log);
  QPushButton* base3 = controls().control.base[2];

  // The file is removed before each click, so finding it afterwards proves that this very click
  // wrote it. The right button saves the base, the left one restores it.
  std::filesystem::remove(dir / "code.cfg");
  Click(base3, Qt::RightButton);
  EXPECT_TRUE(std::filesystem::exists(dir / "code.cfg"));
  std::filesystem::remove(dir / "code.cfg");
  Click(base3);
  EXPECT_TRUE(std::filesystem::exists(dir / "code.cfg"));

  const auto lines = host().log.Lines();
  ASSERT_GE(lines.size(), 2u);
  // Saving and restoring must be the last two lines, in that order; the count is asserted first
  // because size() - 2 would wrap around on a shorter log.
  EXPECT_NE(lines[lines.size() - 2].find("База 3 сохранена"), std::string::npos);
  EXPECT_NE(lines.back().find("База 3 восстановлена"), std::string::npos);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(host().settings.channels[k].workZero, before[k]) << k;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(host().settings.channels[k].baseSlot[2], before[k]) << k;

  // This comes last, as it overwrites the work zeros compared above: restoring a base that was
  // never saved sets each of them to 0.
  Click(controls().control.base[1]);  // never saved
  for (const config::AxisChannel& c : host().settings.channels) EXPECT_EQ(c.workZero, 0.0f);
}

TEST_F(WindowTest, StartWhileStopIsPressedStartsNothing) {
  ASSERT_TRUE(Start());
  // The guard under test depends on this state, which the start-up leaves behind; without it the
  // rest would prove nothing.
  ASSERT_TRUE(window().shell().IsPressed(ops::Button::Stop));
  const std::size_t logged = host().log.Count();
  Click(controls().run.start);
  EXPECT_FALSE(window().shell().IsPressed(ops::Button::Start));
  // The click itself toggles a checkable button, so the refusal has to put the widget back as well
  // as the shell's state.
  EXPECT_FALSE(controls().run.start->isChecked());
  EXPECT_EQ(host().shell.runState.load(), 0);
  EXPECT_EQ(host().shell.jobActive.load(), 0);
  // The refusal is silent: not one line is added to the log.
  EXPECT_EQ(host().log.Count(), logged);
}

TEST_F(WindowTest, MachineButtonsStayOffWhileStopped) {
  ASSERT_TRUE(Start());
  // Nothing here presses Stop, because it is already pressed after the start-up.
  for (QPushButton* b : {controls().run.spindle, controls().run.coolant, controls().run.mist}) {
    Click(b);
    EXPECT_FALSE(b->isChecked());
  }
}

TEST_F(WindowTest, ProgramListShowsTheCellsOfEachRow) {
  ASSERT_TRUE(Start());
  WriteFile(dir / "part.nc", "%\r\nG0 X10 Y5\r\nG1 X20 F600\r\n(probe)\r\nG1 Y15\r\n");
  // Has to be set before the menu item is triggered, since it is the file name the fixture gives
  // in place of the user's choice.
  answer = (dir / "part.nc").string();
  for (QAction* menu : window().menuBar()->actions())
    for (QAction* item : menu->menu()->actions())
      if (item->text() == Utf8("Открыть")) item->trigger();
  // Five lines give five rows. The load is awaited in the event loop, so the model may not be read
  // straight after the trigger.
  ASSERT_TRUE(PumpUntil([&] { return window().programModel().rowCount() == 5; }, 10000));
  EXPECT_EQ(window().loop().lastOpenedFile, answer);

  app::ProgramListModel& model = window().programModel();
  auto cell = [&](int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
  };
  struct Cell {
    int row, column;
    const char* text;
  };
  // Columns N U "G Код" Fs Fk Ft F T D; 200 steps per mm, feeds per minute.
  const Cell cells[] = {
      {0, 0, "0"},     {0, 1, "%"},    {0, 2, "%"},         {0, 3, "Старт"}, {0, 7, "Старт"},
      {0, 8, "Старт"}, {1, 0, "1"},    {1, 2, "G0 X10 Y5"}, {1, 8, "10.0"},  {2, 2, "G1 X20 F600"},
      {2, 6, "600.0"}, {2, 8, "10.0"}, {3, 0, "3"},         {3, 1, "o"},     {3, 2, "(probe)"},
      {3, 3, "Нет"},   {3, 6, ""},     {4, 6, "600.0"},     {4, 8, "10.0"},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " column " << c.column);
    EXPECT_EQ(cell(c.row, c.column), Utf8(c.text));
  }
  EXPECT_TRUE(cell(1, 1).endsWith('X')) << cell(1, 1).toStdString();
  EXPECT_TRUE(cell(4, 1).endsWith('Y')) << cell(4, 1).toStdString();
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), Utf8("G Код"));
  EXPECT_EQ(controls().programList->columnWidth(2), 120);

  const int64_t computed = model.RowsComputed();
  // The lookup before this one was for row 4, so row 2 has to be computed anew, once. Had row 2
  // been the last one read, the count might not move at all.
  cell(2, 0);
  cell(2, 5);
  EXPECT_EQ(model.RowsComputed(), computed + 1) << "one row, two columns, one lookup";
}

TEST_F(WindowTest, SpeedBarsWriteTheirFieldsButNotTheSettings) {
  ASSERT_TRUE(Start());
  const float stored = host().settings.machine.spindleSpeed;
  QScrollBar* bar = controls().control.spindleBar;
  const int from = bar->value();
  // triggerAction steps the bar as a user's click on its arrow does. Two steps add 2, so the field
  // follows the bar one to one.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(controls().control.spindleSpeed->text(), QString::number(from + 2));
  EXPECT_EQ(host().settings.machine.spindleSpeed, stored);
}

// Reference machine: jogSpeedMax 2400, spindleSpeedMax 24000; the processing bar keeps the
// range 1..120 it was made with. The highest reachable position is top - page + 1, however
// often the panel is refreshed (every load and every job start does it).
TEST_F(WindowTest, SpeedBarsKeepTheirRangesWhenThePanelIsShownAgain) {
  ASSERT_TRUE(Start());
  struct Row {
    const char* name;
    QScrollBar* bar;
    int page, highest;
  };
  // The jog bar's top is the maximum of 2400 plus one page of 50, so its highest position is 2401.
  // The spindle bar's top is the maximum itself, which gives 23501, and the processing bar ends at
  // 111.
  const Row rows[] = {
      {"jog", controls().control.jogBar, 50, 2450 - 50 + 1},
      {"spindle", controls().control.spindleBar, 500, 24000 - 500 + 1},
      {"processing", controls().control.processingBar, 10, 120 - 10 + 1},
  };
  for (int shown = 1; shown <= 3; ++shown) {
    // The first round checks what the start-up set, the other two refresh the panel first. A
    // refresh that took the reduced maximum for the top would shrink the range each time: 111
    // would become 111 - 10 + 1 = 102.
    if (shown > 1) ops::ShowSpeedSettings(host(), window().shell());
    Pump(20);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " bar, shown " + std::to_string(shown) + " times");
      EXPECT_EQ(row.bar->pageStep(), row.page);
      EXPECT_EQ(row.bar->minimum(), 1);
      EXPECT_EQ(row.bar->maximum(), row.highest);
    }
  }
}

TEST_F(WindowTest, UnknownMenuNumberShowsItInABox) {
  ASSERT_TRUE(Start());
  // The number goes straight to the menu handler, without a menu item.
  app::OnMenu(window(), 99);
  Pump(30);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Info");
  EXPECT_EQ(boxes.boxes[0].text, "MenuItem: 99");
}

TEST_F(WindowTest, KeypadKeyLatchesUntilItsRelease) {
  ASSERT_TRUE(Start());
  app::MainWindow& w = window();
  w.setFocus();
  QTest::keyPress(&w, Qt::Key_6, Qt::KeypadModifier);
  EXPECT_EQ(host().shell.jogKey.load(), 0x66);
  EXPECT_TRUE(w.shell().IsJogControlHeld(0x66));
  // The last argument marks the event as a repeat. A held key sends such pairs of release and
  // press, and taking the release for a real one would free the latch under the operator's finger.
  for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {  // the keyboard's repeat
    QKeyEvent repeat(type, Qt::Key_6, Qt::KeypadModifier, QStringLiteral("6"), true);
    QApplication::sendEvent(&w, &repeat);
  }
  EXPECT_TRUE(w.shell().IsJogControlHeld(0x66));
  QTest::keyPress(&w, Qt::Key_4, Qt::KeypadModifier);  // another key while 6 is held
  // The second key changes neither the jog nor the latch, so the release of 6 still finds its own
  // code there.
  EXPECT_EQ(host().shell.jogKey.load(), 0x66);
  EXPECT_EQ(w.latch().latchedKey, 0x66);

  QTest::keyRelease(&w, Qt::Key_6, Qt::KeypadModifier);
  EXPECT_FALSE(w.shell().IsJogControlHeld(0x66));
  EXPECT_EQ(w.latch().latchedKey, 0);
  QTest::keyRelease(&w, Qt::Key_4, Qt::KeypadModifier);

  const int32_t mode = host().shell.jogSlowMode.load();
  QTest::keyClick(&w, Qt::Key_5, Qt::KeypadModifier);
  // Keypad 5 flips the mode between 0 and 1, whichever it was before.
  EXPECT_EQ(host().shell.jogSlowMode.load(), 1 - mode);
  QTest::keyClick(&w, Qt::Key_6);  // the main block's 6 is no pendant key
  // The 0x66 is left from the first press: the release above freed the latch but did not clear
  // jogKey in this test, which has no board. The main block's 6 has to leave it untouched.
  EXPECT_EQ(host().shell.jogKey.load(), 0x66);

  // Keypad 8 goes down on the window and comes up while a field has the keyboard.
  QTest::keyPress(&w, Qt::Key_8, Qt::KeypadModifier);
  EXPECT_EQ(host().shell.jogKey.load(), 0x68);
  // The release goes to the field and not to the window. If it were missed, the latch would stay
  // at 0x68, the press of keypad 2 would be refused, and jogKey would not become 0x62.
  QTest::keyRelease(controls().control.jogSpeed, Qt::Key_8, Qt::KeypadModifier);
  QTest::keyPress(&w, Qt::Key_2, Qt::KeypadModifier);
  EXPECT_EQ(host().shell.jogKey.load(), 0x62) << "the latch followed the key's real state";
  QTest::keyRelease(&w, Qt::Key_2, Qt::KeypadModifier);
}

TEST_F(WindowTest, ClickBesideTheControlsGivesTheKeyboardBackToTheWindow) {
  ASSERT_TRUE(Start());
  // A widget has the keyboard only inside the active window, so without this hasFocus() could stay
  // false.
  QApplication::setActiveWindow(&window());
  const views::TabRect& controlTab = controls().tabBar->bar.items[1]->rect;
  // The speed field is on the second tab's page, and a hidden field cannot take the keyboard.
  QTest::mouseClick(controls().tabBar, Qt::LeftButton, {},
                    QPoint(controlTab.x + controlTab.width / 2, 15));
  QLineEdit* field = controls().control.jogSpeed;
  field->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return field->hasFocus(); }, 3000));
  QTest::mouseClick(controls().client, Qt::LeftButton, {}, QPoint(800, 740));  // right of the log
  Pump(20);
  EXPECT_TRUE(window().hasFocus());
  EXPECT_FALSE(field->hasFocus());
}

TEST_F(WindowTest, CallsFromAnotherThreadReachTheWidgetsInTheirOrder) {
  ASSERT_TRUE(Start());
  app::QtShell& shell = window().shell();
  QLineEdit* x = controls().control.coordinate[0];
  std::vector<QString> seen;
  // With no receiver object given, the lambda runs in whichever thread changes the text. `seen`
  // has no lock, so this relies on the changes being made in the window's own thread.
  QObject::connect(x, &QLineEdit::textChanged, [&](const QString& text) { seen.push_back(text); });
  std::thread monitor([&] {
    for (int i = 1; i <= 50; ++i)
      shell.SetCoordinateText(ops::CoordinateField::X, std::to_string(i));
    shell.Press(ops::Button::Start);
  });
  // The window's thread stands still here, so a shell call that waited for it would hang the test.
  monitor.join();
  EXPECT_TRUE(shell.IsPressed(ops::Button::Start)) << "the state is there at once";
  // The press was the last call, so once the button shows it, all 50 texts must have arrived if
  // the order was kept. Counting them afterwards also shows that none were merged or dropped.
  ASSERT_TRUE(PumpUntil([&] { return controls().run.start->isChecked(); }));
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(seen[i - 1], QString::number(i));
}

}  // namespace
}  // namespace zelvo::testing
