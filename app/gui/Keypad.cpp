#include "app/gui/Keypad.h"

namespace zelvo::app {

namespace {

constexpr KeypadBinding kBindings[] = {
    {0x65, KeypadAction::FlipJogMode},
    {0x60, KeypadAction::Stop},
    {0x6F, KeypadAction::Jog, JogMotion::APlus},
    {0x6A, KeypadAction::Jog, JogMotion::AMinus},
    {0x6D, KeypadAction::Jog, JogMotion::ZPlus},
    {0x6B, KeypadAction::Jog, JogMotion::ZMinus},
    {0x68, KeypadAction::Jog, JogMotion::YPlus},
    {0x62, KeypadAction::Jog, JogMotion::YMinus},
    {0x64, KeypadAction::Jog, JogMotion::XMinus},
    {0x66, KeypadAction::Jog, JogMotion::XPlus},
    {0x67, KeypadAction::Jog, JogMotion::XMinusYPlus},
    {0x69, KeypadAction::Jog, JogMotion::XPlusYPlus},
    {0x61, KeypadAction::Jog, JogMotion::XMinusYMinus},
    {0x63, KeypadAction::Jog, JogMotion::XPlusYMinus},
};

// Keypad operator keys by their Qt names.
int32_t KeypadOperatorKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Asterisk:
      return 0x6A;
    case Qt::Key_Plus:
      return 0x6B;
    case Qt::Key_Minus:
      return 0x6D;
    case Qt::Key_Period:
    case Qt::Key_Comma:
      return 0x6E;
    case Qt::Key_Slash:
      return 0x6F;
    default:
      return 0;
  }
}

// Keypad keys with NumLock off carry their second meaning; the pendant knows them by place.
int32_t KeypadNavigationKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Insert:
      return 0x60;
    case Qt::Key_End:
      return 0x61;
    case Qt::Key_Down:
      return 0x62;
    case Qt::Key_PageDown:
      return 0x63;
    case Qt::Key_Left:
      return 0x64;
    case Qt::Key_Clear:
      return 0x65;
    case Qt::Key_Right:
      return 0x66;
    case Qt::Key_Home:
      return 0x67;
    case Qt::Key_Up:
      return 0x68;
    case Qt::Key_PageUp:
      return 0x69;
    case Qt::Key_Delete:
      return 0x6E;
    default:
      return 0;
  }
}

}  // namespace

int32_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers) {
  switch (qtKey) {
    // Modifier and lock keys are no keys of their own: a keyboard presses NumLock around a
    // keypad key when it makes the digit, and Shift may be held with anything.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_NumLock:
    case Qt::Key_CapsLock:
    case Qt::Key_ScrollLock:
      return kNoKey;
    default:
      break;
  }
  if (modifiers & Qt::KeypadModifier) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 0x60 + (qtKey - Qt::Key_0);
    if (const int32_t op = KeypadOperatorKey(qtKey)) return op;
    if (const int32_t place = KeypadNavigationKey(qtKey)) return place;
    return kOtherKey;
  }
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
    return qtKey;  // the character code, as the machine names these keys
  return kOtherKey;
}

KeypadBinding FindKeypadBinding(int32_t virtualKey) {
  for (const KeypadBinding& binding : kBindings)
    if (binding.virtualKey == virtualKey) return binding;
  return {virtualKey, KeypadAction::None};
}

bool LatchKeyPress(KeyLatch& latch, int32_t virtualKey) {
  if (latch.latchedKey != 0) return false;
  latch.latchedKey = virtualKey;
  return true;
}

void LatchKeyRelease(KeyLatch& latch, int32_t virtualKey) {
  if (latch.latchedKey == virtualKey) latch.latchedKey = 0;
}

}  // namespace zelvo::app
