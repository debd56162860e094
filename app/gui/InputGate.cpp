#include "app/gui/InputGate.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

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
  if (const auto* widget = qobject_cast<const QWidget*>(watched))
    return modal->isAncestorOf(widget) || widget == modal;
  if (const auto* window = qobject_cast<const QWindow*>(watched))
    return window == modal->windowHandle();
  return false;
}

// A field the operator types into: there a keypad digit is a digit.
bool EditsText(const QWidget* widget) {
  if (!widget || !widget->isEnabled()) return false;
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
  return false;
}

}  // namespace

InputGate::InputGate(QWidget* window, std::function<void(int32_t)> onKeypad)
    : QObject(window), window_(window), onKeypad_(std::move(onKeypad)) {}

void InputGate::ReleaseAll() {
  for (int32_t key = 0; key < 256; ++key) held_.Set(key, false);
  latch_.latchedKey = 0;
  pendingPress_ = 0;
}

void InputGate::NoteOtherKey(int32_t virtualKey, bool down) {
  if (virtualKey == kNoKey) return;
  if (!down) {
    LatchKeyRelease(latch_, virtualKey);
    return;
  }
  if (latch_.latchedKey != 0 && !held_.IsHeld(latch_.latchedKey)) latch_.latchedKey = 0;
  LatchKeyPress(latch_, virtualKey);
}

void InputGate::Unblock() {
  if (--blocked_ > 0 || pendingPress_ == 0) return;
  // The press came while an operation held input back; it is acted on now, after the event
  // that ended the operation. Its release, if it came too, stops the jog at once.
  const int32_t key = pendingPress_;
  pendingPress_ = 0;
  QMetaObject::invokeMethod(
      this,
      [this, key] {
        if (Blocked()) {
          pendingPress_ = key;  // another operation holds input back: after that one, then
        } else {
          Press(key);
        }
      },
      Qt::QueuedConnection);
}

void InputGate::Press(int32_t virtualKey) {
  if (LatchKeyPress(latch_, virtualKey) && onKeypad_) onKeypad_(virtualKey);
}

bool InputGate::InMainWindow(QObject* watched) const {
  if (const auto* widget = qobject_cast<const QWidget*>(watched))
    return widget->window() == window_;
  return watched == window_->windowHandle();
}

// A key event reaches the main window's platform window first and then the widget with the
// keyboard. A press is acted on at the widget, or at the platform window while input is held
// back (the widget never sees it then); a release frees the key wherever it is seen first.
bool InputGate::RouteKeypad(QObject* watched, const QKeyEvent& key, int32_t virtualKey) {
  const bool atWindow = qobject_cast<QWidget*>(watched) == nullptr;
  const bool typing = EditsText(QApplication::focusWidget());
  if (key.type() == QEvent::KeyRelease) {
    if (!key.isAutoRepeat()) {
      held_.Set(virtualKey, false);
      LatchKeyRelease(latch_, virtualKey);
      if (pendingPress_ == virtualKey && !Blocked()) pendingPress_ = 0;
    }
    return atWindow ? Blocked() : !typing;
  }
  if (QApplication::activeModalWidget() || typing) return false;
  if (atWindow && !Blocked()) return false;
  if (key.isAutoRepeat()) return true;  // the latch's business: the held key does not act again
  // A latched key whose release went elsewhere (another window had the keyboard) is free.
  if (latch_.latchedKey != 0 && !held_.IsHeld(latch_.latchedKey)) latch_.latchedKey = 0;
  held_.Set(virtualKey, true);
  if (Blocked()) {
    pendingPress_ = virtualKey;
  } else {
    Press(virtualKey);
  }
  return true;
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<const QKeyEvent*>(event);
      const int32_t virtualKey = VirtualKeyOf(key->key(), key->modifiers());
      if ((key->modifiers() & Qt::KeypadModifier) &&
          FindKeypadBinding(virtualKey).action != KeypadAction::None && InMainWindow(watched)) {
        if (RouteKeypad(watched, *key, virtualKey)) return true;
        break;  // on to the widget, or into the text field
      }
      if (!key->isAutoRepeat() && virtualKey != kNoKey)
        held_.Set(virtualKey, event->type() == QEvent::KeyPress);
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
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
      // The main window lost the keyboard, or a dialog opened over it: the release of a held
      // key or button would go elsewhere, so the jog stops now.
      if (watched == window_) ReleaseAll();
      break;
    default:
      break;
  }
  return blocked_ > 0 && IsUserInput(event->type()) && !InsideModalWindow(watched);
}

}  // namespace zelvo::app
