// The run timer of status field 2 (kept apart so only its callers need the run-time texts).
#include "gcode/RunTime.h"
#include "link/Monitor.h"

namespace zelvo::link {

void RunTimerStep(RunTimer& timer, base::ShellState& shell, int32_t nowSeconds,
                  const std::function<void(std::string_view)>& setStatusField2) {
  if (++timer.timerTicks <= 10) return;
  timer.timerTicks = 0;
  const int32_t remaining = shell.timerSeconds.load() - (nowSeconds - shell.timerStart.load());
  if (remaining > 0) {
    setStatusField2("Таймер [ " + gcode::FormatRunTime(static_cast<float>(remaining)) + " ]");
    if (shell.jobActive.load() != 0) return;
  }
  shell.timerStart = 0;
  setStatusField2("OK");  // Latin letters, unlike the start text of the field
}

}  // namespace zelvo::link
