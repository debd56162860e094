// The numeric keypad as a jog pendant. A key acts once when it goes down and latches until
// it comes up, so the keyboard's auto-repeat cannot start a second jog, and a second key
// pressed while the first is held does nothing. Keys are named by the machine's virtual-key
// codes (keypad 0..9 = 0x60..0x69, the keypad operators 0x6A..0x6F); 1 stands for the left
// mouse button, which holds a jog started by a jog button.
#pragma once

#include <Qt>
#include <array>
#include <atomic>
#include <cstdint>

namespace zelvo::app {

enum class JogMotion : uint8_t {
  XMinus,
  XPlus,
  YPlus,
  YMinus,
  XMinusYPlus,
  XPlusYPlus,
  XMinusYMinus,
  XPlusYMinus,
  ZPlus,
  ZMinus,
  APlus,
  AMinus,
};

enum class KeypadAction : uint8_t { None, FlipJogMode, Stop, Jog };

struct KeypadBinding {
  int32_t virtualKey = 0;
  KeypadAction action = KeypadAction::None;
  JogMotion motion = JogMotion::XMinus;  // only for KeypadAction::Jog
};

constexpr int32_t kLeftButtonKey = 1;
constexpr int32_t kOtherKey = 0xFF;  // every key without a code of its own
constexpr int32_t kNoKey = 0;        // modifier and lock keys: they neither act nor latch

// The code of a key as the pendant table names it. Keypad keys need Qt's KeypadModifier, and
// are named by their place whether NumLock is on (digits) or off (arrows, Home, PageUp...);
// the main block's arrows and page keys carry no KeypadModifier and are no pendant keys.
// Letters and digits of the main block keep their character code; modifier and lock keys are
// kNoKey; anything else is kOtherKey.
int32_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

// The table entry of a key; an entry with KeypadAction::None for keys that only latch.
KeypadBinding FindKeypadBinding(int32_t virtualKey);

// Which keys are down right now; written by the window's thread, read by the monitor.
class HeldKeys {
 public:
  void Set(int32_t virtualKey, bool down) { slots_[Slot(virtualKey)].store(down); }
  bool IsHeld(int32_t virtualKey) const { return slots_[Slot(virtualKey)].load(); }

 private:
  static std::size_t Slot(int32_t key) { return static_cast<std::size_t>(key) & 0xFF; }
  std::array<std::atomic<bool>, 256> slots_{};
};

struct KeyLatch {
  int32_t latchedKey = 0;  // 0 = none
};

// A key went down (auto-repeats already filtered out): true when it is to be acted on.
bool LatchKeyPress(KeyLatch& latch, int32_t virtualKey);
// A key came up: frees the latch when it was this key.
void LatchKeyRelease(KeyLatch& latch, int32_t virtualKey);

}  // namespace zelvo::app
