// A host on a scripted board through the real link, for the boards the simulator never is: a
// report that comes late or not at all, a frame left unanswered, work held but never moved.
#pragma once

#include <string>
#include <utility>

#include "tests/link/ScriptedBoard.h"
#include "tests/ops/OpsFixture.h"

namespace zelvo::testing {

class ScriptedRig {
 public:
  explicit ScriptedRig(Script script) : board(std::move(script)) {
    host.link.portOverride = board.path();
  }
  ~ScriptedRig() { link::ProgramExit(host.link); }

  // Start-up of the machine, the monitor, and the wait for the board.
  bool Connect() {
    if (!board.ok()) return false;
    LoadReferenceMachine(host, shell);
    if (link::StartMonitor(host.link, monitor) != 1) return false;
    return WaitUntil(
        [&] { return host.link.connected == 1 && !shell.IsPressed(ops::Button::Stop); });
  }

  // Writes a program into the rig's folder and loads it.
  bool Load(const std::string& name, const std::string& text) {
    const auto path = dir / name;
    WriteFile(path, text);
    return ops::LoadProgram(host, shell, path.string());
  }

  // The operator's click on the start button.
  void PressStart() {
    shell.NoteToggled(ops::Button::Start, true);
    ops::ClickStart(host, shell);
  }

  ScriptedBoard board;
  ops::Host host;
  ops::MemoryShell shell;
  ops::ShellMonitor monitor{host, shell};
  TempDir dir;
};

}  // namespace zelvo::testing
