// The settings form on the reference machine's code.cfg, offscreen: what it shows, how the
// channel columns switch, what "Сохранить" and "Отменить" leave in the file, the list and the
// records, and the help pane that reads local pages only.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/gui/SettingsForm.h"
#include "base/Cp1251.h"
#include "tests/app/FormFixture.h"

namespace zelvo::testing {
namespace {

using app::SettingsForm;

// The literals here are UTF-8, while text in code.cfg is in code page 1251; the save test converts
// its expected line for that reason.
QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

// The section headings of the form, top to bottom.
std::vector<QString> Headings(const SettingsForm& form) {
  std::vector<QLabel*> labels;
  for (QLabel* label : form.formArea()->findChildren<QLabel*>())
    if (label->text().startsWith("-[ ")) labels.push_back(label);
  // findChildren follows the order of the object tree, not the screen, so the labels are sorted by
  // their height on the form.
  std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
  std::vector<QString> texts;
  for (QLabel* label : labels) texts.push_back(label->text());
  return texts;
}

// The match on `y` is exact and headings are skipped, so a caption moved by one pixel gives null
// and fails the caller's check.
QLabel* CaptionAt(const SettingsForm& form, int y) {
  for (QLabel* label : form.formArea()->findChildren<QLabel*>())
    if (label->y() == y && !label->text().startsWith("-[ ")) return label;
  return nullptr;
}

// Types `text` over the field's contents as the user would.
void Retype(QWidget* control, const QString& text) {
  auto* field = qobject_cast<QLineEdit*>(control);
  // ASSERT leaves this helper only, and the calling test runs on after a failure.
  ASSERT_NE(field, nullptr);
  // Selecting first makes the typed keys replace the old text. Key events, unlike setText, are
  // ignored by a read-only field, which the channel column test relies on.
  field->selectAll();
  QTest::keyClicks(field, text);
}

class SettingsFormTest : public MachineFolderTest {
 protected:
  // The form over a shown window, so that focus and clicks behave as on a desktop.
  std::unique_ptr<SettingsForm> Open() {
    auto form =
        std::make_unique<SettingsForm>(settings, dir.path(), nullptr, nullptr, boxes, nullptr);
    form->show();
    // Focus moves and focusWidget() depend on an active window, and showing the form alone does
    // not promise that.
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
};

TEST_F(SettingsFormTest, OneHeadingPerSectionAndItsEntriesInRowsBelowIt) {
  Load();
  auto form = Open();
  const std::vector<QString> expected = {Utf8("-[ Подачи ]-"),
                                         Utf8("-[ Привод ]-"),
                                         Utf8("-[ Обработка ]-"),
                                         Utf8("-[ Контроллер ]-"),
                                         Utf8("-[ Экран ]-"),
                                         Utf8("-[ Избранные программы ]-"),
                                         Utf8("-[ Мультгруппа Параметры осей ]-")};
  // Comparing whole lists checks the number and the order of the headings at once.
  EXPECT_EQ(Headings(*form), expected);
  // "Подачи" opens the form at 10; its first three entries follow one row step apart.
  const struct {
    int number;
    int y;
    const char* caption;
  } rows[] = {{1, 40, "Максимальная скорость станка, мм/мин\u00a0:"},
              {2, 70, "Подача перемещения G0, мм/мин\u00a0:"},
              {3, 100, "Рабочая подача G1, мм/мин\u00a0:"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    QWidget* control = form->ControlOf(row.number);
    ASSERT_NE(control, nullptr);
    // The control sits 2 pixels above its caption's row and starts at 255, 5 pixels after the
    // caption's right edge at 250.
    EXPECT_EQ(control->geometry(), QRect(255, row.y - 2, 200, 20));
    QLabel* caption = CaptionAt(*form, row.y);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), Utf8(row.caption));
    EXPECT_EQ(caption->geometry(), QRect(0, row.y, 250, 20));
  }
  EXPECT_EQ(qobject_cast<QLineEdit*>(form->ControlOf(1))->text(), "2400");
  EXPECT_EQ(qobject_cast<QLineEdit*>(form->ControlOf(28))->text(), "../programs/contour.nc");
  EXPECT_EQ(qobject_cast<QLineEdit*>(form->ControlOf(35))->text(), "X");
}

TEST_F(SettingsFormTest, HiddenEntriesGetNoRowAndKeepTheirValueThroughSave) {
  // Values unlike the reference ones, so that a save which wrote defaults for hidden entries would
  // show.
  EditCfg(9, kValue, "7.25");    // hidden between two shown entries
  EditCfg(51, kValue, "-1234");  // hidden inside the channel columns
  Load();
  auto form = Open();
  // ControlOf gives null for an entry without a row, so callers must check before using the
  // control.
  for (int number : {9, 11, 21, 37, 51, 65, 72}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(form->ControlOf(number), nullptr);
  }
  // The edits lie on both sides of hidden entry 9 and beyond hidden entry 51. If controls were
  // matched to entries by position, the values would land one entry off.
  Retype(form->ControlOf(8), "55");
  Retype(form->ControlOf(10), "0.5");
  Retype(form->ControlOf(54), "-5");
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  const auto lines = CfgLines(ReadFile(cfg()));
  EXPECT_EQ(lines[FieldLine(lines, 8, kValue)], "55");
  EXPECT_EQ(lines[FieldLine(lines, 9, kValue)], "7.25");
  EXPECT_EQ(lines[FieldLine(lines, 10, kValue)], "0.5");
  EXPECT_EQ(lines[FieldLine(lines, 51, kValue)], "-1234");
  EXPECT_EQ(lines[FieldLine(lines, 54, kValue)], "-5");
}

TEST_F(SettingsFormTest, ARealShowsItsShortestTextAndAnUntouchedOneKeepsItsBytes) {
  EditCfg(8, kValue, "0.0099999998");  // what ten digits make of the float nearest 0.01
  // A large round number, to show that the shortest text does not turn into exponent form, which
  // the form itself refuses as input.
  EditCfg(10, kValue, "1000000");
  Load();
  auto form = Open();
  EXPECT_EQ(qobject_cast<QLineEdit*>(form->ControlOf(8))->text(), QStringLiteral("0.01"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(form->ControlOf(10))->text(), QStringLiteral("1000000"));
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  const auto lines = CfgLines(ReadFile(cfg()));
  // The control shows 0.01, so writing the shown text back would alter the line. Save has to tell
  // an untouched control from an edited one.
  EXPECT_EQ(lines[FieldLine(lines, 8, kValue)], "0.0099999998")
      << "an untouched entry keeps its bytes";
}

TEST(SplitChoices, StopsAtTheFirstEmptyItem) {
  const struct {
    const char* choices;
    std::vector<std::string> items;
  } rows[] = {{"A|B||C", {"A", "B"}},    {"A|B|", {"A", "B"}}, {"A", {"A"}}, {"", {}}, {"|A", {}},
              {"A|B|C", {"A", "B", "C"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.choices);
    EXPECT_EQ(app::SplitChoices(row.choices), row.items);
  }
}

TEST_F(SettingsFormTest, DropDownOffersItsItemsUpToAnEmptyOneAndSavesTheSelection) {
  // The stored value is a zero-based index into the items, so 1 selects B. C stands behind the
  // empty item and must not be offered.
  EditCfg(5, kChoices, "A|B||C");
  EditCfg(5, kValue, "1");
  Load();
  auto form = Open();
  auto* modes = qobject_cast<QComboBox*>(form->ControlOf(5));
  ASSERT_NE(modes, nullptr);
  // The count is checked first because the item checks below depend on it.
  ASSERT_EQ(modes->count(), 2);
  EXPECT_EQ(modes->itemText(0), "A");
  EXPECT_EQ(modes->itemText(1), "B");
  EXPECT_EQ(modes->currentIndex(), 1);
  // The reference list's own drop-down, in Russian, on its third item.
  auto* g0 = qobject_cast<QComboBox*>(form->ControlOf(4));
  ASSERT_NE(g0, nullptr);
  ASSERT_EQ(g0->count(), 3);
  EXPECT_EQ(g0->currentText(), Utf8("Ограничить подачу перемещения"));
  g0->setCurrentIndex(0);
  modes->setCurrentIndex(0);
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  const auto lines = CfgLines(ReadFile(cfg()));
  EXPECT_EQ(lines[FieldLine(lines, 4, kValue)], "0");
  EXPECT_EQ(lines[FieldLine(lines, 5, kValue)], "0");
  // The selection reaches the converted record as well as the file, without another Load().
  EXPECT_EQ(settings.machine.traverseFeedMode, 0);
}

TEST_F(SettingsFormTest, AValueThatNamesNoItemSelectsNothingAndIsKept) {
  // The reference list has three items, indexes 0 to 2, so 7 points past the end.
  EditCfg(4, kValue, "7");
  Load();
  auto form = Open();
  EXPECT_EQ(qobject_cast<QComboBox*>(form->ControlOf(4))->currentIndex(), -1);
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  const auto lines = CfgLines(ReadFile(cfg()));
  // The box stands at -1. Writing that index, or falling back to 0, would silently replace a value
  // the user did not touch.
  EXPECT_EQ(lines[FieldLine(lines, 4, kValue)], "7");
}

TEST_F(SettingsFormTest, ChannelBoxSwitchesItsColumnAtOnce) {
  Load();
  auto form = Open();
  // Held by reference. Closing the form empties this list, as TheTitleBarsCloseIsACancel shows, so
  // neither it nor `third` is used after the save below.
  const app::FormChannelCols& columns = form->columns();
  ASSERT_EQ(columns.size(), 8u);
  const app::FormChannelCol& third = columns[2];
  ASSERT_NE(third.box, nullptr);
  // Channel entries repeat every 39 numbers: the switch is 112 for the third channel and 190 for
  // the fifth, the steps per unit are 77 for the second and 116 for the third.
  EXPECT_EQ(third.number, 112);
  EXPECT_EQ(third.box->text(), "3");
  // Columns are 41 pixels apart from 155, which puts the third box at 237.
  EXPECT_EQ(third.box->x(), 155 + 41 * 2);
  ASSERT_TRUE(third.box->isChecked());
  // Every shown channel entry but "Канал": the letter, the inversion box and 17 values.
  ASSERT_EQ(third.controls.size(), 19u);
  // Counts the controls the user can change. A read-only line edit can still be enabled, so fields
  // are judged by their read-only flag and the other controls by isEnabled().
  auto editable = [](const app::FormChannelCol& column) {
    std::size_t n = 0;
    for (QWidget* control : column.controls) {
      auto* field = qobject_cast<QLineEdit*>(control);
      // The conditional is evaluated before the addition, and its bool adds 0 or 1.
      n += field ? !field->isReadOnly() : control->isEnabled();
    }
    return n;
  };
  EXPECT_EQ(editable(third), 19u);
  EXPECT_EQ(editable(columns[4]), 0u);  // the fifth channel is switched off in the reference file

  // Takes effect on the click, without a save, and the neighbouring column must keep its 19
  // editable controls.
  QTest::mouseClick(third.box, Qt::LeftButton);
  EXPECT_FALSE(third.box->isChecked());
  EXPECT_EQ(editable(third), 0u);
  EXPECT_EQ(editable(columns[1]), 19u);
  auto* steps = qobject_cast<QLineEdit*>(form->ControlOf(116));
  Retype(steps, "999");
  EXPECT_EQ(steps->text(), "200");  // read-only: typing changes nothing

  QTest::mouseClick(columns[4].box, Qt::LeftButton);
  EXPECT_EQ(editable(columns[4]), 19u);
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  const auto lines = CfgLines(ReadFile(cfg()));
  // The switches are stored as 0 and 1, and a channel that is off still keeps its values: entry
  // 116 stays at 200.
  EXPECT_EQ(lines[FieldLine(lines, 112, kValue)], "0");
  EXPECT_EQ(lines[FieldLine(lines, 190, kValue)], "1");
  EXPECT_EQ(lines[FieldLine(lines, 116, kValue)], "200");
}

TEST_F(SettingsFormTest, SaveWritesTheEditedValueAndNothingElse) {
  // As in the scale dialog's fixture, one load and save round first, so that the later comparison
  // sees the form's changes and not the writer's formatting.
  config::LoadSettingsFile(settings.list, cfg().string(), boxes);
  config::SaveSettingsFile(settings.list, cfg().string(), nullptr);  // as start-up leaves it
  const std::string before = ReadFile(cfg());
  // Accepted numbers are written in plain form: outer spaces go, "+.5" becomes 0.5 and "-12."
  // becomes -12. A text entry goes to its own line of the entry, which `field` selects.
  const struct {
    int number;
    QString typed;
    std::string line;  // the value line, or the text line of a text entry
    int field;
  } rows[] = {{77, "400", "400", kValue},
              {10, "0.25", "0.25", kValue},
              {28, Utf8("деталь №2.nc"), base::Utf8ToCp1251("деталь №2.nc"), kText},
              {14, " 1500 ", "1500", kValue},
              {15, "+.5", "0.5", kValue},
              {54, "-12.", "-12", kValue}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    // Each row starts again from the same file and empty records. Otherwise the edits would add up
    // and the expected text, with one line replaced, would no longer match.
    WriteFile(cfg(), before);
    settings = {};
    Load();
    auto form = Open();
    auto* field = qobject_cast<QLineEdit*>(form->ControlOf(row.number));
    ASSERT_NE(field, nullptr);
    field->setText(row.typed);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    // A successful save closes the form; a refused one leaves it open.
    EXPECT_FALSE(form->isVisible());
    auto expected = CfgLines(before);
    expected[FieldLine(expected, row.number, row.field)] = row.line;
    EXPECT_EQ(ReadFile(cfg()), CfgText(expected));
  }
  // The records are back in working units, converted once: steps per unit 400 on channel 1.
  settings = {};
  WriteFile(cfg(), before);
  Load();
  {
    // The inner scope destroys the form before the records are checked, so they must hold without
    // it.
    auto form = Open();
    Retype(form->ControlOf(77), "400");
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  }
  EXPECT_FLOAT_EQ(settings.channels[1].stepsPerUnit, 400);
  // The limits are derived again from the new factor: 200 units * 400 steps = 80000 here, while
  // channel 0 keeps 300 * 200 = 60000.
  EXPECT_FLOAT_EQ(settings.channels[1].upperLimit, 200 * 400);
  EXPECT_FLOAT_EQ(settings.channels[0].upperLimit, 300 * 200);
  // The feed is per minute and the channel speed per second: 2400 / 60 * 400 = 16000 steps per
  // second.
  EXPECT_FLOAT_EQ(settings.channels[1].maxSpeed, std::round(2400.0f / 60 * 400));
  // The search leaves list.current on the entry it found, which the next line uses, so it must
  // succeed first. The list itself holds the value as written in the file, unconverted.
  ASSERT_TRUE(config::FindParameterEntry(settings.list, 77));
  EXPECT_FLOAT_EQ(settings.list.entries[settings.list.current].value, 400);
}

TEST_F(SettingsFormTest, ATextThatIsNoNumberIsRefusedForANumericEntry) {
  config::LoadSettingsFile(settings.list, cfg().string(), boxes);
  config::SaveSettingsFile(settings.list, cfg().string(), nullptr);
  const std::string before = ReadFile(cfg());
  settings = {};
  Load();
  // One form serves the whole table, which also shows that a refusal leaves it usable.
  auto form = Open();
  const struct {
    int number;
    const char* typed;
    const char* named;
  } rows[] = {{1, "abc", "«Максимальная скорость станка, мм/мин»"},
              {1, "2,5", "«Максимальная скорость станка, мм/мин»"},
              {1, "", "«Максимальная скорость станка, мм/мин»"},
              {1, "1e3", "«Максимальная скорость станка, мм/мин»"},
              {77, "200 шагов", "«Шагов на единицу, канал 2»"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    boxes.boxes.clear();
    auto* field = qobject_cast<QLineEdit*>(form->ControlOf(row.number));
    field->setText(Utf8(row.typed));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Zelvo");
    EXPECT_NE(boxes.boxes[0].text.find(row.named), std::string::npos) << boxes.boxes[0].text;
    EXPECT_TRUE(form->isVisible());
    // A refusal comes before the writing starts, so not even the valid entries reach the file.
    EXPECT_EQ(ReadFile(cfg()), before);
    // The focus goes to the field at fault, so the user can correct it at once.
    EXPECT_EQ(QApplication::focusWidget(), field);
    // Puts a valid number back. If entry 1 stayed wrong, it would still be refused when the row
    // for entry 77 is tried.
    field->setText(row.number == 1 ? "2400" : "200");
  }
  // Put right, the same form saves.
  qobject_cast<QLineEdit*>(form->ControlOf(1))->setText("2000");
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  const auto lines = CfgLines(ReadFile(cfg()));
  EXPECT_EQ(lines[FieldLine(lines, 1, kValue)], "2000");
}

// A saved value that leaves the machine unable to move is written as the user asked, and the
// box says what stops it; put right, the refusal goes.
TEST_F(SettingsFormTest, SavedSettingsThatCannotDriveTheMachineAreNamedInABox) {
  Load();
  // Zero comes first and the settings are not reset between the passes, so the second pass starts
  // with a refusal on record and shows that a valid save clears it.
  for (const char* factor : {"0", "1"}) {
    SCOPED_TRACE(factor);
    boxes.boxes.clear();
    {
      auto form = Open();
      Retype(form->ControlOf(20), factor);
      QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    }
    const auto lines = CfgLines(ReadFile(cfg()));
    // The zero is in the file although a box came up: this check follows the save and does not
    // hold it back, unlike the refusal of a text that is no number.
    EXPECT_EQ(lines[FieldLine(lines, 20, kValue)], factor);
    const bool refused = std::string(factor) == "0";
    ASSERT_EQ(boxes.boxes.size(), refused ? 1u : 0u);
    EXPECT_EQ(settings.refusals.empty(), !refused);
    if (refused)
      EXPECT_NE(boxes.boxes[0].text.find("Параметр 20 «Тактов контроллера на шаг» = 0"),
                std::string::npos)
          << boxes.boxes[0].text;
  }
}

TEST_F(SettingsFormTest, CancelWritesNothingAndLeavesTheListButReconvertsTheRecords) {
  Load();
  const std::string before = ReadFile(cfg());
  // Copies, not references, because the form works on the same settings object.
  const auto entriesBefore = settings.list.entries;
  const config::AxisChannels channelsBefore = settings.channels;
  auto form = Open();
  // Three kinds of edit are tried: a plain entry, a channel's steps per unit and a channel's
  // switch.
  Retype(form->ControlOf(1), "9999");
  Retype(form->ControlOf(38), "1");
  QTest::mouseClick(form->columns()[0].box, Qt::LeftButton);
  QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(ReadFile(cfg()), before);
  // The loop below indexes both lists with one counter, so their lengths must agree first.
  ASSERT_EQ(settings.list.entries.size(), entriesBefore.size());
  for (std::size_t i = 0; i < entriesBefore.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(settings.list.entries[i].value, entriesBefore[i].value);
    EXPECT_EQ(settings.list.entries[i].text, entriesBefore[i].text);
  }
  // This catches a leaked edit: with the typed 1 step per unit the limit would be 300 instead of
  // 60000.
  EXPECT_FLOAT_EQ(settings.channels[0].upperLimit, channelsBefore[0].upperLimit);
  // -80 units at 200 steps, -16000. Records left in file units would read -80, and a second
  // conversion -3200000.
  EXPECT_FLOAT_EQ(settings.channels[2].lowerLimit, -80 * 200);
  EXPECT_FLOAT_EQ(settings.channels[0].maxAccel, channelsBefore[0].maxAccel);
  EXPECT_FLOAT_EQ(settings.machine.maxMachineFeed, 2400);
}

TEST_F(SettingsFormTest, TheTitleBarsCloseIsACancel) {
  Load();
  const std::string before = ReadFile(cfg());
  auto form = Open();
  Retype(form->ControlOf(1), "1");
  // The window's own close path, without a button, must undo the same things as "Отменить".
  form->close();
  EXPECT_EQ(ReadFile(cfg()), before);
  EXPECT_FLOAT_EQ(settings.channels[0].upperLimit, 300 * 200);
  // Bindings and columns point at the form's controls, so both lists are emptied on close.
  EXPECT_TRUE(form->bindings().empty());
  EXPECT_TRUE(form->columns().empty());
}

TEST_F(SettingsFormTest, AnEntryOutOfOrderIsWrittenBackIntoItself) {
  // A hand-edited file with "Рабочая подача" (3) before "Подача перемещения" (2).
  auto lines = CfgLines(ReadFile(cfg()));
  // Field 0 is the first line of the entry, the place where its block starts.
  const std::size_t second = FieldLine(lines, 2, 0);
  // An entry takes 15 lines, so rotating 30 lines by 15 swaps the blocks of entries 2 and 3 whole.
  std::rotate(lines.begin() + static_cast<long>(second),
              lines.begin() + static_cast<long>(second + 15),
              lines.begin() + static_cast<long>(second + 30));
  WriteFile(cfg(), CfgText(lines));
  Load();
  auto form = Open();
  Retype(form->ControlOf(2), "1800");
  QTest::mouseClick(form->saveButton(), Qt::LeftButton);
  lines = CfgLines(ReadFile(cfg()));
  // A save that went by position in the file instead of by number would put 1800 into entry 3 and
  // leave entry 2 as it was.
  EXPECT_EQ(lines[FieldLine(lines, 2, kValue)], "1800");
  EXPECT_EQ(lines[FieldLine(lines, 3, kValue)], "1200");
  EXPECT_FLOAT_EQ(settings.machine.traverseFeed, 1800);
  EXPECT_FLOAT_EQ(settings.machine.workFeed, 1200);
}

TEST_F(SettingsFormTest, FocusShowsTheEntrysHelpPageWhenItHasOne) {
  EditCfg(2, kHelp, "missing.html");
  EditCfg(3, kHelp, "empty.html");
  // This page exists but has no content, a different case from the missing file named for entry 2.
  WriteFile(dir / "empty.html", "");
  Load();
  auto form = Open();
  // Focus events are delivered to the active window only, so the checks below would fail if they
  // ran too early.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  app::HelpPane* help = form->helpPane();
  EXPECT_TRUE(help->source().isEmpty());
  const QUrl feeds =
      QUrl::fromLocalFile(QString::fromStdString((dir / "help_feeds.html").string()));
  const QUrl axes = QUrl::fromLocalFile(QString::fromStdString((dir / "help_axes.html").string()));
  // The order matters: 38 brings up the axes page, and 2, 3 and 13 must leave it standing. With
  // another row before them the same lines would expect a different page.
  const struct {
    int number;
    QUrl shown;  // what the pane shows after the control took the focus
  } rows[] = {
      {1, feeds},
      {38, axes},
      {2, axes},
      {3, axes},
      {13, axes},
      {25, QUrl::fromLocalFile(QString::fromStdString((dir / "help_screen.html").string()))}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    QWidget* control = form->ControlOf(row.number);
    ASSERT_NE(control, nullptr);
    control->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(help->source(), row.shown);
  }
  form->ControlOf(6)->setFocus(Qt::MouseFocusReason);
  // Checks the text and not just the address, so a page decoded with the wrong character set fails
  // here.
  EXPECT_TRUE(help->toPlainText().contains(Utf8("Подачи задаются в миллиметрах")));
}

TEST_F(SettingsFormTest, HelpPaneReadsLocalFilesOnly) {
  Load();
  // A real picture is needed, so that the check on the local image can succeed and the refusals
  // below are not just failures to find a file.
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "axis.png").string())));
  WriteFile(
      dir / "page.html",
      "<html><body><p>local</p><img src=\"axis.png\"><img src=\"http://127.0.0.1:9/remote.png\">"
      "<a href=\"http://127.0.0.1:9/page.html\">remote</a><a "
      "href=\"help_axes.html\">axes</a></body></html>");
  app::HelpPane pane(nullptr);
  const QUrl page = QUrl::fromLocalFile(QString::fromStdString((dir / "page.html").string()));
  // The source comes first because relative names such as "axis.png" are resolved against the
  // page's folder.
  pane.setSource(page);
  EXPECT_TRUE(pane.toPlainText().contains("local"));
  EXPECT_TRUE(pane.loadResource(QTextDocument::ImageResource, QUrl("axis.png")).isValid());
  // The `data:` entry needs no network at all, yet it is refused too: the rule is local files, not
  // merely no remote host.
  const char* refused[] = {"http://127.0.0.1:9/remote.png", "https://127.0.0.1:9/a.png",
                           "ftp://127.0.0.1:9/a.png", "data:text/html,<p>x</p>"};
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(pane.loadResource(QTextDocument::ImageResource, QUrl(url)).isValid());
  }
  // Emitting the signal stands in for a click on a link. It does not navigate by itself, so the
  // pane's own handler decides: the remote link leaves the page, the relative one is opened.
  emit pane.anchorClicked(QUrl("http://127.0.0.1:9/page.html"));
  EXPECT_EQ(pane.source(), page);
  emit pane.anchorClicked(QUrl("help_axes.html"));
  EXPECT_EQ(pane.source(),
            QUrl::fromLocalFile(QString::fromStdString((dir / "help_axes.html").string())));
}

TEST_F(SettingsFormTest, ShowSettingsDialogRunsUntilClosed) {
  Load();
  const std::string before = ReadFile(cfg());
  const struct {
    const char* button;
    bool saved;
  } rows[] = {{"Отменить", false}, {"Сохранить", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    bool sawForm = false;
    // Queued before the blocking call below and run inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<SettingsForm*>(QApplication::activeModalWidget());
      if (!form) return;
      sawForm = form->windowModality() != Qt::NonModal;
      qobject_cast<QLineEdit*>(form->ControlOf(16))->setText("175");
      (row.saved ? form->saveButton() : form->cancelButton())->click();
    });
    // The return value tells whether the settings were saved, not merely that the form was shown.
    EXPECT_EQ(app::ShowSettingsDialog(settings, dir.path(), nullptr, nullptr, boxes, nullptr),
              row.saved);
    EXPECT_TRUE(sawForm);
    const auto lines = CfgLines(ReadFile(cfg()));
    EXPECT_EQ(lines[FieldLine(lines, 16, kValue)], row.saved ? "175" : "150");
    EXPECT_EQ(ReadFile(cfg()) == before, !row.saved);
  }
}

// ---- reached from the main window

class SettingsFromWindowTest : public WindowTest {
 protected:
  // Reads the file again on every call, so it sees what has just been saved.
  std::string ValueInFile(int number) {
    const auto lines = CfgLines(ReadFile(dir / "code.cfg"));
    return lines[FieldLine(lines, number, kValue)];
  }
};

TEST_F(SettingsFromWindowTest, MenuItemSettingsOpensTheForm) {
  ASSERT_TRUE(Start());
  QAction* item = FindMenuItem(window().menuBar(), "Настройки");
  ASSERT_NE(item, nullptr);
  DialogAnswer<SettingsForm> answer([](SettingsForm& form) {
    qobject_cast<QLineEdit*>(form.ControlOf(16))->setText("175");
    form.saveButton()->click();
  });
  item->trigger();
  ASSERT_TRUE(PumpUntil([&] { return answer.answered; }));
  Pump(30);
  EXPECT_EQ(ValueInFile(16), "175");
  EXPECT_FLOAT_EQ(host().settings.machine.jogSpeedSlow, 175);
  // Saving from the running window must also convert the channels once: 300 * 200 = 60000.
  EXPECT_FLOAT_EQ(host().settings.channels[0].upperLimit, 300 * 200);
}

// The right click on "Х" takes the speed panel into the form; only "Сохранить" keeps it.
TEST_F(SettingsFromWindowTest, RightClickOnResetOpensTheFormWithThePanelsValues) {
  const struct {
    bool save;
    const char* inFile;
  } rows[] = {{false, "2400"}, {true, "1800"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.save ? "save" : "cancel");
    ASSERT_TRUE(Start());
    // Sets the panel's field without storing it: the file still says 2400, so an 1800 in the form
    // can come only from the panel.
    controls().view.g0Feed->setText("1800");
    QString shown;
    DialogAnswer<SettingsForm> answer([&](SettingsForm& form) {
      // Kept in an outer variable because the form may be gone by the time it is compared.
      shown = qobject_cast<QLineEdit*>(form.ControlOf(2))->text();
      (row.save ? form.saveButton() : form.cancelButton())->click();
    });
    Click(controls().view.reset, Qt::RightButton);
    ASSERT_TRUE(PumpUntil([&] { return answer.answered; }));
    Pump(30);
    EXPECT_EQ(shown, "1800");
    EXPECT_EQ(ValueInFile(2), row.inFile);
    // After a cancel the panel itself goes back to the file's 2400, so panel, file and records
    // agree again.
    EXPECT_EQ(controls().view.g0Feed->text().toStdString(), row.inFile);
    EXPECT_FLOAT_EQ(host().settings.machine.traverseFeed, std::stof(row.inFile));
    EXPECT_FLOAT_EQ(host().settings.channels[0].upperLimit, 300 * 200);
    // The window is shut down and released before the next pass starts another one on the same
    // folder.
    session->Shutdown();
    session.reset();
  }
}

}  // namespace
}  // namespace zelvo::testing
