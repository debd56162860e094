/*
 * Prints finished lines and a progress line to one stream, and reads single key presses from
 * standard input. On a live terminal the progress line stays at the bottom: each finished line
 * erases it, prints itself, then draws it again. Writes to the stream happen under printMutex_.
 * The key reader changes the terminal's mode in its constructor and restores it in its destructor.
 */
#include "app/cli/TerminalShell.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "base/MessageBoxes.h"

namespace zelvo::app {

namespace {

// Static because the base class takes the pointer before the members of TerminalShell exist; the
// shells share this one instance.
base::MessageBoxes* StderrBoxes() {
  static base::StderrMessageBoxes boxes;
  return &boxes;
}

}  // namespace

TerminalShell::TerminalShell(std::FILE* out, bool live)
    : ops::MemoryShell(StderrBoxes()), out_(out), live_(live) {}

// The caller holds printMutex_, which is not recursive. progressLine_ keeps its text, so PrintLine
// can redraw it.
void TerminalShell::ClearProgressLocked() {
  if (live_ && !progressLine_.empty()) std::fputs("\r\033[K", out_);
}

void TerminalShell::PrintLine(std::string_view line) {
  std::lock_guard lock(printMutex_);
  ClearProgressLocked();
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  if (live_ && !progressLine_.empty()) std::fputs(progressLine_.c_str(), out_);
  std::fflush(out_);
}

void TerminalShell::ShowProgressLine(std::string_view text) {
  std::lock_guard lock(printMutex_);
  if (live_) {
    ClearProgressLocked();
    progressLine_ = std::string(text);
    std::fputs(progressLine_.c_str(), out_);
  } else if (text != lastPlainProgress_) {
    lastPlainProgress_ = std::string(text);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
  }
  std::fflush(out_);
}

void TerminalShell::EndProgressLine() {
  std::lock_guard lock(printMutex_);
  if (live_ && !progressLine_.empty()) std::fputc('\n', out_);
  progressLine_.clear();
  std::fflush(out_);
}

void TerminalShell::SetStatusText(int32_t field, std::string_view text) {
  // Compared before the base class stores the new text, or no change would be seen.
  const bool changed = field == 0 && StatusText(0) != text;
  ops::MemoryShell::SetStatusText(field, text);
  if (changed) PrintLine(text);  // the connection state, as the status bar shows it
}

base::ProgressCallback TerminalShell::Progress() {
  // The callback captures this, so the shell must outlive it.
  return [this](int32_t value, std::string_view text) {
    ops::MemoryShell::SetStatusProgress(value);
    ops::MemoryShell::SetStatusText(2, text);
    // Pipeline steps report often and briefly; only a terminal shows them, in place.
    if (live_) ShowProgressLine(ProgressBar(value, 20) + " " + std::string(text));
  };
}

std::string ProgressBar(int percent, int width) {
  // 47 percent at width 20 gives 940 / 100 = 9 filled cells and 11 dashes.
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

TerminalKeys::TerminalKeys(bool wanted) {
  if (!wanted || isatty(STDIN_FILENO) != 1) return;
  // A run in the background of its terminal would be stopped for changing the terminal's mode.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return;
  saved_ = new termios{};
  if (tcgetattr(STDIN_FILENO, saved_) != 0) return;
  termios raw = *saved_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // Ctrl-C still signals
  // With VMIN and VTIME both 0, read returns at once even without input.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys() {
  if (active_) tcsetattr(STDIN_FILENO, TCSANOW, saved_);
  delete saved_;
}

int TerminalKeys::Next() {
  if (!active_) return -1;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, 0) != 1 || (in.revents & POLLIN) == 0) return -1;
  unsigned char byte = 0;
  // The byte is unsigned, so 0xFF comes back as 255 and not as -1.
  return read(STDIN_FILENO, &byte, 1) == 1 ? byte : -1;
}

}  // namespace zelvo::app
