// The self-drawn tab bar of the control panel: tabs with gradients and rounded corners in the
// button colours, a hovered and a raised selected tab, tabs dragged sideways to reorder them and
// scroll arrows when they do not fit. The bar is a plain record attached to a small canvas
// widget; every event of the canvas runs the same three steps (input, layout, drawing) into
// one image, and what happened comes back as a result code.
#pragma once

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zelvo::views {

// Colours are 32-bit with red in the low byte, then green, blue and alpha in the top byte.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}
constexpr uint32_t AlphaOf(uint32_t colour) {
  return colour >> 24;
}

// Adds d's red, green and blue to c's, each channel stopping at 255; c's alpha is kept.
uint32_t LightenColour(uint32_t c, uint32_t d);
// Subtracts d's red, green and blue from c's, a channel stopping at 0; c's alpha is kept.
uint32_t DarkenColour(uint32_t c, uint32_t d);

// The look and feel every tab bar shares.
struct TabBarTheme {
  uint32_t backgroundColour = Rgba(240, 240, 240, 255);
  uint32_t tabFaceColour = Rgba(240, 240, 240, 255);
  uint32_t hoverLightening = Rgba(16, 16, 16, 0);     // added to the face of the hovered tab
  uint32_t selectedLightening = Rgba(16, 16, 16, 0);  // ... of the selected and the dragged tab
  uint32_t borderColour = Rgba(160, 160, 160, 255);   // outlines and the bottom line
  uint32_t textColour = Rgba(0, 0, 0, 255);           // tab texts and the arrows
  QFont font;
  int32_t textPadding = 6;      // pixels left and right of the text inside a tab
  int32_t margin = 4;           // canvas edge to the first tab; the tabs' top clearance
  int32_t arrowSize = 5;        // depth of a scroll arrow's triangle
  int32_t arrowAreaWidth = 12;  // width kept for a scroll arrow
  int32_t arrowBoxHeight = 18;  // height of a scroll arrow's hit box
  int32_t cornerRadius = 3;
  int32_t minTabWidth = 0;
  int32_t maxTabWidth = 32767;
  int32_t fadeWidth = 32;          // the fade-out beside a scroll arrow
  int32_t wheelDirection = -1;     // multiplies the wheel's notches
  int32_t doubleClickRequest = 1;  // a double-click on empty space reports result 1
  int32_t middleClickRequest = 1;  // a middle click on a tab reports result 2
};

// The theme from the system's button face, button shadow and button text colours, all opaque,
// and the given font. Qt's Dark role is the button's shadow (its Shadow role is the far darker
// one of a sunken 3D edge).
TabBarTheme MakeTabBarTheme(const QPalette& palette, const QFont& font);

enum TabDrawState : int32_t {
  TabDisabled = -1,
  TabNormal = 0,
  TabHovered = 1,
  TabSelected = 2,
  TabDragged = 3
};

struct TabRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct TabItem {
  QString text;
  QString shownText;
  uint32_t textColour = 0;
  uint32_t faceColour = 0;
  QImage image;       // kept for the caller; this bar draws no pictures
  intptr_t data = 0;  // the panel page the tab shows
  uint8_t disabled = 0;
  uint8_t selected = 0;
  int32_t width = 0;  // pixels, from the layout
  int32_t row = 0;
  int32_t position = 0;  // left edge along the bar, pixels, from the layout
  uint8_t visible = 0;   // from the layout
  int32_t drawState = TabNormal;
  TabRect rect;  // where the tab is drawn
  int32_t textInset = 6;
  int32_t textX = 0;
  int32_t textY = 0;  // top of the text line
};

// Attribute bits of a bar.
constexpr uint32_t kTabBarBottomLine = 1u << 7;
constexpr uint32_t kTabBarLeftArrow = 1u << 30;   // recomputed by every layout
constexpr uint32_t kTabBarRightArrow = 1u << 31;  // recomputed by every layout

enum class TabArrow : int32_t { None = 0, Left = 1, Right = 2 };

// What HandleTabBarEvent reports.
enum TabBarResult : int32_t {
  TabResultNone = 0,
  TabResultDoubleClick = 1,  // double-click on empty space
  TabResultMiddleClick = 2,  // middle button released on the tab where it was pressed
  TabResultSelected = 3,     // another tab was selected by a left press
  TabResultMoved = 4,        // a dragged tab changed places
};

struct TabBar {
  QWidget* canvas = nullptr;
  int32_t window = -1;
  QFont font;
  uint32_t attributes = 0;
  std::vector<std::unique_ptr<TabItem>> items;  // in order; an item keeps its address when moved
  TabItem* selectedTab = nullptr;
  TabItem* draggedTab = nullptr;
  TabItem* hoveredTab = nullptr;
  TabItem* pressedTab = nullptr;
  int32_t pressX = 0;
  int32_t pressY = 0;
  TabItem* middlePressedTab = nullptr;
  TabArrow hoveredArrow = TabArrow::None;
  TabArrow pressedArrow = TabArrow::None;
  int32_t mouseX = 0;  // canvas pixels of the current event
  int32_t mouseY = 0;
  int32_t result = TabResultNone;
  int32_t firstVisible = 0;  // the first tab shown in full while scrolled
  int32_t lastFirstVisible = 0;
  int32_t tabHeight = 0;  // canvas height - margin, set by the first layout
  int32_t cornerRadius = 3;
  int32_t minTabWidth = 0;
  int32_t maxTabWidth = 32767;
  uint8_t refreshPosted = 0;
  TabBarTheme theme;  // copied at creation
};

// What the canvas hands to HandleTabBarEvent.
enum class TabEventType : int32_t {
  Refresh = -3,  // the posted refresh: layout and drawing only
  Other = 0,     // any other event of the canvas (a resize, a key): redrawn with the last pointer
  MouseMove = 1,
  LeftDown = 2,
  LeftUp = 3,
  MiddleDown = 4,
  MiddleUp = 5,
  DoubleClick = 6,  // the second press of a left double-click
  Wheel = 7,
  Leave = 8,
};

struct TabEvent {
  TabEventType type = TabEventType::Other;
  int32_t x = 0;  // canvas pixels
  int32_t y = 0;
  int32_t wheelDelta = 0;  // notches, positive away from the user
};

// The canvas of one bar: turns its Qt events into TabEvents, runs HandleTabBarEvent on each and
// shows the image the bar drew. `onResult` hears every result other than 0.
class TabBarCanvas final : public QWidget {
 public:
  explicit TabBarCanvas(QWidget* parent);

  TabBar bar;
  QImage image;  // what the last event drew, canvas size
  std::function<void(int32_t result)> onResult;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Dispatch(const TabEvent& event);
  int32_t wheelRemainder_ = 0;  // eighths of a degree not yet a whole notch
};

// Creates a focusable canvas of the given place and size on `parent`, attaches a new bar with
// the theme's values and draws it once.
TabBarCanvas* CreateTabBar(QWidget* parent, const TabBarTheme& theme, int32_t x, int32_t y,
                           int32_t width, int32_t height, uint32_t attributes, int32_t window);

// Inserts a tab before the tab at `position` (-1 or past the end: appends) with the theme's
// colours and requests a refresh. Returns the new tab's index.
int32_t AddTab(TabBarCanvas& canvas, int32_t position, const QString& text, const QImage& image,
               intptr_t data);

// Mask bit 0 sets the disabled flag from state bit 0; mask bit 1 sets the selected flag from
// state bit 1, clearing it on every other tab first. An index without a tab does nothing.
void SetTabState(TabBarCanvas& canvas, int32_t index, int32_t state, int32_t mask);

// Index of the selected tab, -1 if none.
int32_t GetSelectedTab(const TabBarCanvas& canvas);

// The user data of the tab at `index`, 0 if there is none.
intptr_t GetTabData(const TabBarCanvas& canvas, int32_t index);

// -3 the selected tab, 0 .. count - 1 the tab at that index, anything else none.
TabItem* FindTab(TabBar& bar, int32_t index);
// The item itself if it belongs to the bar, else none.
TabItem* FindTab(TabBar& bar, const TabItem* item);
// Index of the item in the bar, -1 if it is not there.
int32_t IndexOfTab(const TabBar& bar, const TabItem* item);

// Lays out and draws at once (after creation and when the window is resized).
void RefreshTabBar(TabBarCanvas& canvas);

// Posts one refresh event to the canvas unless one is pending.
void RequestTabBarRefresh(TabBarCanvas& canvas);

// One event of the canvas: the input (unless it is the posted refresh), the layout and the
// drawing; clears the pending refresh and returns the result code. Nothing is processed or
// drawn when the canvas has no size to draw on.
int32_t HandleTabBarEvent(TabBarCanvas& canvas, const TabEvent& event);

// The layout alone, for the canvas's current size.
void LayoutTabBar(TabBar& bar, int32_t canvasWidth, int32_t canvasHeight);

}  // namespace zelvo::views
