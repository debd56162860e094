// Small things a machinist meets in the window: captions that fit, a log whose long lines
// wrap, "О программе", the file dialog in Russian opening where programs are, and the
// playback page.
#include <QCheckBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

#include "app/Version.h"
#include "app/gui/ProgramListModel.h"
#include "tests/app/FormFixture.h"
#include "tests/app/WindowFixture.h"

namespace zelvo::testing {
namespace {

// The width a box needs is the sum of indicator, gap and caption: with a 16 px indicator, a 6 px
// gap and 100 px of text, a box narrower than 122 px fails.
TEST_F(WindowTest, CheckBoxCaptionsAreNotCut) {
  ASSERT_TRUE(Start());
  const app::ViewPage& v = controls().view;
  for (QCheckBox* box : {v.field, v.ruler, v.origin, v.whitePath, v.greyPath, v.colourPath}) {
    SCOPED_TRACE(box->text().toStdString());
    const int needed = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                       box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) +
                       box->fontMetrics().horizontalAdvance(box->text());
    EXPECT_LE(needed, box->width());
  }
}

TEST_F(WindowTest, ALongLogLineWrapsAndHidesNoLine) {
  ASSERT_TRUE(Start());
  QListWidget* log = controls().log;
  // The message is 235 characters long, and 200 of them form one word, so breaking at spaces alone
  // may not make it fit.
  base::AddLogMessage(host().log, std::string(30, 'x') + " " + std::string(200, 'y') + " end");
  base::AddLogMessage(host().log, "last");
  // The two messages above do not satisfy this by themselves; at least one more row has to be in
  // the list.
  ASSERT_TRUE(PumpUntil([&] { return log->count() >= 3; }));
  Pump(50);
  EXPECT_FALSE(log->horizontalScrollBar()->isVisible());
  // A hidden bar could still have hidden text to scroll to; a maximum of 0 shows that no row is
  // wider than the view.
  EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
  // Item rectangles are in viewport coordinates, so the containment check below fails if the list
  // has not scrolled to its end.
  const QRect last = log->visualItemRect(log->item(log->count() - 1));
  EXPECT_TRUE(log->viewport()->rect().contains(last)) << "the newest line is in sight";
  // The short last row serves as the measure of a single text row, which keeps the check
  // independent of the font.
  const QRect wrapped = log->visualItemRect(log->item(log->count() - 2));
  EXPECT_GT(wrapped.height(), last.height()) << "the long line takes more than one row";
}

TEST_F(WindowTest, AboutShowsNameVersionLicenceAndMachineFolder) {
  ASSERT_TRUE(Start());
  QAction* about = FindMenuItem(window().menuBar(), "О программе");
  ASSERT_NE(about, nullptr);
  about->trigger();
  Pump(30);
  // This must stop the test on failure, because the lines below index the first box.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "О программе");
  const std::string& text = boxes.boxes[0].text;
  for (const std::string& part :
       {std::string("Zelvo"), app::VersionText(), std::string("Лицензия: "),
        std::filesystem::absolute(dir.path()).string()})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(WindowTest, FileDialogSpeaksRussianAndOpensWhereProgramsAre) {
  options.askFile = nullptr;  // the real dialog
  ASSERT_TRUE(Start());
  std::filesystem::create_directories(dir / "parts");
  WriteFile(dir / "parts" / "a.nc", "%\r\nG1 X1 F100\r\n");
  QString firstFolder, secondFolder;
  bool russian = false;
  QAction* open = FindMenuItem(window().menuBar(), "Открыть");
  {
    // The answer is set up before the menu item is triggered, since a modal dialog can hold up
    // trigger() until it is closed. The block ends its life before the second one is made.
    DialogAnswer<QFileDialog> answer([&](QFileDialog& dialog) {
      firstFolder = dialog.directory().absolutePath();
      for (QPushButton* button : dialog.findChildren<QPushButton*>())
        russian = russian || button->text().contains(QString::fromUtf8("Открыть"));
      dialog.selectFile(QString::fromStdString((dir / "parts" / "a.nc").string()));
      // QFileDialog declares accept() protected, but it is public in QDialog; the call is virtual,
      // so the file dialog's own version still runs.
      static_cast<QDialog&>(dialog).accept();
    });
    open->trigger();
    // Rows in the program model show that the chosen file was really loaded, not just that the
    // dialog closed.
    ASSERT_TRUE(
        PumpUntil([&] { return answer.answered && window().programModel().rowCount() > 0; }));
  }
  {
    DialogAnswer<QFileDialog> answer([&](QFileDialog& dialog) {
      secondFolder = dialog.directory().absolutePath();
      // The second dialog is opened only to read its starting folder, so it is cancelled.
      dialog.reject();
    });
    open->trigger();
    ASSERT_TRUE(PumpUntil([&] { return answer.answered; }));
    Pump(30);
  }
  EXPECT_EQ(std::filesystem::path(firstFolder.toStdString()), std::filesystem::absolute(dir.path()))
      << "the machine folder";
  EXPECT_EQ(std::filesystem::path(secondFolder.toStdString()),
            std::filesystem::absolute(dir / "parts"))
      << "the folder used last";
  const std::filesystem::path translations =
      QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
  // Without Qt's Russian catalogue installed the button captions cannot be translated, so the
  // check is skipped there.
  if (std::filesystem::exists(translations / "qtbase_ru.qm"))
    EXPECT_TRUE(russian) << "the toolkit's Russian";
}

TEST_F(WindowTest, ThePlaybackPageCanBeReached) {
  ASSERT_TRUE(Start());
  QAction* playback = FindMenuItem(window().menuBar(), "Просмотр пути");
  ASSERT_NE(playback, nullptr);
  playback->trigger();
  Pump(30);
  EXPECT_EQ(controls().panel->currentIndex(), 1);
  // A widget counts as visible only when its ancestors are shown too, so this confirms the page
  // itself is on screen.
  EXPECT_TRUE(controls().playback.start->isVisible());
  // One button both starts and stops: its caption names what the next click will do.
  Click(controls().playback.start);
  EXPECT_EQ(controls().playback.start->text(), QString::fromUtf8("Стоп"));
  Click(controls().playback.start);
  EXPECT_EQ(controls().playback.start->text(), QString::fromUtf8("Старт"));
}

}  // namespace
}  // namespace zelvo::testing
