#include "app/gui/InputGate.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zelvo::app {

namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

void InputGate::ReleaseAll() {
  for (int32_t key = 0; key < 256; ++key) held_.Set(key, false);
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<const QKeyEvent*>(event);
      if (!key->isAutoRepeat())
        held_.Set(VirtualKeyOf(key->key(), key->modifiers()), event->type() == QEvent::KeyPress);
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      if (static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton)
        held_.Set(kLeftButtonKey, event->type() == QEvent::MouseButtonPress);
      break;
    case QEvent::ApplicationDeactivate:
      ReleaseAll();
      break;
    default:
      break;
  }
  return blocked_ > 0 && IsUserInput(event->type());
}

}  // namespace zelvo::app
