/*
 * Translates Qt events of the watched controls into the dispatch's event types and passes each to
 * the report_ callback. TypeOf picks the type, and events it maps to -1 go unreported.
 */
#include "app/gui/ControlEvents.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace zelvo::app {

void ControlEventFilter::Watch(QWidget* control) {
  control->installEventFilter(this);
}

namespace {

// The report an event makes, or -1 for none.
int32_t TypeOf(const QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<const QKeyEvent*>(event)->key();
      return key == Qt::Key_Return || key == Qt::Key_Enter ? kEnterKey : -1;
    }
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so without this case a quick second
    // press would report only its release.
    case QEvent::MouseButtonDblClick:
      return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton ? kLeftPressed : -1;
    case QEvent::MouseButtonRelease: {
      const Qt::MouseButton button = static_cast<const QMouseEvent*>(event)->button();
      if (button == Qt::LeftButton) return kLeftReleased;
      return button == Qt::RightButton ? kRightClick : -1;
    }
    case QEvent::FocusIn:
      return kFocusGained;
    case QEvent::FocusOut:
      return kFocusLost;
    default:
      return -1;
  }
}

}  // namespace

bool ControlEventFilter::eventFilter(QObject* watched, QEvent* event) {
  const int32_t type = TypeOf(event);
  // The widget check makes the downcast below valid, as a filter can sit on any QObject.
  if (type >= 0 && watched->isWidgetType())
    report_(static_cast<QWidget*>(watched), static_cast<EventType>(type));
  return false;
}

}  // namespace zelvo::app
