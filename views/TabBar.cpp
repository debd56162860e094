/*
 * Draws a strip of tabs into an off-screen image and turns mouse and wheel input into selecting,
 * dragging, reordering and scrolling. TabBarCanvas::event translates Qt events into TabEvent
 * values for HandleTabBarEvent, which applies the input, lays the tabs out afresh and repaints the
 * image; paintEvent merely copies that image to the screen. Input is therefore tested against the
 * rectangles of the previous layout, which are the ones the user sees. The shared state sits in
 * TabBar: items owns the tabs, while selectedTab, hoveredTab, pressedTab and draggedTab are plain
 * pointers into it. AddTab and SetTabState change the items and post a refresh, so positions and
 * draw states stay old until that refresh runs.
 */
#include "views/TabBar.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zelvo::views {
namespace {

constexpr uint32_t kBothArrows = kTabBarLeftArrow | kTabBarRightArrow;
constexpr int32_t kDragThreshold = 4;  // pixels in x or y before a press becomes a drag
constexpr int32_t kSnapDistance = 24;  // pixels within which a dragged tab leans to its slot
constexpr int32_t kWheelNotch = 120;   // eighths of a degree per wheel notch

// Colours are packed with red in the lowest byte, then green, blue and alpha, so the shifts used
// here are 0, 8 and 16.
uint32_t ChannelOf(uint32_t colour, int shift) {
  return (colour >> shift) & 0xFF;
}

uint32_t WithAlpha(uint32_t colour, uint32_t alpha) {
  return (colour & 0xFFFFFF) | (alpha << 24);
}

QColor ToQColor(uint32_t colour) {
  return QColor(int(ChannelOf(colour, 0)), int(ChannelOf(colour, 8)), int(ChannelOf(colour, 16)),
                int(AlphaOf(colour)));
}

uint32_t FromQColor(const QColor& colour, uint32_t alpha) {
  return Rgba(uint32_t(colour.red()), uint32_t(colour.green()), uint32_t(colour.blue()), alpha);
}

// Alpha is 0 because these values serve as per-channel amounts for LightenColour and DarkenColour,
// which take their alpha from the other operand.
uint32_t Grey(uint32_t amount) {
  return Rgba(amount, amount, amount, 0);
}

// If the limits cross, low wins: IntervalOf(5, 0, -1) gives 0. std::clamp would be undefined for
// such limits.
int32_t IntervalOf(int32_t value, int32_t low, int32_t high) {
  return std::max(low, std::min(value, high));
}

// Right and bottom edges are exclusive: a box at x 10 with width 5 holds columns 10 to 14.
bool Contains(const TabRect& r, int32_t x, int32_t y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

bool ArrowsShown(const TabBar& bar) {
  return (bar.attributes & kBothArrows) != 0;
}

int32_t TabCount(const TabBar& bar) {
  return int32_t(bar.items.size());
}

// ---- layout

// Pixels that tabs `from` .. last take along the bar; neighbours share one outline column.
int32_t ExtentFrom(const TabBar& bar, int32_t from) {
  // Each tab adds its width less the shared column, and the leading 1 pays for the last tab's
  // closing edge. Widths 100 and 80 give 1 + 99 + 79 = 179. With no tabs from `from` onwards the
  // result is 1.
  int32_t extent = 1;
  for (int32_t i = from; i < TabCount(bar); ++i) extent += bar.items[i]->width - 1;
  return extent;
}

// Room for tabs between the margins, less what the arrows and the left fade take.
int32_t AvailableLength(const TabBar& bar, int32_t canvasWidth) {
  const TabBarTheme& t = bar.theme;
  int32_t length = canvasWidth - 2 * t.margin;
  if (bar.attributes & kTabBarLeftArrow) {
    length -= t.arrowAreaWidth;
    // The left fade takes room only while something is scrolled off, so the result depends on
    // firstVisible and must be asked for again after that changes. PlaceTabs adds the same amounts
    // to its start.
    if (bar.firstVisible > 0) length -= t.fadeWidth;
  }
  if (bar.attributes & kTabBarRightArrow) length -= t.arrowAreaWidth;
  return length;
}

// Needs the bar's font and must run before any extent is computed, since the later layout steps
// work from item->width. The width comes from shownText, not from text.
void MeasureTabs(TabBar& bar) {
  const QFontMetrics metrics(bar.font);
  for (auto& item : bar.items) {
    const int32_t width = metrics.horizontalAdvance(item->shownText) + 2 * bar.theme.textPadding;
    item->width = IntervalOf(width, bar.minTabWidth, bar.maxTabWidth);
    item->row = 0;
  }
}

// Scrolls back towards the start while the tabs from the one before the first visible fit;
// away from the start the fade and both arrows must fit as well.
void TakeTabsBackIn(TabBar& bar, int32_t length) {
  const int32_t reserve = 2 * bar.theme.arrowAreaWidth + bar.theme.fadeWidth;
  while (bar.firstVisible > 0) {
    // Steps back one tab at a time and stops at the first that would overflow, so firstVisible can
    // only fall here. Index 0 gets the full length because nothing is then hidden on the left.
    const int32_t candidate = bar.firstVisible - 1;
    const int32_t limit = candidate >= 1 ? length - reserve : length;
    if (ExtentFrom(bar, candidate) >= limit) break;
    bar.firstVisible = candidate;
  }
}

// The smallest first visible index from which every remaining tab fits.
int32_t FindLastFirstVisible(const TabBar& bar, int32_t canvasWidth) {
  const TabBarTheme& t = bar.theme;
  const int32_t withArrows = canvasWidth - 2 * t.margin - 2 * t.arrowAreaWidth;
  for (int32_t first = 0; first < TabCount(bar); ++first) {
    // Starting at tab 0 there is no left fade to make room for; from any later tab there is.
    const int32_t length = first > 0 ? withArrows - t.fadeWidth : withArrows;
    if (ExtentFrom(bar, first) <= length) return first;
  }
  // Not even the last tab fits by itself, so scrolling may go as far as that tab. The max keeps
  // the result at 0 for an empty bar.
  return std::max(0, TabCount(bar) - 1);
}

// Shows both arrows when the tabs do not fit, and settles the scroll range.
void DecideArrows(TabBar& bar, int32_t canvasWidth) {
  // The arrows are decided from nothing on each layout, so they vanish again once the tabs fit.
  bar.attributes &= ~kBothArrows;
  // Runs at most twice. The first pass measures without arrows; if the tabs overflow, both bits
  // are set and the length is measured again, because the arrows themselves take room. The second
  // pass then leaves through ArrowsShown.
  for (;;) {
    const int32_t length = AvailableLength(bar, canvasWidth);
    TakeTabsBackIn(bar, length);
    // Comparing the extent less 1 lets an exact fit pass: an extent of 179 in a length of 179
    // gives 178 < 179, and no arrows appear.
    if (ArrowsShown(bar) || TabCount(bar) == 0 || ExtentFrom(bar, 0) - 1 < length) break;
    bar.attributes |= kBothArrows;
  }
  if (!ArrowsShown(bar)) {
    bar.firstVisible = 0;
    bar.lastFirstVisible = 0;
    return;
  }
  bar.lastFirstVisible = FindLastFirstVisible(bar, canvasWidth);
  // PlaceTabs indexes the items with firstVisible, so a value kept from an earlier layout has to
  // be brought back into range first.
  bar.firstVisible = IntervalOf(bar.firstVisible, 0, bar.lastFirstVisible);
}

// Left edges along the bar. While scrolled, the tab before the first visible one ends under
// the fade; the first tab that does not fit runs under the right fade, later ones are hidden.
void PlaceTabs(TabBar& bar, int32_t canvasWidth) {
  const TabBarTheme& t = bar.theme;
  const bool arrows = ArrowsShown(bar);
  int32_t start = t.margin;
  if (arrows) start += t.arrowAreaWidth;
  if (arrows && bar.firstVisible > 0) start += t.fadeWidth;
  // With arrows shown this comes to canvasWidth - margin - arrowAreaWidth whether or not the bar
  // is scrolled, since the fade is added to start and taken off the length. TabsOverrun tests
  // against the same edge.
  const int32_t end = start + AvailableLength(bar, canvasWidth);
  // Tabs not reached below keep an outdated position, so everything that reads positions or
  // rectangles has to check visible first.
  for (auto& item : bar.items) item->visible = 0;
  if (bar.firstVisible > 0) {
    TabItem& peeking = *bar.items[bar.firstVisible - 1];
    // The extra 1 makes its last column coincide with the first column of the tab at start, as
    // between other neighbours.
    peeking.position = start - peeking.width + 1;
    peeking.visible = 1;
  }
  int32_t x = start;
  for (int32_t i = bar.firstVisible; i < TabCount(bar); ++i) {
    TabItem& item = *bar.items[i];
    item.position = x;
    item.visible = 1;
    // The tab that crosses the end has already been marked visible, so it is still drawn, cut off;
    // the tabs after it stay hidden.
    if (x + item.width > end) break;
    x += item.width - 1;
  }
}

// The dragged tab follows the pointer, leaning towards its slot while the pointer is near it.
void FollowPointer(TabBar& bar) {
  TabItem* dragged = bar.draggedTab;
  // Has to run after PlaceTabs, because dragged->position is read here as the tab's slot and then
  // overwritten with the place where it is drawn.
  if (!dragged || !dragged->visible) return;
  // The tab is centred on the pointer, wherever on the tab it was pressed.
  const int32_t target = bar.mouseX - dragged->width / 2;
  const int32_t distance = std::abs(dragged->position - target);
  int32_t position = target;
  if (distance <= kSnapDistance) {
    // The weight grows with the square of the distance. At 12 pixels it is 0.25, so the tab moves
    // only 3 pixels from its slot; at 24 it is 1, which meets the free-following case without a
    // jump.
    const float f = float(distance) / kSnapDistance * (float(distance) / kSnapDistance);
    position = int32_t(std::nearbyint((1 - f) * float(dragged->position) + f * float(target)));
  }
  int32_t end = 0;
  for (const auto& item : bar.items)
    if (item->visible) end = std::max(end, item->position + item->width);
  const int32_t low = bar.theme.margin + (ArrowsShown(bar) ? bar.theme.arrowAreaWidth : 0);
  // Holds the tab between the left margin or arrow and the right edge of the last visible tab. The
  // inner max keeps the upper limit from falling below the lower one when the tab is wider than
  // that space.
  dragged->position = IntervalOf(position, low, std::max(low, end - dragged->width));
}

// The order of the tests is the precedence: a disabled tab looks disabled even when selected, and
// a selected tab being dragged is drawn as dragged, so ShapeTabs does not enlarge it.
int32_t DrawStateOf(const TabBar& bar, const TabItem& item) {
  if (item.disabled) return TabDisabled;
  if (&item == bar.draggedTab) return TabDragged;
  if (&item == bar.selectedTab || item.selected) return TabSelected;
  if (&item == bar.hoveredTab) return TabHovered;
  return TabNormal;
}

// Draw states, rectangles and text positions; the selected tab stands taller and wider.
void ShapeTabs(TabBar& bar, int32_t canvasHeight) {
  const int32_t textHeight = QFontMetrics(bar.font).height();
  for (auto& owned : bar.items) {
    TabItem& item = *owned;
    item.drawState = DrawStateOf(bar, item);
    // The extra pixel of height puts the bottom edge just below the canvas. The selected tab's 4
    // extra pixels go upwards only, so its bottom edge stays level with the others.
    item.rect = {item.position, canvasHeight - bar.tabHeight, item.width, bar.tabHeight + 1};
    item.textInset = bar.theme.textPadding;
    if (item.drawState == TabSelected) {
      item.rect = {item.rect.x - 2, item.rect.y - 4, item.rect.width + 4, item.rect.height + 4};
      // The 2 extra pixels cancel the 2 by which the rectangle moved left, so the text does not
      // shift sideways when a tab becomes selected.
      item.textInset = bar.theme.textPadding + 2;
    }
    item.textX = item.rect.x + item.textInset;
    item.textY = item.rect.y + (item.rect.height - textHeight) / 2;
  }
}

// ---- arrows

TabRect ArrowBox(const TabBar& bar, TabArrow arrow, int32_t canvasWidth, int32_t canvasHeight) {
  const TabBarTheme& t = bar.theme;
  const int32_t half = t.arrowAreaWidth / 2;
  const int32_t centreX = arrow == TabArrow::Left ? half : canvasWidth - half;
  // Centres the box in the part of the canvas below the top margin, not in the whole canvas.
  const int32_t centreY = (t.margin + canvasHeight) / 2;
  return {centreX - half, centreY - t.arrowBoxHeight / 2, t.arrowAreaWidth, t.arrowBoxHeight};
}

// TabArrow::None can never scroll, which lets EndInput pass hoveredArrow without checking it
// first.
bool CanScroll(const TabBar& bar, TabArrow arrow) {
  if (arrow == TabArrow::Left) return bar.firstVisible > 0;
  return arrow == TabArrow::Right && bar.firstVisible < bar.lastFirstVisible;
}

// ---- input

bool IsLeftPress(const TabEvent& e) {
  return e.type == TabEventType::LeftDown || e.type == TabEventType::DoubleClick;
}

// The visible tab under the pointer; where outlines overlap the later tab wins.
TabItem* TabUnderPointer(const TabBar& bar) {
  TabItem* found = nullptr;
  for (const auto& item : bar.items)
    if (item->visible && Contains(item->rect, bar.mouseX, bar.mouseY)) found = item.get();
  return found;
}

void Scroll(TabBar& bar, int32_t by) {
  // The upper limit is the one found by the last layout, so large wheel steps stop at the ends of
  // the range.
  bar.firstVisible = IntervalOf(bar.firstVisible + by, 0, bar.lastFirstVisible);
}

// One arrow's hover, press and release; a click scrolls by one tab.
void ArrowInput(TabBar& bar, const TabEvent& e, TabArrow arrow, int32_t w, int32_t h) {
  if (!Contains(ArrowBox(bar, arrow, w, h), bar.mouseX, bar.mouseY)) return;
  bar.hoveredArrow = arrow;
  // An arrow lies over tabs that run beneath it. Dropping the hovered tab here keeps the same
  // press from also selecting the tab underneath.
  bar.hoveredTab = nullptr;
  if (IsLeftPress(e)) bar.pressedArrow = arrow;
  // Scrolls only if the press began on this same arrow; pressing elsewhere and releasing here does
  // nothing. EndInput forgets pressedArrow afterwards, so it has to run after this.
  if (e.type == TabEventType::LeftUp && bar.pressedArrow == arrow && CanScroll(bar, arrow))
    Scroll(bar, arrow == TabArrow::Left ? -1 : 1);
}

void ScrollInput(TabBar& bar, const TabEvent& e, int32_t w, int32_t h) {
  if (!ArrowsShown(bar)) return;
  if (e.type == TabEventType::Wheel) Scroll(bar, e.wheelDelta * bar.theme.wheelDirection);
  ArrowInput(bar, e, TabArrow::Left, w, h);
  ArrowInput(bar, e, TabArrow::Right, w, h);
}

// A left press selects the tab under the pointer and may start a drag; a disabled tab
// takes no part.
void PressTab(TabBar& bar, TabItem& tab) {
  if (tab.disabled) return;
  // Recorded before the check for the selected tab, so a tab that is already selected can be
  // dragged too, though it reports no new selection.
  bar.pressedTab = &tab;
  bar.pressX = bar.mouseX;
  bar.pressY = bar.mouseY;
  if (&tab == bar.selectedTab) return;
  bar.result = TabResultSelected;
  for (auto& item : bar.items) item->selected = 0;
  tab.selected = 1;
  bar.selectedTab = &tab;
}

void TabInput(TabBar& bar, const TabEvent& e) {
  if (bar.hoveredTab && IsLeftPress(e)) PressTab(bar, *bar.hoveredTab);
  if (bar.hoveredTab && e.type == TabEventType::MiddleDown) bar.middlePressedTab = bar.hoveredTab;
  if (e.type == TabEventType::MiddleUp) {
    // Press and release must be on the same tab for a middle click to count. The pressed tab is
    // forgotten on every middle release, whether it matched or not.
    if (bar.middlePressedTab && bar.middlePressedTab == bar.hoveredTab &&
        bar.theme.middleClickRequest) {
      bar.result = TabResultMiddleClick;
      bar.draggedTab = nullptr;
      bar.pressedTab = nullptr;
    }
    bar.middlePressedTab = nullptr;
  }
  // The movement must exceed the threshold on one axis: 4 pixels is still a click, 5 starts the
  // drag.
  if (e.type == TabEventType::MouseMove && bar.pressedTab && !bar.draggedTab &&
      (std::abs(bar.mouseX - bar.pressX) > kDragThreshold ||
       std::abs(bar.mouseY - bar.pressY) > kDragThreshold))
    bar.draggedTab = bar.pressedTab;
}

void EndInput(TabBar& bar, const TabEvent& e) {
  // The drag ends before ProcessInput gets to SwapDragged, so a release never reorders; the layout
  // that follows puts the tab back in its slot.
  if (e.type == TabEventType::LeftUp) {
    bar.pressedTab = nullptr;
    bar.draggedTab = nullptr;
    bar.pressedArrow = TabArrow::None;
  }
  // A Leave event carries the last known position, from which TabUnderPointer may just have found
  // the same tab again, so the hover has to be cleared afterwards.
  if (e.type == TabEventType::Leave) bar.hoveredTab = nullptr;
  if (e.type == TabEventType::DoubleClick && !bar.hoveredTab &&
      bar.hoveredArrow == TabArrow::None && bar.theme.doubleClickRequest)
    bar.result = TabResultDoubleClick;
  // Comes after the double-click test, so that a double-click on an arrow at the end of its range
  // is not taken for one on empty space. It also follows any scroll, so an arrow loses its
  // highlight as soon as it reaches its end.
  if (!CanScroll(bar, bar.hoveredArrow)) bar.hoveredArrow = TabArrow::None;
}

// Expects a valid item at left and at left + 1. The positions set here are provisional, just good
// enough for SwapDragged to test the next neighbour; PlaceTabs works them all out again.
void SwapItems(TabBar& bar, int32_t left) {
  TabItem& a = *bar.items[left];
  TabItem& b = *bar.items[left + 1];
  b.position = a.position;
  a.position = b.position + b.width - 1;
  std::swap(bar.items[left], bar.items[left + 1]);
}

// The dragged tab changes places with the neighbours the pointer has passed.
void SwapDragged(TabBar& bar) {
  int32_t i = IndexOfTab(bar, bar.draggedTab);
  if (i < 0) return;
  bool moved = false;
  while (i + 1 < TabCount(bar) && bar.items[i + 1]->visible &&
         bar.items[i + 1]->position < bar.mouseX) {
    SwapItems(bar, i);
    ++i;
    moved = true;
  }
  // The tab peeking out from under the left fade is the furthest the dragged tab can go; tabs
  // hidden before it have no current position.
  const int32_t lowest = std::max(0, bar.firstVisible - 1);
  // Skipped after a move to the right, so a single event moves the tab in one direction only.
  while (!moved && i - 1 >= lowest) {
    const TabItem& previous = *bar.items[i - 1];
    // The smaller width prevents flicker between tabs of unequal size. With a 150 wide neighbour
    // at 100 and a 60 wide dragged tab, the swap waits until the pointer is left of 160. The
    // neighbour then starts at 159, and no whole pixel left of 160 lies beyond that, so the next
    // event does not swap them back.
    if (bar.mouseX >= previous.position + std::min(previous.width, bar.draggedTab->width)) break;
    SwapItems(bar, i - 1);
    --i;
    bar.result = TabResultMoved;
  }
  if (moved) bar.result = TabResultMoved;
}

void ProcessInput(TabBar& bar, const TabEvent& e, int32_t w, int32_t h) {
  bar.mouseX = e.x;
  bar.mouseY = e.y;
  bar.result = TabResultNone;
  bar.hoveredArrow = TabArrow::None;
  // The hovered tab is not looked up again during a drag, so the tabs being passed do not light
  // up.
  if (!bar.draggedTab) bar.hoveredTab = TabUnderPointer(bar);
  // Arrows come before tabs because ArrowInput may take the hovered tab away, and EndInput comes
  // last because it clears the press state that both of them read.
  ScrollInput(bar, e, w, h);
  TabInput(bar, e);
  EndInput(bar, e);
  if (bar.draggedTab && bar.result == TabResultNone) SwapDragged(bar);
}

// ---- drawing

// The colour a tab's gradient is built around: its face, lit while hovered, selected or dragged.
uint32_t BaseColourOf(const TabItem& item, const TabBarTheme& theme) {
  if (item.drawState == TabHovered) return LightenColour(item.faceColour, theme.hoverLightening);
  if (item.drawState == TabSelected || item.drawState == TabDragged)
    return LightenColour(item.faceColour, theme.selectedLightening);
  return item.faceColour;
}

QLinearGradient TabGradient(const TabItem& item, const TabBarTheme& theme) {
  const int32_t state = item.drawState;
  const uint32_t b = BaseColourOf(item, theme);
  // Disabled and dragged tabs get a fixed transparency so that what lies behind shows through; the
  // others keep the alpha of their face colour.
  const uint32_t alpha = state == TabDisabled  ? 128
                         : state == TabDragged ? 192
                                               : AlphaOf(item.faceColour);
  QLinearGradient gradient(0, item.rect.y, 0, item.rect.y + item.rect.height - 1);
  auto stop = [&](qreal at, uint32_t colour) {
    gradient.setColorAt(at, ToQColor(WithAlpha(colour, alpha)));
  };
  if (state == TabSelected || state == TabDragged) {
    stop(0.0, LightenColour(b, Grey(16)));
    stop(0.5, b);
    stop(1.0, DarkenColour(b, Grey(16)));
  } else {
    stop(0.0, LightenColour(b, Grey(32)));
    stop(0.5, b);
    stop(0.6, DarkenColour(b, Grey(16)));
    stop(1.0, DarkenColour(b, Grey(48)));
  }
  return gradient;
}

// A rounded tab whose lower corners fall below the canvas, its outline and its text.
void DrawTab(QPainter& p, const TabBar& bar, const TabItem& item) {
  const TabRect& r = item.rect;
  const qreal radius = bar.cornerRadius;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(r.x, r.y, r.width, r.height + 3), radius, radius);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillPath(shape, TabGradient(item, bar.theme));
  const bool disabled = item.drawState == TabDisabled;
  p.setPen(ToQColor(disabled ? WithAlpha(bar.theme.borderColour, 128) : bar.theme.borderColour));
  p.setBrush(Qt::NoBrush);
  // The half-pixel offsets centre the one-pixel pen on whole pixels, which keeps the straight
  // edges sharp under antialiasing.
  p.drawRoundedRect(QRectF(r.x + 0.5, r.y + 0.5, r.width - 1, r.height + 2), radius, radius);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(bar.font);
  p.setPen(ToQColor(disabled ? WithAlpha(item.textColour, 64) : item.textColour));
  // drawText takes the baseline, while textY is the top of the text, hence the added ascent.
  p.drawText(item.textX, item.textY + QFontMetrics(bar.font).ascent(), item.shownText);
}

void DrawTabsWhere(QPainter& p, const TabBar& bar, bool (*wanted)(int32_t state)) {
  for (const auto& item : bar.items)
    if (item->visible && wanted(item->drawState)) DrawTab(p, bar, *item);
}

// The background laid over tabs running under an arrow: opaque up to the arrow's inner edge,
// then fading out.
void DrawFade(QPainter& p, const TabBar& bar, bool left, int32_t w, int32_t h) {
  const TabBarTheme& t = bar.theme;
  const int32_t solid = t.margin + t.arrowAreaWidth;
  // The gradient runs from the arrow's inner edge towards the middle of the bar, so on the right
  // it runs backwards. With w 300, a solid part of 24 and a fade of 16 it goes from 276 down to
  // 260, and the filled rectangle starts at the smaller of the two.
  const int32_t inner = left ? solid : w - solid;
  const int32_t outer = left ? solid + t.fadeWidth : w - solid - t.fadeWidth;
  QLinearGradient fade(inner, 0, outer, 0);
  fade.setColorAt(0.0, ToQColor(WithAlpha(t.backgroundColour, 255)));
  fade.setColorAt(0.5, ToQColor(WithAlpha(t.backgroundColour, 160)));
  fade.setColorAt(1.0, ToQColor(WithAlpha(t.backgroundColour, 0)));
  p.fillRect(left ? 0 : w - solid, 0, solid, h, ToQColor(WithAlpha(t.backgroundColour, 255)));
  p.fillRect(std::min(inner, outer), 0, t.fadeWidth, h, fade);
}

// Whether a tab runs on under the right arrow: more tabs follow, or the last one is cut.
bool TabsOverrun(const TabBar& bar, int32_t canvasWidth) {
  const int32_t end = canvasWidth - bar.theme.margin - bar.theme.arrowAreaWidth;
  for (const auto& item : bar.items)
    if (item->visible && item->position + item->width > end) return true;
  return false;
}

// The small button face under a hovered arrow, lit from above, or from below while pressed.
void DrawArrowFace(QPainter& p, const TabBar& bar, const TabRect& box, bool pressed) {
  const TabBarTheme& t = bar.theme;
  QLinearGradient face(0, box.y, 0, box.y + box.height - 1);
  const QColor light = ToQColor(LightenColour(t.tabFaceColour, Grey(16)));
  const QColor dark = ToQColor(DarkenColour(t.tabFaceColour, Grey(16)));
  face.setColorAt(0.0, pressed ? dark : light);
  face.setColorAt(1.0, pressed ? light : dark);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(ToQColor(WithAlpha(t.borderColour, 128)));
  p.setBrush(face);
  p.drawRoundedRect(QRectF(box.x + 0.5, box.y + 0.5, box.width - 1, box.height - 1), t.cornerRadius,
                    t.cornerRadius);
}

// A filled triangle pointing outwards, its slanted edges softened by faint lines.
void DrawArrowTriangle(QPainter& p, const TabBar& bar, TabArrow arrow, const TabRect& box,
                       uint32_t alpha) {
  const int32_t depth = bar.theme.arrowSize;
  const int32_t cx = box.x + box.width / 2;
  const int32_t cy = box.y + box.height / 2;
  const int32_t dir = arrow == TabArrow::Left ? -1 : 1;
  // The depth is split around the centre so that odd sizes lose nothing. For size 5, the left
  // arrow has its tip at cx - 2 and its base at cx + 3, with the corners 5 above and below cy.
  const QPoint tip(cx + dir * (depth / 2), cy);
  const QPoint top(cx - dir * (depth - depth / 2), cy - depth);
  const QPoint bottom(top.x(), cy + depth);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(ToQColor(WithAlpha(bar.theme.textColour, alpha)));
  p.drawPolygon(QPolygon({tip, top, bottom}));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(ToQColor(WithAlpha(bar.theme.textColour, alpha / 4)));
  p.drawLine(QPointF(tip) + QPointF(0.5, 0.5), QPointF(top) + QPointF(0.5, 0.5));
  p.drawLine(QPointF(tip) + QPointF(0.5, 0.5), QPointF(bottom) + QPointF(0.5, 0.5));
}

void DrawArrow(QPainter& p, const TabBar& bar, TabArrow arrow, int32_t w, int32_t h) {
  const TabRect box = ArrowBox(bar, arrow, w, h);
  const bool hovered = bar.hoveredArrow == arrow;
  if (hovered) DrawArrowFace(p, bar, box, bar.pressedArrow == arrow);
  // Full strength marks an arrow that is hovered and can scroll, half strength one that can
  // scroll, and a faint 32 one at the end of its range.
  DrawArrowTriangle(p, bar, arrow, box, hovered ? 255 : CanScroll(bar, arrow) ? 128 : 32);
}

void DrawTabBar(QPainter& p, const TabBar& bar, int32_t w, int32_t h) {
  p.fillRect(0, 0, w, h, ToQColor(WithAlpha(bar.theme.backgroundColour, 255)));
  // The painting order is the stacking order: plain tabs, the bottom line, the selected tab
  // covering that line, the dragged tab above them, then the fades and finally the arrows, which
  // must not be faded themselves.
  DrawTabsWhere(p, bar, [](int32_t s) { return s != TabSelected && s != TabDragged; });
  if (bar.attributes & kTabBarBottomLine)
    p.fillRect(0, h - 1, w, 1, ToQColor(bar.theme.borderColour));
  DrawTabsWhere(p, bar, [](int32_t s) { return s == TabSelected; });
  DrawTabsWhere(p, bar, [](int32_t s) { return s == TabDragged; });
  if (!ArrowsShown(bar)) return;
  if (bar.firstVisible > 0) DrawFade(p, bar, true, w, h);
  if (TabsOverrun(bar, w)) DrawFade(p, bar, false, w, h);
  DrawArrow(p, bar, TabArrow::Left, w, h);
  DrawArrow(p, bar, TabArrow::Right, w, h);
}

TabEvent EventAt(TabEventType type, const QPointF& at, int32_t wheelDelta) {
  // Rounds down rather than towards zero, so -0.5 becomes -1 and stays outside the bar instead of
  // landing on column 0.
  return {type, int32_t(std::floor(at.x())), int32_t(std::floor(at.y())), wheelDelta};
}

// The second press of a left double-click acts as a press too, so a quick second click on an
// arrow or a tab is not lost.
TabEventType MouseEventType(QEvent::Type type, Qt::MouseButton button) {
  // Tested before the button, because Qt reports no button for a move.
  if (type == QEvent::MouseMove) return TabEventType::MouseMove;
  const bool release = type == QEvent::MouseButtonRelease;
  if (button == Qt::LeftButton) {
    if (type == QEvent::MouseButtonDblClick) return TabEventType::DoubleClick;
    return release ? TabEventType::LeftUp : TabEventType::LeftDown;
  }
  if (button == Qt::MiddleButton)
    return release ? TabEventType::MiddleUp : TabEventType::MiddleDown;
  return TabEventType::Other;
}

int RefreshEventType() {
  // Registered once and kept; a new number on each call would leave TabBarCanvas::event unable to
  // recognise the events posted earlier.
  static const int type = QEvent::registerEventType();
  return type;
}

}  // namespace

uint32_t LightenColour(uint32_t c, uint32_t d) {
  uint32_t out = c & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8)
    out |= std::min<uint32_t>(255, ChannelOf(c, shift) + ChannelOf(d, shift)) << shift;
  return out;
}

uint32_t DarkenColour(uint32_t c, uint32_t d) {
  uint32_t out = c & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    // Signed arithmetic, so that 10 - 16 gives -6 and is cut to 0 instead of wrapping round to a
    // huge value.
    const int32_t channel = int32_t(ChannelOf(c, shift)) - int32_t(ChannelOf(d, shift));
    out |= uint32_t(channel < 1 ? 0 : channel) << shift;
  }
  return out;
}

// Background and tab face share the button colour, so tabs stand out by their gradient and
// outline. Fields not set here keep the values a new TabBarTheme starts with.
TabBarTheme MakeTabBarTheme(const QPalette& palette, const QFont& font) {
  TabBarTheme theme;
  const uint32_t face = FromQColor(palette.color(QPalette::Button), 255);
  theme.backgroundColour = face;
  theme.tabFaceColour = face;
  theme.borderColour = FromQColor(palette.color(QPalette::Dark), 255);
  theme.textColour = FromQColor(palette.color(QPalette::ButtonText), 255);
  theme.font = font;
  return theme;
}

TabItem* FindTab(TabBar& bar, int32_t index) {
  // -3 stands for the selected tab and gives null when there is none.
  if (index == -3) return bar.selectedTab;
  if (index < 0 || index >= TabCount(bar)) return nullptr;
  return bar.items[index].get();
}

// Checks that a remembered pointer still belongs to this bar. IndexOfTab compares addresses
// without reading through the pointer, so one whose tab is gone does no harm in the search.
TabItem* FindTab(TabBar& bar, const TabItem* item) {
  const int32_t index = IndexOfTab(bar, item);
  return index < 0 ? nullptr : bar.items[index].get();
}

int32_t IndexOfTab(const TabBar& bar, const TabItem* item) {
  if (!item) return -1;
  for (int32_t i = 0; i < TabCount(bar); ++i)
    if (bar.items[i].get() == item) return i;
  return -1;
}

void LayoutTabBar(TabBar& bar, int32_t canvasWidth, int32_t canvasHeight) {
  // Fixed by the first layout while still 0; later changes of the canvas height move the tabs but
  // do not resize them.
  if (bar.tabHeight == 0) bar.tabHeight = canvasHeight - bar.theme.margin;
  MeasureTabs(bar);
  // Each step needs the one before: widths decide the arrows, arrows and scroll position decide
  // the slots, the slot is where the dragged tab starts from, and the rectangles are built from
  // the final positions.
  DecideArrows(bar, canvasWidth);
  PlaceTabs(bar, canvasWidth);
  FollowPointer(bar);
  ShapeTabs(bar, canvasHeight);
}

int32_t HandleTabBarEvent(TabBarCanvas& canvas, const TabEvent& event) {
  TabBar& bar = canvas.bar;
  const int32_t w = canvas.width();
  const int32_t h = canvas.height();
  if (canvas.image.size() != canvas.size())
    canvas.image = w > 0 && h > 0 ? QImage(w, h, QImage::Format_RGB32) : QImage();
  QPainter painter;
  // With an empty canvas the event is dropped before any state changes.
  if (canvas.image.isNull() || !painter.begin(&canvas.image)) return TabResultNone;
  // A refresh only lays out and redraws; hover, press and drag stay as the last real input left
  // them.
  if (event.type != TabEventType::Refresh)
    ProcessInput(bar, event, w, h);
  else
    bar.result = TabResultNone;
  LayoutTabBar(bar, w, h);
  DrawTabBar(painter, bar, w, h);
  painter.end();
  bar.refreshPosted = 0;
  canvas.update();
  return bar.result;
}

void RefreshTabBar(TabBarCanvas& canvas) {
  HandleTabBarEvent(canvas, {TabEventType::Refresh, canvas.bar.mouseX, canvas.bar.mouseY, 0});
}

void RequestTabBarRefresh(TabBarCanvas& canvas) {
  // Gathers requests into one event: ten AddTab calls in a row post a single refresh. Any
  // completed redraw clears the flag.
  if (canvas.bar.refreshPosted) return;
  canvas.bar.refreshPosted = 1;
  QCoreApplication::postEvent(&canvas, new QEvent(QEvent::Type(RefreshEventType())));
}

TabBarCanvas* CreateTabBar(QWidget* parent, const TabBarTheme& theme, int32_t x, int32_t y,
                           int32_t width, int32_t height, uint32_t attributes, int32_t window) {
  auto* canvas = new TabBarCanvas(parent);
  // The size has to be set before the refresh below, because the first layout takes the tab height
  // from it.
  canvas->setGeometry(x, y, width, height);
  TabBar& bar = canvas->bar;
  bar.canvas = canvas;
  bar.window = window;
  bar.font = theme.font;
  // Layout alone decides the arrow bits, so the caller's values for them are dropped.
  bar.attributes = attributes & ~kBothArrows;
  bar.cornerRadius = theme.cornerRadius;
  bar.minTabWidth = theme.minTabWidth;
  bar.maxTabWidth = theme.maxTabWidth;
  bar.theme = theme;
  RefreshTabBar(*canvas);
  return canvas;
}

int32_t AddTab(TabBarCanvas& canvas, int32_t position, const QString& text, const QImage& image,
               intptr_t data) {
  TabBar& bar = canvas.bar;
  auto item = std::make_unique<TabItem>();
  item->text = text;
  item->shownText = text;
  item->image = image;
  item->data = data;
  item->textColour = bar.theme.textColour;
  item->faceColour = bar.theme.tabFaceColour;
  item->textInset = bar.theme.textPadding;
  // A negative position or one past the end appends. Existing tabs are held by pointer, so
  // inserting does not invalidate selectedTab and the like.
  const int32_t index = position < 0 || position > TabCount(bar) ? TabCount(bar) : position;
  bar.items.insert(bar.items.begin() + index, std::move(item));
  RequestTabBarRefresh(canvas);
  return index;
}

void SetTabState(TabBarCanvas& canvas, int32_t index, int32_t state, int32_t mask) {
  TabBar& bar = canvas.bar;
  // Unlike FindTab, this does not accept -3: a state can only be set on a tab named by its real
  // index.
  TabItem* item = index == -3 ? nullptr : FindTab(bar, index);
  if (!item) return;
  // mask picks which bits of state apply: bit 0 is disabled, bit 1 is selected. State 3 with mask
  // 1 only disables the tab, while state 0 with mask 2 leaves the whole bar without a selection.
  if (mask & 1) item->disabled = uint8_t(state & 1);
  if (mask & 2) {
    for (auto& other : bar.items) other->selected = 0;
    item->selected = uint8_t((state >> 1) & 1);
  }
  // selectedTab is derived again from the flags so that the two agree; the first flagged tab
  // counts.
  bar.selectedTab = nullptr;
  for (auto& other : bar.items)
    if (other->selected) {
      bar.selectedTab = other.get();
      break;
    }
  RequestTabBarRefresh(canvas);
}

int32_t GetSelectedTab(const TabBarCanvas& canvas) {
  return IndexOfTab(canvas.bar, canvas.bar.selectedTab);
}

intptr_t GetTabData(const TabBarCanvas& canvas, int32_t index) {
  // 0 also answers an index out of range, so it cannot be told apart from a tab whose data is 0.
  if (index < 0 || index >= TabCount(canvas.bar)) return 0;
  return canvas.bar.items[index]->data;
}

// ---- the canvas

TabBarCanvas::TabBarCanvas(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends moves only while a button is held, and hovering would not work.
  setMouseTracking(true);
  // Tells Qt not to erase the background first, since the image covers the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TabBarCanvas::Dispatch(const TabEvent& e) {
  const int32_t result = HandleTabBarEvent(*this, e);
  // Called after layout and drawing are done, so a handler that asks for the selected tab gets the
  // new one.
  if (result != TabResultNone && onResult) onResult(result);
}

bool TabBarCanvas::event(QEvent* event) {
  const int type = event->type();
  if (type == RefreshEventType()) {
    Dispatch({TabEventType::Refresh, bar.mouseX, bar.mouseY, 0});
    return true;
  }
  switch (type) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      Dispatch(EventAt(MouseEventType(event->type(), mouse->button()), mouse->position(), 0));
      return true;
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      const QPoint angle = wheel->angleDelta();
      // A sideways wheel counts when there is no vertical movement.
      wheelRemainder_ += angle.y() != 0 ? angle.y() : angle.x();
      const int32_t notches =
          wheelRemainder_ / kWheelNotch;  // a fine wheel adds up to whole notches
      // The rest keeps its sign and waits for the next event: three steps of 50 make 150, which is
      // one notch with 30 left over.
      wheelRemainder_ -= notches * kWheelNotch;
      if (notches != 0) Dispatch(EventAt(TabEventType::Wheel, wheel->position(), notches));
      return true;
    }
    case QEvent::Leave:
      Dispatch({TabEventType::Leave, bar.mouseX, bar.mouseY, 0});
      break;
    case QEvent::Resize:
      // A resize carries no pointer position, so the last one is reused. The event makes
      // HandleTabBarEvent build an image of the new size, and QWidget still gets its own turn
      // below.
      Dispatch({TabEventType::Other, bar.mouseX, bar.mouseY, 0});
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void TabBarCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!image.isNull()) painter.drawImage(0, 0, image);
}

}  // namespace zelvo::views
