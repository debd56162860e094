// The logic of the run buttons (stop, start, pause and the spindle, coolant and mist toggles)
// and of a released jog control, as operations on the Shell's button states, so the window's
// clicks and the terminal's `zelvo run` go through the same steps. Each click handler is
// called after the click has toggled its button (Shell::NoteToggled).
#pragma once

#include "ops/Host.h"
#include "ops/Shell.h"

namespace zelvo::ops {

void ClickStop(Host& host, Shell& shell);
void ClickStart(Host& host, Shell& shell);
void ClickPause(Host& host, Shell& shell);
// Spindle, coolant and mist: while the machine is stopped they cannot be switched on.
void ClickMachineButton(Host& host, Shell& shell, Button button);

// The window's answer to Shell::PostJogReleased: focus, stop, no jog held.
void OnJogReleased(Host& host, Shell& shell);

// The stop command with the window kept alive while the monitor is paused.
void SendStop(Host& host, Shell& shell);
// Waits, at most about 2 s, for the board to empty its buffer, repeating the stop now and then.
void DrainBoard(Host& host, Shell& shell);

// Before the program ends: a board that still works (a job, a jog, a move of the base search)
// is stopped, and the stop has left the port before this returns. A firmware update is left
// alone: it moves nothing. True when a stop was sent.
bool StopBeforeExit(Host& host, Shell& shell);

}  // namespace zelvo::ops
