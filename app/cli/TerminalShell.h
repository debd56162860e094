// The shell of the command-line verbs: the controls live in memory (MemoryShell), and what a
// person would read in the window goes to the terminal: log lines, the connection state, and
// one progress line that is redrawn in place on a terminal and written as plain lines
// otherwise. Lines come from the verb's and the monitor's threads, so printing is locked.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ops/MemoryShell.h"

struct termios;

namespace zelvo::app {

class TerminalShell : public ops::MemoryShell {
 public:
  // `live`: `out` is a terminal, so progress is one line redrawn in place.
  TerminalShell(std::FILE* out, bool live);

  // A finished line (a log line, a result); the progress line is redrawn below it.
  void PrintLine(std::string_view line);
  // The progress line: redrawn in place when live, else printed when it changed.
  void ShowProgressLine(std::string_view text);
  // Leaves the progress line where it is and moves on to a fresh line.
  void EndProgressLine();

  void SetStatusText(int32_t field, std::string_view text) override;
  base::ProgressCallback Progress() override;

  bool live() const { return live_; }

 private:
  void ClearProgressLocked();

  std::FILE* out_;
  bool live_;
  std::mutex printMutex_;
  std::string progressLine_;  // shown at the bottom when live
  std::string lastPlainProgress_;
};

// Single key presses from the terminal on standard input, without waiting and without echo,
// while it lives; the terminal's mode is given back when it ends. Nothing when standard input
// is no terminal or `wanted` is false.
class TerminalKeys {
 public:
  explicit TerminalKeys(bool wanted);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // The next byte typed, or -1 when there is none.
  int Next();

 private:
  bool active_ = false;
  struct termios* saved_ = nullptr;  // the mode to give back
};

// "[#####-----]" of `width` cells for `percent` 0..100.
std::string ProgressBar(int percent, int width);

}  // namespace zelvo::app
