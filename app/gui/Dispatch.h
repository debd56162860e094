// What the main window does with its events: the menu, every control, the keypad, the two
// timers and the monitor's jog release. Handlers run on the window's thread, one at a time
// (MainWindow::Post), and reach the machine through the operations and the window's shell.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>

#include "app/gui/ControlEvents.h"
#include "app/gui/Keypad.h"

namespace zelvo::app {

class MainWindow;

using ReportHandlers = std::map<QWidget*, std::function<void(EventType)>>;

// Connects every control to its handler; the 41 reporting controls also to `reporter`.
void ConnectControls(MainWindow& window, ControlEventFilter& reporter, ReportHandlers& handlers);

// Menu item by its number; unknown numbers show their number in a box.
void OnMenu(MainWindow& window, int item);

// A keypad key that the latch lets through.
void OnKeypad(MainWindow& window, int32_t virtualKey);

// Starts the jog of `motion` at the speed of the current jog mode.
void RunJog(MainWindow& window, JogMotion motion);

// The custom event of the monitor: the held jog control was let go.
void OnJogReleasedEvent(MainWindow& window);

// Timer 10: one step of the path playback.
void PlaybackTick(MainWindow& window);

// Redraws the page switch after a layout change.
void RefreshTabBar(MainWindow& window);

// The zero buttons and the coordinate fields, for the channel of their letter.
void ZeroAxis(MainWindow& window, int channel, EventType type);
void EditCoordinate(MainWindow& window, int field, int channel, EventType type);

}  // namespace zelvo::app
