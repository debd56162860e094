// What the operations ask of a window: the speed panel, the jog-speed field, the run
// buttons, the status bar, the coordinate fields, the program list, message boxes, focus,
// the plot and the event pump. The Qt window, the terminal verbs and the tests each
// implement it, so job control and the manual operations never include a widget.
//
// Threads: most calls come from the window's thread. The monitor thread (MonitorPoll) calls
// SetStatusText, SetCoordinateText, SetCoordinatesEnabled, SelectExecutingLine, DrawPlot,
// UpdateToolMarker, ShowPositionDebug, SetPressed, IsPressed, IsJogControlHeld and
// PostJogReleased. An
// implementation whose widgets belong to one thread queues those calls to it and runs
// them in the order they were made. Button states live in atomics here, so IsPressed
// answers at once on any thread, whatever the display has caught up with.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/MessageBoxes.h"
#include "base/Progress.h"

namespace zelvo::ops {

// The toggle buttons of the run and machine group. Pressed stop = the machine must not run.
enum class Button : int32_t { Stop, Start, Pause, Spindle, Coolant, Mist };
inline constexpr int32_t kButtonCount = 6;

// Text fields the operations read or write.
enum class TextField : int32_t {
  MachineFeed,      // "Максимальная скорость станка"
  TraverseFeed,     // G0 feed
  WorkFeed,         // G1 feed
  ProcessingSpeed,  // "Скорость обработки"
  JogSpeed,  // "Скорость Пульта управления"; its text is the F of every jog line
  SpindleSpeed,  // "Шпиндель об\мин"
};

// The three horizontal speed bars.
enum class SpeedBar : int32_t { ProcessingSpeed, JogSpeed, Spindle };

// The G0 and G1 rows of the speed panel: an option group, a feed field, a drive-use spin
// box with its track bar.
enum class FeedRow : int32_t { Traverse, Work };

// The options of a feed row, in the numbering of traverseFeedMode / workFeedMode.
enum class FeedOption : int32_t {
  ProgramFeed = 0,  // "Максимальная подача перемещения" / "Максимальная рабочая подача"
  Replace = 1,      // "Заменить подачу …"
  Limit = 2,        // "<", "Ограничить подачу …"
};

// The four coordinate fields, in the order X, Y, Z, A.
enum class CoordinateField : int32_t { X, Y, Z, A };

class Shell {
 public:
  virtual ~Shell() = default;

  // ---- speed panel and jog-speed field (window's thread)
  virtual void SetFieldText(TextField field, std::string_view text) = 0;
  virtual std::string FieldText(TextField field) const = 0;
  virtual void SetBarPageLength(SpeedBar bar, int32_t length) = 0;
  // Highest value of the bar's range; the lowest stays where the window created it.
  virtual void SetBarRangeTop(SpeedBar bar, int32_t top) = 0;
  virtual void SetBarPosition(SpeedBar bar, int32_t position) = 0;
  // Sets both the spin box and the track bar of the row (per cent of maxAccel).
  virtual void SetDriveUse(FeedRow row, int32_t percent) = 0;
  virtual int32_t DriveUse(FeedRow row) const = 0;                 // the spin box's value
  virtual void SetFeedOption(FeedRow row, FeedOption option) = 0;  // checks one, clears two
  virtual FeedOption SelectedFeedOption(FeedRow row) const = 0;
  // Caption of the row's first option: the program's largest feed, or "Нет".
  virtual void SetProgramFeedCaption(FeedRow row, std::string_view text) = 0;

  // ---- run and machine buttons (any thread)
  bool IsPressed(Button button) const { return pressed_[Index(button)].load(); }
  // Changes the state and shows it.
  void SetPressed(Button button, bool pressed) {
    pressed_[Index(button)].store(pressed);
    ShowPressed(button, pressed);
  }
  void Press(Button button) { SetPressed(button, true); }
  void Release(Button button) { SetPressed(button, false); }
  // For the window: a click has toggled the button on screen already; only the mirror
  // has to follow before the click's handler asks IsPressed.
  void NoteToggled(Button button, bool pressed) { pressed_[Index(button)].store(pressed); }

  // ---- status bar: field 0 connection, 2 progress text and run timer, 3 progress value
  virtual void SetStatusText(int32_t field, std::string_view text) = 0;
  virtual void SetStatusProgress(int32_t value) = 0;  // 0..100

  // ---- coordinate fields
  virtual void SetCoordinateText(CoordinateField field, std::string_view text) = 0;
  virtual void SetCoordinatesEnabled(bool enabled) = 0;

  // ---- program list
  // A row per record: the chords of an arc line have rows of their own after the line's.
  virtual void SetProgramRowCount(int32_t rows) = 0;  // also makes the list fetch its cells again
  // Selects, and scrolls into view, the row that shows `line` (a lineIndex) as the one running.
  virtual void SelectExecutingLine(int32_t line) = 0;
  virtual int32_t SelectedProgramRow() const = 0;  // -1 when no row is selected
  // Puts the display cursor, from which the cells are looked up, on the first program line.
  virtual void ResetDisplayCursor() = 0;

  // ---- plot
  // Redraws the toolpath plot; mode 1..4 as the view buttons, -1 the last mode. Called from
  // the window's thread, and from the monitor's when it serves PlotRedrawRequested.
  virtual void DrawPlot(int32_t mode) = 0;
  // The monitor's marker update for the board's positions (steps, channels 0..7); called
  // only while the tool moved recently. The plot knows which channels it draws as X and Y.
  virtual void UpdateToolMarker(const std::array<int32_t, 8>& axisPosition) = 0;

  // The four debug values of the board's last Status frame, for the position debug window
  // while it is open (monitor thread, every pass).
  virtual void ShowPositionDebug(int32_t diagA, int32_t diagB, int32_t diagC, int32_t diagD) {}

  // ---- messages, focus and events (window's thread)
  virtual base::MessageBoxes& Boxes() = 0;
  virtual void FocusMainWindow() = 0;
  // Handles one pending window event so the window stays painted during a wait; returns
  // false when none was pending. Never dispatches user input to the operations' handlers.
  virtual bool ProcessPendingEvent() = 0;
  // Takes every pending window event and drops it (the manual operations' pause handshake).
  virtual void DiscardPendingEvents() = 0;
  // The progress report of long pipeline steps: status field 2 text, field 3 value, one
  // pending event.
  virtual base::ProgressCallback Progress() = 0;

  // ---- jogs
  // Whether the key with this code, or (code 1) the jog button, is held at this moment.
  // Asked from the monitor thread; an implementation answers from a state its own thread
  // keeps up to date.
  virtual bool IsJogControlHeld(int32_t jogKey) const = 0;
  // The monitor saw the jog control let go; it says so on every pass until jogKey is 0. The
  // window answers on its own thread with ops::OnJogReleased (focus, stop, jogKey = 0) and
  // may drop repeats while one notice is unanswered; a shell without jog controls ignores it.
  virtual void PostJogReleased() = 0;

 protected:
  virtual void ShowPressed(Button button, bool pressed) = 0;

 private:
  static std::size_t Index(Button button) { return static_cast<std::size_t>(button); }
  std::array<std::atomic<bool>, kButtonCount> pressed_{};
};

}  // namespace zelvo::ops
