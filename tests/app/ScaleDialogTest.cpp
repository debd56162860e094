// The screen-scale dialog offscreen on the reference machine (3780 pixels per metre both
// ways): the ruler's ticks where the scale puts them, the recalculation from a measured
// length, the refusal of a length that is no positive number, and what reaches code.cfg.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/gui/ScaleDialog.h"
#include "tests/app/FormFixture.h"

namespace zelvo::testing {
namespace {

using app::ScaleDialog;

// Compared for equality with a ruler pixel, so even a slightly different shade fails the test.
const QColor kBar(200, 155, 166);

// Exact match: a tick pixel blended to grey by smoothing counts as not black, so the ticks must be
// drawn with hard edges.
bool Black(const QImage& image, int x, int y) {
  return image.pixelColor(x, y) == QColor(Qt::black);
}

class ScaleDialogTest : public MachineFolderTest {
 protected:
  void SetUp() override {
    MachineFolderTest::SetUp();
    // A load and save round first gives the file the form the writer produces. Without it, a save
    // from the dialog could differ from `before` through reformatting alone.
    config::LoadSettingsFile(settings.list, cfg().string(), boxes);
    config::SaveSettingsFile(settings.list, cfg().string(), nullptr);  // as start-up leaves it
    // Drops what the round above read, so that Load() starts from default records.
    settings = {};
    Load();
    before = ReadFile(cfg());
  }

  // Uses EXPECT because an ASSERT returns without a value and does not compile in a function that
  // returns one. The dialog holds no scale between calls: a new one starts from `settings`.
  std::unique_ptr<ScaleDialog> Open() {
    auto dialog =
        std::make_unique<ScaleDialog>(settings, dir.path(), nullptr, nullptr, boxes, nullptr);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }

  // Both fields are replaced whole, so an earlier measurement has no effect. The real mouse click
  // needs the dialog to be shown first.
  void Measure(ScaleDialog& dialog, const QString& x, const QString& y) {
    dialog.measuredX()->setText(x);
    dialog.measuredY()->setText(y);
    QTest::mouseClick(dialog.recalculateButton(), Qt::LeftButton);
  }

  std::string before;
};

TEST_F(ScaleDialogTest, TheRulerPutsItsTicksWhereTheScaleSays) {
  auto dialog = Open();
  const QImage& ruler = dialog->ruler();
  ASSERT_EQ(ruler.size(), QSize(300, 300));
  // 3780 px/m: 10 mm at x = 10 + 37.8 -> 48 (40 long), 15 mm at 66.7 -> 67 (30 long),
  // 13 mm at 59.14 -> 59 (20 long); down the side 10 mm at y = 55 + 37.8 -> 93.
  const struct {
    // Black pixels are paired with a neighbour just outside the tick: (48, 49) black and (48, 50)
    // not give a length of 40 from y = 10. (199, 10) is the 50 mm tick, 10 + 189.
    int x, y;
    bool black;
  } pixels[] = {{48, 10, true},  {48, 49, true},  {48, 50, false}, {49, 10, false}, {67, 39, true},
                {67, 40, false}, {59, 29, true},  {59, 30, false}, {10, 93, true},  {49, 93, true},
                {50, 93, false}, {10, 94, false}, {199, 10, true}, {200, 10, false}};
  for (const auto& p : pixels) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(Black(ruler, p.x, p.y), p.black);
  }
  EXPECT_EQ(ruler.pixelColor(100, 55), kBar);
  EXPECT_EQ(ruler.pixelColor(100, 100), QColor(Qt::white));
  EXPECT_EQ(dialog->scaleTextX()->text(), QString::fromUtf8("3780.000 пикс. на метр"));
  // 50 mm is the length that recalculation divides by the measured one, so a field left at 50
  // keeps that direction's scale.
  EXPECT_EQ(dialog->measuredX()->text(), "50");
  EXPECT_EQ(dialog->measuredY()->text(), "50");
}

TEST_F(ScaleDialogTest, RecalculateScalesByTheMeasuredLength) {
  // The new scale is old * 50 / measured: 3780 * 50 / 48 = 3937.5 and 3780 * 50 / 52.5 = 3600. A
  // ruler that measures short needs more pixels per metre.
  const struct {
    const char* x;
    const char* y;
    float scaleX;
    float scaleY;
  } rows[] = {{"48", "50", 3937.5f, 3780}, {"50", "52.5", 3780, 3600}, {"100", "25", 1890, 7560}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.x);
    // Nothing is saved in this loop, so a new dialog begins at 3780 again and the rows do not
    // build on one another.
    auto dialog = Open();
    Measure(*dialog, row.x, row.y);
    EXPECT_FLOAT_EQ(dialog->work().x, row.scaleX);
    EXPECT_FLOAT_EQ(dialog->work().y, row.scaleY);
    // The redrawn ruler is meant to be 50 mm long again, so the fields return to 50.
    EXPECT_EQ(dialog->measuredX()->text(), "50");
    EXPECT_TRUE(boxes.boxes.empty());
  }
  // The redrawn ruler: at 3937.5 px/m the 10 mm tick moves from 48 to 10 + 39.375 -> 49.
  auto dialog = Open();
  Measure(*dialog, "48", "50");
  EXPECT_TRUE(Black(dialog->ruler(), 49, 10));
  EXPECT_FALSE(Black(dialog->ruler(), 48, 10));
  EXPECT_TRUE(Black(dialog->ruler(), 10, 93));
  EXPECT_EQ(dialog->scaleTextX()->text(), QString::fromUtf8("3937.500 пикс. на метр"));
  EXPECT_EQ(dialog->scaleTextY()->text(), QString::fromUtf8("3780.000 пикс. на метр"));
}

TEST_F(ScaleDialogTest, ALengthThatIsNoPositiveNumberIsRefusedAndChangesNothing) {
  // "1e3", "inf" and "nan" are here because common number parsers accept them; "48,5" and "48mm"
  // because a parser that stops early would read 48.
  const char* refused[] = {"0", "-48", "abc", "", "  ", "48,5", "48mm", "1e3", "inf", "nan", "0.0"};
  for (const char* typed : refused) {
    SCOPED_TRACE(typed);
    boxes.boxes.clear();
    auto dialog = Open();
    // A deep copy, so that a redraw in place cannot change the picture it is compared with.
    const QImage ruler = dialog->ruler().copy();
    for (bool onX : {true, false}) {
      // The other field holds a valid 48, which would change its scale if the two directions were
      // applied one by one before both were checked.
      Measure(*dialog, onX ? typed : "48", onX ? "48" : typed);
      // The boxes are cleared per text, not per direction, hence one and then two. ASSERT guards
      // the back() below from an empty list.
      ASSERT_EQ(boxes.boxes.size(), onX ? 1u : 2u);
      EXPECT_EQ(boxes.boxes.back().title, "Zelvo");
      EXPECT_FLOAT_EQ(dialog->work().x, 3780);
      EXPECT_FLOAT_EQ(dialog->work().y, 3780);
      EXPECT_EQ(dialog->ruler(), ruler);
    }
  }
  EXPECT_EQ(ReadFile(cfg()), before);
}

TEST(MeasuredLength, ReadsOnePositiveNumber) {
  const struct {
    const char* text;
    bool ok;
    double mm;
  } rows[] = {{"48", true, 48},
              {" 49.5 ", true, 49.5},
              {".5", true, 0.5},
              {"0", false, 0},
              {"4 8", false, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    double mm = 0;
    EXPECT_EQ(app::ReadMeasuredLength(QString::fromUtf8(row.text), mm), row.ok);
    // After a refusal the content of `mm` is left open; callers must go by the returned flag.
    if (row.ok) {
      EXPECT_DOUBLE_EQ(mm, row.mm);
    }
  }
}

TEST_F(ScaleDialogTest, SaveStoresTheNewScaleAndNothingElse) {
  auto dialog = Open();
  Measure(*dialog, "48", "52.5");
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  // The expected file is the old one with two lines replaced, so a change anywhere else fails the
  // comparison too.
  auto expected = CfgLines(before);
  expected[FieldLine(expected, 23, kValue)] = "3937.5";
  expected[FieldLine(expected, 24, kValue)] = "3600";
  EXPECT_EQ(ReadFile(cfg()), CfgText(expected));
  EXPECT_FLOAT_EQ(settings.workspace.screenPixelsPerMetreX, 3937.5f);
  EXPECT_FLOAT_EQ(settings.workspace.screenPixelsPerMetreY, 3600);
  // Stored through the one sequence: the channels are in working units once, not twice.
  EXPECT_FLOAT_EQ(settings.channels[0].upperLimit, 300 * 200);
}

TEST_F(ScaleDialogTest, CancelAndCloseStoreNothing) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "close");
    auto dialog = Open();
    Measure(*dialog, "48", "48");
    // Makes sure there is a changed scale to discard; otherwise the checks below would prove
    // nothing.
    ASSERT_FLOAT_EQ(dialog->work().x, 3937.5f);
    if (cancel)
      QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    else
      dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ReadFile(cfg()), before);
    EXPECT_FLOAT_EQ(settings.workspace.screenPixelsPerMetreX, 3780);
  }
}

TEST_F(ScaleDialogTest, ShowScaleDialogRunsUntilClosed) {
  bool sawDialog = false;
  // ShowScaleDialog blocks in its own event loop, so the steps are queued beforehand and run
  // inside that loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ScaleDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    sawDialog = dialog->windowTitle() == QString::fromUtf8("Масштаб экрана");
    dialog->measuredX()->setText("48");
    dialog->recalculateButton()->click();
    dialog->saveButton()->click();
  });
  EXPECT_TRUE(app::ShowScaleDialog(settings, dir.path(), nullptr, nullptr, boxes, nullptr));
  EXPECT_TRUE(sawDialog);
  EXPECT_FLOAT_EQ(settings.workspace.screenPixelsPerMetreX, 3937.5f);
}

TEST_F(WindowTest, TheMiscMenuOpensTheScaleDialog) {
  ASSERT_TRUE(Start());
  QAction* item = FindMenuItem(window().menuBar(), "Масштаб экрана");
  ASSERT_NE(item, nullptr);
  // Set up before the trigger, because the dialog may hold control until it is answered.
  DialogAnswer<ScaleDialog> answer([](ScaleDialog& dialog) {
    dialog.measuredX()->setText("48");
    dialog.recalculateButton()->click();
    dialog.saveButton()->click();
  });
  item->trigger();
  ASSERT_TRUE(PumpUntil([&] { return answer.answered; }));
  // Lets events still queued after the answer run before the settings and the file are read.
  Pump(30);
  EXPECT_FLOAT_EQ(host().settings.workspace.screenPixelsPerMetreX, 3937.5f);
  const auto lines = CfgLines(ReadFile(dir / "code.cfg"));
  EXPECT_EQ(lines[FieldLine(lines, 23, kValue)], "3937.5");
}

}  // namespace
}  // namespace zelvo::testing
