#include "app/gui/InputGate.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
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

// A box that an operation shows while it waits must still take its answer.
bool InsideModalWindow(QObject* watched) {
  const QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return false;
  if (const auto* widget = qobject_cast<const QWidget*>(watched)) return modal->isAncestorOf(widget) || widget == modal;
  if (const auto* window = qobject_cast<const QWindow*>(watched)) return window == modal->windowHandle();
  return false;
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
  return blocked_ > 0 && IsUserInput(event->type()) && !InsideModalWindow(watched);
}

}  // namespace zelvo::app
