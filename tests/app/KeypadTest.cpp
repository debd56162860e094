// The pendant table of the numeric keypad and its latch.
#include <gtest/gtest.h>

#include "app/gui/Keypad.h"

namespace zelvo::app {
namespace {

// Checks the pendant's key handling without a window or a board. VirtualKeyOf turns a Qt key and
// its modifiers into a code, FindKeypadBinding turns such a code into an action and a motion, and
// the latch and the held keys work on the same codes. The code is thus the one link between the
// tables here, and a changed code has to change in both.
TEST(Keypad, KeysAreNamedByTheirVirtualKeyCodes) {
  struct Row {
    int key;
    Qt::KeyboardModifiers modifiers;
    int32_t code;
  };
  // The modifier decides as much as the key: 6 gives 0x66 on the keypad but '6' on the main block.
  // Keypad Left gives 0x64, the code of keypad 4, so the arrows work as the digits do with NumLock
  // off.
  const Row rows[] = {
      {Qt::Key_0, Qt::KeypadModifier, 0x60},      {Qt::Key_6, Qt::KeypadModifier, 0x66},
      {Qt::Key_9, Qt::KeypadModifier, 0x69},      {Qt::Key_Asterisk, Qt::KeypadModifier, 0x6A},
      {Qt::Key_Plus, Qt::KeypadModifier, 0x6B},   {Qt::Key_Minus, Qt::KeypadModifier, 0x6D},
      {Qt::Key_Slash, Qt::KeypadModifier, 0x6F},  {Qt::Key_6, Qt::NoModifier, '6'},
      {Qt::Key_A, Qt::NoModifier, 'A'},           {Qt::Key_Plus, Qt::NoModifier, kOtherKey},
      {Qt::Key_F5, Qt::NoModifier, kOtherKey},    {Qt::Key_NumLock, Qt::NoModifier, kNoKey},
      {Qt::Key_Shift, Qt::ShiftModifier, kNoKey}, {Qt::Key_Left, Qt::KeypadModifier, 0x64},
      {Qt::Key_PageUp, Qt::KeypadModifier, 0x69}, {Qt::Key_Insert, Qt::KeypadModifier, 0x60},
      {Qt::Key_Left, Qt::NoModifier, kOtherKey},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(VirtualKeyOf(row.key, row.modifiers), row.code);
  }
}

TEST(Keypad, TableGivesEachKeyItsAction) {
  struct Row {
    int32_t code;
    KeypadAction action;
    JogMotion motion;
  };
  const Row rows[] = {
      {0x65, KeypadAction::FlipJogMode, {}},
      {0x60, KeypadAction::Stop, {}},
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
      {0x6E, KeypadAction::None, {}},
      {'6', KeypadAction::None, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const KeypadBinding binding = FindKeypadBinding(row.code);
    EXPECT_EQ(binding.action, row.action);
    // The motion has a meaning for jogs only; the other rows leave it at its default.
    if (row.action == KeypadAction::Jog) {
      EXPECT_EQ(binding.motion, row.motion);
    }
  }
}

TEST(Keypad, LatchedKeyBlocksOthersUntilItsOwnRelease) {
  KeyLatch latch;
  EXPECT_TRUE(LatchKeyPress(latch, 0x66));
  EXPECT_FALSE(LatchKeyPress(latch, 0x66)) << "a second press of the held key";
  EXPECT_FALSE(LatchKeyPress(latch, 0x64)) << "another key while it is held";
  LatchKeyRelease(latch, 0x64);
  EXPECT_EQ(latch.latchedKey, 0x66) << "only its own release frees the latch";
  LatchKeyRelease(latch, 0x66);
  // 0 stands for a free latch, so no key may have that code.
  EXPECT_EQ(latch.latchedKey, 0);
  EXPECT_TRUE(LatchKeyPress(latch, kOtherKey)) << "keys without an action latch too";
  EXPECT_FALSE(LatchKeyPress(latch, 0x66));
}

// Unlike the latch, which holds one key, this keeps a separate state for each code: letting go of
// 0x66 leaves the mouse button held.
TEST(Keypad, HeldKeysAreKeptPerCode) {
  HeldKeys held;
  held.Set(0x66, true);
  held.Set(kLeftButtonKey, true);
  EXPECT_TRUE(held.IsHeld(0x66));
  EXPECT_FALSE(held.IsHeld(0x64));
  held.Set(0x66, false);
  EXPECT_FALSE(held.IsHeld(0x66));
  EXPECT_TRUE(held.IsHeld(kLeftButtonKey));
}

}  // namespace
}  // namespace zelvo::app
