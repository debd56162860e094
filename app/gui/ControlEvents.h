// Forty-one controls tell the dispatch more than a click: the left button going down and up
// (a jog runs while a jog button is held), the right click (bases, favourites, zeros) and
// the Enter key in a field. An event filter watches them and reports each such event; the
// control itself still gets the event as usual.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

class QWidget;

namespace zelvo::app {

// Event types as the dispatch sees them.
enum EventType : int32_t {
  kLeftClick = 0,   // a plain control's own click
  kRightClick = 1,  // right button released
  kFocusGained = 200,
  kFocusLost = 201,
  kEnterKey = 100,
  kLeftPressed = 0x65,
  kLeftReleased = 0x66,
};

class ControlEventFilter : public QObject {
 public:
  using Report = std::function<void(QWidget* control, EventType type)>;
  ControlEventFilter(Report report, QObject* parent)
      : QObject(parent), report_(std::move(report)) {}

  // Starts reporting the control's events.
  void Watch(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Report report_;
};

}  // namespace zelvo::app
