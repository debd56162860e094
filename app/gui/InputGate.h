// Watches every key and mouse button of the application. It keeps which keys are down for
// the monitor's jog release (the machine's asynchronous key state), and while an operation
// pumps window events itself it swallows user input, so no second load, start or jog can
// begin inside the first. Releases are still noted while input is swallowed: a jog whose
// key was let go during a wait must stop.
//
// It is also the keypad pendant's door: a keypad key reaches the jog handling whichever
// control of the main window has the keyboard (the program list would take it for a search),
// except a text field, where it types. The latch that ignores the keyboard's repeat is kept
// here too, so a release that comes while input is swallowed still frees it, and a press that
// comes then is acted on once the operation is done. When the window is deactivated or a
// dialog opens over it, the releases would go elsewhere: every key counts as let go.
#pragma once

#include <QObject>
#include <functional>

#include "app/gui/Keypad.h"

class QKeyEvent;
class QWidget;

namespace zelvo::app {

class InputGate : public QObject {
 public:
  // `window` is the main window, whose keypad keys go to `onKeypad`.
  InputGate(QWidget* window, std::function<void(int32_t virtualKey)> onKeypad);

  const HeldKeys& Held() const { return held_; }
  const KeyLatch& Latch() const { return latch_; }
  // Forgets every held key and the latch: the window lost the keyboard, no release will arrive.
  void ReleaseAll();
  // A key without an action went down or up on the window: it latches too.
  void NoteOtherKey(int32_t virtualKey, bool down);

  // While at least one Block is alive, user input is dropped.
  class Block {
   public:
    explicit Block(InputGate& gate) : gate_(gate) { ++gate_.blocked_; }
    ~Block() { gate_.Unblock(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

   private:
    InputGate& gate_;
  };
  bool Blocked() const { return blocked_ > 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Unblock();
  // True when the keypad event was taken for the pendant.
  bool RouteKeypad(QObject* watched, const QKeyEvent& key, int32_t virtualKey);
  bool InMainWindow(QObject* watched) const;
  void Press(int32_t virtualKey);

  QWidget* window_;
  std::function<void(int32_t)> onKeypad_;
  HeldKeys held_;
  KeyLatch latch_;
  int blocked_ = 0;
  int32_t pendingPress_ = 0;  // a keypad press that came while input was swallowed
};

}  // namespace zelvo::app
