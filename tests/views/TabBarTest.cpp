// The tab bar as the window uses it, under the offscreen platform: real Qt mouse and wheel
// events go to the canvas, and the tests read the result codes, the layout and the pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstdlib>
#include <string>
#include <vector>

#include "views/TabBar.h"

namespace zelvo::views {
namespace {

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "tabbar-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
}

constexpr uint32_t kFace = Rgba(100, 150, 200, 255);
constexpr uint32_t kBackground = Rgba(220, 220, 220, 255);
constexpr uint32_t kBorder = Rgba(40, 50, 60, 255);
constexpr uint32_t kText = Rgba(0, 0, 0, 255);

// Colours that neither saturate nor coincide, so each shade can be told apart.
TabBarTheme TestTheme() {
  TabBarTheme theme = MakeTabBarTheme(QPalette(), QApplication::font());
  theme.backgroundColour = kBackground;
  theme.tabFaceColour = kFace;
  theme.borderColour = kBorder;
  theme.textColour = kText;
  return theme;
}

struct Shade {
  double r = 0, g = 0, b = 0;
};

Shade ShadeOf(uint32_t c) {
  return {double(c & 0xFF), double((c >> 8) & 0xFF), double((c >> 16) & 0xFF)};
}

Shade Plus(Shade s, double d) {
  return {s.r + d, s.g + d, s.b + d};
}

// `top` at `alpha` / 255 laid over `under`.
Shade Over(Shade top, double alpha, Shade under) {
  const double a = alpha / 255;
  return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a),
          top.b * a + under.b * (1 - a)};
}

void ExpectPixel(const QImage& image, int x, int y, Shade want, double tolerance = 2) {
  SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
  const QColor got = image.pixelColor(x, y);
  EXPECT_NEAR(got.red(), want.r, tolerance);
  EXPECT_NEAR(got.green(), want.g, tolerance);
  EXPECT_NEAR(got.blue(), want.b, tolerance);
}

// With ZELVO_TABBAR_PNG_DIR set, the rendering goes there as it is and four times as large,
// for a person to look at.
void SaveForLooking(const QImage& image, const char* name) {
  const char* folder = std::getenv("ZELVO_TABBAR_PNG_DIR");
  if (!folder) return;
  const QString stem = QString::fromUtf8(folder) + "/tabbar-" + QString::fromUtf8(name);
  image.save(stem + ".png");
  image.scaled(image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .save(stem + "-x4.png");
}

class TabBarTest : public ::testing::Test {
 public:
  void SetUp() override {
    EnsureApplication();
    Build(TestTheme());
  }

  void Build(const TabBarTheme& theme) {
    EnsureApplication();
    parent = std::make_unique<QWidget>();
    parent->resize(300, 100);
    canvas = CreateTabBar(parent.get(), theme, 5, 1, 199, 30, kTabBarBottomLine, -1);
    AddTab(*canvas, -1, QString::fromUtf8("  Вид  "), QImage(), 0);
    AddTab(*canvas, -1, QString::fromUtf8("Управление"), QImage(), 3);
    SetTabState(*canvas, 0, 2, 2);
    canvas->onResult = [this](int32_t result) { results.push_back(result); };
    QCoreApplication::sendPostedEvents(canvas);
  }

  int32_t Send(QEvent& event) {
    QCoreApplication::sendEvent(canvas, &event);
    return canvas->bar.result;
  }
  int32_t Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(x, y), QPointF(x, y), button, held, Qt::NoModifier);
    return Send(event);
  }
  int32_t Press(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    return Mouse(QEvent::MouseButtonPress, x, y, b, b);
  }
  int32_t Release(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    return Mouse(QEvent::MouseButtonRelease, x, y, b, Qt::NoButton);
  }
  int32_t Move(int x, int y, Qt::MouseButtons held = Qt::NoButton) {
    return Mouse(QEvent::MouseMove, x, y, Qt::NoButton, held);
  }
  int32_t DoubleClick(int x, int y) {
    return Mouse(QEvent::MouseButtonDblClick, x, y, Qt::LeftButton, Qt::LeftButton);
  }
  int32_t Wheel(int x, int y, int angle) {
    QWheelEvent event(QPointF(x, y), QPointF(x, y), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    return Send(event);
  }
  int32_t Leave() {
    QEvent event(QEvent::Leave);
    return Send(event);
  }

  const TabItem& Item(int i) const { return *canvas->bar.items.at(i); }
  int CentreX(int i) const { return Item(i).rect.x + Item(i).rect.width / 2; }
  QString Text(int i) const { return Item(i).text; }

  std::unique_ptr<QWidget> parent;
  TabBarCanvas* canvas = nullptr;
  std::vector<int32_t> results;
};

TEST(TabBarColours, LightenAndDarkenSaturatePerChannelAndKeepAlpha) {
  struct Row {
    const char* name;
    uint32_t c, d, lighter, darker;
  };
  const Row rows[] = {
      {"middle", Rgba(100, 150, 200, 255), Rgba(16, 16, 16, 0), Rgba(116, 166, 216, 255),
       Rgba(84, 134, 184, 255)},
      {"near the ends", Rgba(250, 5, 16, 7), Rgba(16, 16, 16, 0), Rgba(255, 21, 32, 7),
       Rgba(234, 0, 0, 7)},
      {"per channel", Rgba(0, 128, 255, 128), Rgba(1, 128, 0, 200), Rgba(1, 255, 255, 128),
       Rgba(0, 0, 255, 128)},
      {"full amounts", Rgba(1, 254, 77, 0), Rgba(255, 255, 255, 255), Rgba(255, 255, 255, 0),
       Rgba(0, 0, 0, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LightenColour(row.c, row.d), row.lighter);
    EXPECT_EQ(DarkenColour(row.c, row.d), row.darker);
  }
}

TEST(TabBarTheme, TakesTheButtonColoursOpaque) {
  EnsureApplication();
  QPalette palette;
  palette.setColor(QPalette::Button, QColor(10, 20, 30, 40));
  palette.setColor(QPalette::Dark, QColor(50, 60, 70));
  palette.setColor(QPalette::ButtonText, QColor(80, 90, 100));
  const TabBarTheme theme = MakeTabBarTheme(palette, QFont());
  EXPECT_EQ(theme.backgroundColour, Rgba(10, 20, 30, 255));
  EXPECT_EQ(theme.tabFaceColour, Rgba(10, 20, 30, 255));
  EXPECT_EQ(theme.borderColour, Rgba(50, 60, 70, 255));
  EXPECT_EQ(theme.textColour, Rgba(80, 90, 100, 255));
}

TEST_F(TabBarTest, StartsWithTheFirstTabSelectedAndTheTabsInARow) {
  ASSERT_EQ(canvas->bar.items.size(), 2u);
  EXPECT_EQ(GetSelectedTab(*canvas), 0);
  EXPECT_EQ(GetTabData(*canvas, GetSelectedTab(*canvas)), 0);
  EXPECT_EQ(canvas->bar.refreshPosted, 0);
  EXPECT_EQ(canvas->bar.tabHeight, 26);
  EXPECT_EQ(canvas->bar.attributes, kTabBarBottomLine);
  const QFontMetrics metrics(QApplication::font());
  EXPECT_EQ(Item(0).width, metrics.horizontalAdvance(Text(0)) + 12);
  EXPECT_EQ(Item(1).width, metrics.horizontalAdvance(Text(1)) + 12);
  EXPECT_EQ(Item(0).position, 4);
  EXPECT_EQ(Item(1).position, 4 + Item(0).width - 1);  // outlines overlap by one pixel
  // The selected tab stands 4 pixels taller and 2 wider on each side.
  const TabRect selected{2, 0, Item(0).width + 4, 31};
  const TabRect normal{Item(1).position, 4, Item(1).width, 27};
  EXPECT_EQ(Item(0).drawState, TabSelected);
  EXPECT_EQ(Item(1).drawState, TabNormal);
  EXPECT_EQ(std::tie(Item(0).rect.x, Item(0).rect.y, Item(0).rect.width, Item(0).rect.height),
            std::tie(selected.x, selected.y, selected.width, selected.height));
  EXPECT_EQ(std::tie(Item(1).rect.x, Item(1).rect.y, Item(1).rect.width, Item(1).rect.height),
            std::tie(normal.x, normal.y, normal.width, normal.height));
  EXPECT_EQ(Item(0).textX, Item(1).textX - Item(1).position + Item(0).position);
}

TEST_F(TabBarTest, APressReportsThreeOnlyForAnotherTab) {
  struct Row {
    const char* name;
    int tab;
    int32_t result;
    int32_t selected;
  };
  const Row rows[] = {{"the selected tab", 0, 0, 0},
                      {"the control tab", 1, 3, 1},
                      {"it again", 1, 0, 1},
                      {"back to the view", 0, 3, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int x = CentreX(row.tab);
    EXPECT_EQ(Press(x, 15), row.result);
    EXPECT_EQ(GetSelectedTab(*canvas), row.selected);
    EXPECT_EQ(Release(x, 15), 0);
  }
  EXPECT_EQ(results, (std::vector<int32_t>{3, 3}));
  Press(CentreX(1), 15);
  EXPECT_EQ(GetTabData(*canvas, GetSelectedTab(*canvas)), 3);
}

TEST_F(TabBarTest, DraggingTheControlTabLeftOfTheViewTabSwapsThemWithTheirData) {
  ASSERT_EQ(Press(CentreX(1), 15), 3);
  EXPECT_EQ(Move(5, 15, Qt::LeftButton), 4);
  EXPECT_EQ(Text(0), QString::fromUtf8("Управление"));
  EXPECT_EQ(GetTabData(*canvas, 0), 3);
  EXPECT_EQ(GetTabData(*canvas, 1), 0);
  EXPECT_EQ(GetSelectedTab(*canvas), 0);
  EXPECT_EQ(Item(0).drawState, TabDragged);
  EXPECT_EQ(Item(0).position, 4);             // never left of the margin
  EXPECT_EQ(Move(3, 15, Qt::LeftButton), 0);  // nothing more to pass
  EXPECT_EQ(Release(3, 15), 0);
  EXPECT_EQ(Item(0).drawState, TabSelected);
  EXPECT_EQ(Item(1).position, 4 + Item(0).width - 1);
  EXPECT_EQ(results, (std::vector<int32_t>{3, 4}));

  // Dragged back to the right, past the left edge of the view tab.
  Press(CentreX(0), 15);
  EXPECT_EQ(Move(Item(1).position + 1, 15, Qt::LeftButton), 4);
  EXPECT_EQ(Text(0), QString::fromUtf8("  Вид  "));
  EXPECT_EQ(GetTabData(*canvas, 1), 3);
  EXPECT_EQ(GetSelectedTab(*canvas), 1);
}

TEST_F(TabBarTest, AMoveOfFourPixelsOrLessIsAClick) {
  struct Row {
    int dx, dy;
    bool drags;
  };
  const Row rows[] = {{4, 0, false}, {-4, -4, false}, {0, 4, false},
                      {-5, 0, true}, {0, -5, true},   {5, 5, true}};
  const int x = Item(1).position + 2;  // four pixels left of here lie over the view tab
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.dx) + ", " + std::to_string(row.dy));
    Press(x, 15);
    Move(x + row.dx, 15 + row.dy, Qt::LeftButton);
    EXPECT_EQ(canvas->bar.draggedTab != nullptr, row.drags);
    if (!row.drags) {
      EXPECT_EQ(Text(1), QString::fromUtf8("Управление"));
      EXPECT_EQ(Item(1).drawState, TabSelected);
    }
    Release(x + row.dx, 15 + row.dy);
    EXPECT_EQ(canvas->bar.draggedTab, nullptr);
    // Each row starts from the original order.
    if (Text(0) != QString::fromUtf8("  Вид  ")) {
      Press(CentreX(0), 15);
      Move(Item(1).position + 1, 15, Qt::LeftButton);
      Release(Item(1).position + 1, 15);
    }
    ASSERT_EQ(Text(0), QString::fromUtf8("  Вид  "));
  }
}

TEST_F(TabBarTest, HoverFollowsThePointerAndEndsWhenItLeaves) {
  Move(CentreX(1), 15);
  EXPECT_EQ(Item(1).drawState, TabHovered);
  EXPECT_EQ(Item(0).drawState, TabSelected);
  Move(190, 15);
  EXPECT_EQ(Item(1).drawState, TabNormal);
  // On the column the two outlines share, inside the selected tab's wider box, the later tab wins.
  Move(Item(1).position, 15);
  EXPECT_EQ(canvas->bar.hoveredTab, canvas->bar.items[1].get());
  Move(CentreX(1), 15);
  Leave();
  EXPECT_EQ(Item(1).drawState, TabNormal);
  EXPECT_EQ(canvas->bar.hoveredTab, nullptr);
}

TEST_F(TabBarTest, DoubleAndMiddleClicksReportTheirRequests) {
  EXPECT_EQ(DoubleClick(190, 15), 1);  // empty space
  Release(190, 15);
  EXPECT_EQ(DoubleClick(CentreX(0), 15), 0);
  Release(CentreX(0), 15);
  // The middle button counts where it is released on the tab it was pressed on.
  EXPECT_EQ(Press(CentreX(1), 15, Qt::MiddleButton), 0);
  EXPECT_EQ(Release(CentreX(1), 15, Qt::MiddleButton), 2);
  Press(CentreX(1), 15, Qt::MiddleButton);
  EXPECT_EQ(Release(CentreX(0), 15, Qt::MiddleButton), 0);
  EXPECT_EQ(GetSelectedTab(*canvas), 0);  // the middle button selects nothing
  EXPECT_EQ(results, (std::vector<int32_t>{1, 2}));
}

TEST_F(TabBarTest, LookupsAndStatesOfMissingTabsDoNothing) {
  TabBar& bar = canvas->bar;
  EXPECT_EQ(FindTab(bar, -3), bar.items[0].get());
  EXPECT_EQ(FindTab(bar, -1), nullptr);
  EXPECT_EQ(FindTab(bar, 1), bar.items[1].get());
  EXPECT_EQ(FindTab(bar, 2), nullptr);
  EXPECT_EQ(FindTab(bar, bar.items[1].get()), bar.items[1].get());
  TabItem stranger;
  EXPECT_EQ(FindTab(bar, &stranger), nullptr);
  EXPECT_EQ(GetTabData(*canvas, 2), 0);
  EXPECT_EQ(GetTabData(*canvas, -1), 0);
  SetTabState(*canvas, 2, 3, 3);
  SetTabState(*canvas, -1, 3, 3);
  EXPECT_EQ(GetSelectedTab(*canvas), 0);
  EXPECT_EQ(bar.items[0]->disabled + bar.items[1]->disabled, 0);

  // A disabled tab cannot be selected by a press; selecting it through its state still works.
  SetTabState(*canvas, 1, 1, 1);
  QCoreApplication::sendPostedEvents(canvas);
  EXPECT_EQ(Item(1).drawState, TabDisabled);
  EXPECT_EQ(Press(CentreX(1), 15), 0);
  EXPECT_EQ(GetSelectedTab(*canvas), 0);
  SetTabState(*canvas, 1, 2, 2);
  EXPECT_EQ(GetSelectedTab(*canvas), 1);
  EXPECT_EQ(bar.items[0]->selected, 0);

  // Insertion before an index; -1 appends.
  EXPECT_EQ(AddTab(*canvas, 0, "first", QImage(), 7), 0);
  EXPECT_EQ(AddTab(*canvas, -1, "last", QImage(), 8), 3);
  EXPECT_EQ(bar.refreshPosted, 1);
  QCoreApplication::sendPostedEvents(canvas);
  EXPECT_EQ(bar.refreshPosted, 0);
  EXPECT_EQ(GetTabData(*canvas, 0), 7);
  EXPECT_EQ(GetTabData(*canvas, 3), 8);
  EXPECT_EQ(GetSelectedTab(*canvas), 2);
}

// Counts the posted events of the application's own types that reach an object.
class PostedEventCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() >= QEvent::User) ++count;
    return false;
  }
  int count = 0;
};

TEST_F(TabBarTest, RequestsPostOneRefreshAtATime) {
  PostedEventCounter counter;
  canvas->installEventFilter(&counter);
  AddTab(*canvas, -1, "one", QImage(), 1);
  AddTab(*canvas, -1, "two", QImage(), 2);
  SetTabState(*canvas, 3, 2, 2);
  QCoreApplication::sendPostedEvents(canvas);
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(Item(3).drawState, TabSelected);  // the one refresh drew all three changes
  SetTabState(*canvas, 0, 2, 2);
  QCoreApplication::sendPostedEvents(canvas);
  EXPECT_EQ(counter.count, 2);
}

TEST_F(TabBarTest, ACanvasWithoutRoomTakesNoInput) {
  canvas->resize(0, 30);
  QCoreApplication::sendPostedEvents(canvas);
  EXPECT_EQ(Press(60, 15), 0);
  EXPECT_EQ(GetSelectedTab(*canvas), 0);
  EXPECT_EQ(canvas->bar.pressedTab, nullptr);
  canvas->resize(199, 30);
  EXPECT_EQ(Press(CentreX(1), 15), 3);
}

TEST_F(TabBarTest, BottomLineRunsUnderAllButTheSelectedTab) {
  RefreshTabBar(*canvas);
  const QImage& image = canvas->image;
  ASSERT_EQ(image.size(), QSize(199, 30));
  // Selected: base = face + 16; its gradient runs from base + 16 at row 0 to base - 16 at
  // row 30, the canvas ends at row 29. Row 1 samples at 1.5 / 30, row 29 at 29.5 / 30.
  const Shade base = Plus(ShadeOf(kFace), 16);
  const int x = CentreX(0);
  ExpectPixel(image, x, 1, Plus(base, 16 * (1 - 1.5 / 30 / 0.5)));
  ExpectPixel(image, x, 29, Plus(base, -16 * (29.5 / 30 - 0.5) / 0.5));
  ExpectPixel(image, x, 0, ShadeOf(kBorder), 0);                // its outline on top
  ExpectPixel(image, Item(0).rect.x, 29, ShadeOf(kBorder), 0);  // and its side
  // The bottom line under the other tab and across the empty space, the background above.
  ExpectPixel(image, CentreX(1), 29, ShadeOf(kBorder), 0);
  ExpectPixel(image, 190, 29, ShadeOf(kBorder), 0);
  ExpectPixel(image, 190, 15, ShadeOf(kBackground), 0);
  ExpectPixel(image, CentreX(1), 2, ShadeOf(kBackground), 0);
  ExpectPixel(image, CentreX(1), 4, ShadeOf(kBorder), 0);  // the other tab's top outline
}

TEST_F(TabBarTest, EachDrawStateHasItsShade) {
  struct Row {
    const char* name;
    std::function<void(TabBarTest&)> make;
    int32_t state;
    Shade want;  // the control tab at three pixels in, row 16 of a normal tab
  };
  // Row 16 of a tab from row 4 to 30 samples its gradient at 12.5 / 26, just above the
  // middle stop: base + 32 * (1 - 0.4808 / 0.5).
  const double aboveMiddle = 32 * (1 - 12.5 / 26 / 0.5);
  const double aboveMiddleSelected = 16 * (1 - 16.5 / 30 / 0.5);  // row 16 of rows 0..30
  const Shade face = ShadeOf(kFace);
  const Shade lit = Plus(face, 16);
  const Shade background = ShadeOf(kBackground);
  const std::vector<Row> rows = {
      {"normal", [](TabBarTest&) {}, TabNormal, Plus(face, aboveMiddle)},
      {"hovered", [](TabBarTest& t) { t.Move(t.CentreX(1), 15); }, TabHovered,
       Plus(lit, aboveMiddle)},
      {"selected",
       [](TabBarTest& t) {
         t.Press(t.CentreX(1), 15);
         t.Release(t.CentreX(1), 15);
       },
       TabSelected, Plus(lit, aboveMiddleSelected)},
      {"dragged",
       [](TabBarTest& t) {
         t.Press(t.CentreX(1), 15);
         t.Move(t.CentreX(1) + 10, 15, Qt::LeftButton);
       },
       TabDragged, Over(Plus(lit, 16 * (1 - 12.5 / 26 / 0.5)), 192, background)},
      {"disabled",
       [](TabBarTest& t) {
         SetTabState(*t.canvas, 1, 1, 1);
         RefreshTabBar(*t.canvas);
       },
       TabDisabled, Over(Plus(face, aboveMiddle), 128, background)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Build(TestTheme());
    row.make(*this);
    ASSERT_EQ(Item(1).drawState, row.state);
    const TabRect& r = Item(1).rect;
    ExpectPixel(canvas->image, r.x + (row.state == TabSelected ? 4 : 3), 16, row.want);
    SaveForLooking(canvas->image, row.name);
  }
}

TEST_F(TabBarTest, ABigFontShowsBothArrowsAndScrollsOneTabAtATime) {
  TabBarTheme theme = TestTheme();
  theme.font.setPixelSize(40);
  Build(theme);
  TabBar& bar = canvas->bar;
  EXPECT_EQ(bar.attributes & (kTabBarLeftArrow | kTabBarRightArrow),
            kTabBarLeftArrow | kTabBarRightArrow);
  EXPECT_EQ(bar.lastFirstVisible, 1);
  EXPECT_EQ(Item(0).position, 16);  // margin and the left arrow's area

  struct Row {
    const char* name;
    std::function<void(TabBarTest&)> act;
    int32_t firstVisible;
  };
  const int y = 17;
  const std::vector<Row> rows = {
      {"wheel towards the user", [y](TabBarTest& t) { t.Wheel(100, y, -120); }, 1},
      {"further than the end", [y](TabBarTest& t) { t.Wheel(100, y, -120); }, 1},
      {"wheel away", [y](TabBarTest& t) { t.Wheel(100, y, 120); }, 0},
      {"right arrow",
       [y](TabBarTest& t) {
         t.Press(193, y);
         t.Release(193, y);
       },
       1},
      {"right arrow at the end",
       [y](TabBarTest& t) {
         t.Press(193, y);
         t.Release(193, y);
       },
       1},
      {"left arrow",
       [y](TabBarTest& t) {
         t.Press(6, y);
         t.Release(6, y);
       },
       0},
      {"released off the arrow",
       [y](TabBarTest& t) {
         t.Press(193, y);
         t.Release(100, y);
       },
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.act(*this);
    EXPECT_EQ(bar.firstVisible, row.firstVisible);
  }

  // Scrolled: the control tab starts after the fade, the view tab ends under it.
  Wheel(100, y, -120);
  Move(100, 28);
  EXPECT_EQ(Item(1).position, 48);
  EXPECT_EQ(Item(0).position + Item(0).width - 1, 48);
  const QImage& image = canvas->image;
  const Shade background = ShadeOf(kBackground);
  ExpectPixel(image, 2, 27, background, 0);  // the opaque part of the fade
  ExpectPixel(image, 15, 27, background, 0);
  // The arrows: the left can scroll back (alpha 128), the right cannot (alpha 32).
  ExpectPixel(image, 7, y, Over({0, 0, 0}, 128, background));
  ExpectPixel(image, 192, y, Over({0, 0, 0}, 32, background));
  SaveForLooking(image, "scrolled");
  // A hovered arrow is drawn in full on its small face; one that cannot scroll is not kept.
  Move(6, y);
  EXPECT_EQ(bar.hoveredArrow, TabArrow::Left);
  EXPECT_EQ(bar.hoveredTab, nullptr);
  ExpectPixel(canvas->image, 7, y, {0, 0, 0}, 0);
  Press(6, y);
  SaveForLooking(canvas->image, "arrow-pressed");
  Release(6, y);
  EXPECT_EQ(bar.firstVisible, 0);
  EXPECT_EQ(bar.hoveredArrow, TabArrow::None);
  Move(193, y);
  EXPECT_EQ(bar.hoveredArrow, TabArrow::Right);
  SaveForLooking(canvas->image, "right-arrow-hovered");
}

TEST_F(TabBarTest, AQuickSecondClickOnAnArrowScrollsAgain) {
  TabBarTheme theme = TestTheme();
  theme.font.setPixelSize(40);
  Build(theme);
  AddTab(*canvas, -1, QString::fromUtf8("Третья"), QImage(), 5);
  QCoreApplication::sendPostedEvents(canvas);
  ASSERT_EQ(canvas->bar.lastFirstVisible, 2);
  Press(193, 17);
  Release(193, 17);
  EXPECT_EQ(DoubleClick(193, 17), 0);  // over an arrow a double-click is no request
  Release(193, 17);
  EXPECT_EQ(canvas->bar.firstVisible, 2);
}

}  // namespace
}  // namespace zelvo::views
