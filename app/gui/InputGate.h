// Watches every key and mouse button of the application. It keeps which keys are down for
// the monitor's jog release (the machine's asynchronous key state), and while an operation
// pumps window events itself it swallows user input, so no second load, start or jog can
// begin inside the first. Releases are still noted while input is swallowed: a jog whose
// key was let go during a wait must stop.
#pragma once

#include <QObject>

#include "app/gui/Keypad.h"

namespace zelvo::app {

class InputGate : public QObject {
 public:
  explicit InputGate(QObject* parent) : QObject(parent) {}

  const HeldKeys& Held() const { return held_; }
  // Forgets every held key: the window lost the keyboard, so no release will arrive.
  void ReleaseAll();

  // While at least one Block is alive, user input is dropped.
  class Block {
   public:
    explicit Block(InputGate& gate) : gate_(gate) { ++gate_.blocked_; }
    ~Block() { --gate_.blocked_; }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

   private:
    InputGate& gate_;
  };
  bool Blocked() const { return blocked_ > 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  HeldKeys held_;
  int blocked_ = 0;
};

}  // namespace zelvo::app
