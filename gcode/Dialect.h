// The CAM dialect: what CAM packages write beyond the machine's own straight-move dialect —
// arcs in three planes, relative moves, inches, machine coordinates for a line, the program
// end — and every other G or M word, refused or passed over aloud. One stage between the
// loaded lines and the parser:
//
// - CheckDialect reads a program once and reports what it found; PrepareDialect (after a
//   load, for the manual lines) also logs it and gives every arc line the records of its
//   chords, which carry the line's lineIndex and no text of their own.
// - The parser takes the words of a program that needs the stage from a DialectReader
//   instead of reading the texts itself; a program in the machine's own dialect never
//   needs it and is parsed exactly as it always was.
//
// The machine is taken to be set up in millimetres: after G20 every length is multiplied by
// 25.4, while an axis lettered A, B or C is rotary and stays in degrees.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "base/Progress.h"
#include "config/Settings.h"
#include "gcode/Arc.h"
#include "gcode/ProgramLine.h"

namespace zelvo::gcode {

// Whose lines are read. A program's G53 line is in machine coordinates and its targets become
// work coordinates like every other line's; the manual operations' lines are machine
// coordinates throughout and keep G53 as the parser reads it.
enum class LineSource { Program, Manual };

// Largest distance of a chord from its arc, mm.
inline constexpr double kChordDeviation = 0.005;
// An arc needing more chords than this is refused (its radius is kilometres).
inline constexpr uint32_t kMaxChordsPerArc = 100000;
// The records a program may grow to: the list's rows are numbered in 32 bits.
inline constexpr std::size_t kMaxRecords = 0x7FFFFFFF;

// An arc line and the number of chords its records hold.
struct ArcRecords {
  std::size_t record = 0;  // index of the line's record in the list as checked
  uint32_t chords = 1;
};

// What the stage found in a program.
struct DialectCheck {
  std::vector<std::string> refusals;  // each kind once, "... строка N": the program must not run
  std::vector<std::string> ignored;  // the kinds of word passed over, in order of appearance
  int32_t endLine = -1;              // the line holding M2 or M30
  std::string endWord;
  bool wordsAfterEnd = false;  // lines after the end hold words, which are not run
  bool readByStage = false;    // the parser must take this program's words from the stage
  bool machineLines = false;   // a program line holds G53: its targets depend on the work zero
  // Checked again after the load: an arc line now needs another number of chords than its
  // records hold (the steps per unit or, after G53, the work zero changed).
  bool chordsChanged = false;
  std::vector<ArcRecords> arcs;
  std::size_t records = 0;  // records of the list once every arc line has its chords
};

// Reads every line of `lines` (chord records are passed over) and reports what it found.
DialectCheck CheckDialect(const LineList& lines, const config::Settings& settings,
                          LineSource source, const base::ProgressCallback& progress = {});

// Logs the refusals, the end of the program and the words passed over.
void LogDialect(const DialectCheck& check, base::MessageLog& log);

// Gives every arc line of the check its chord records and marks the records the parser must
// read through the stage. False when the records cannot be had (the list is then untouched).
bool ExpandArcs(LineList& lines, const DialectCheck& check,
                const base::ProgressCallback& progress = {});

// A freshly loaded list through the stage: checked, logged, expanded. False, with the
// allocation box of the loader shown and the list emptied, when the records cannot be had;
// a program with refusals stays loaded so that it can be looked at.
bool PrepareDialect(LineList& lines, const config::Settings& settings, LineSource source,
                    DialectCheck& check, base::MessageLog& log, base::MessageBoxes& boxes,
                    const base::ProgressCallback& progress = {},
                    std::size_t maxRecords = kMaxRecords);

// Takes the words of one record as the parser handles them, in the order they take effect.
class WordSink {
 public:
  virtual void Motion(int32_t mode) = 0;  // 0 rapid, 1 working (arcs too)
  virtual void Feed(float value) = 0;     // units per minute
  virtual void MachineCoordinates() = 0;  // a G53 the parser keeps (manual lines)
  // The target of an axis in units, in the coordinates of the parse; `bare` when the word had
  // no number (value is then 0).
  virtual void Axis(int channel, float value, bool bare) = 0;

 protected:
  ~WordSink() = default;
};

// The stage's reading of a program while it is parsed: the same modal state as the check,
// walked record by record in list order. A chord record gets the next chord of its line's arc.
class DialectReader {
 public:
  // `workCoordinates`: the parse starts in work coordinates, so G53 targets are converted;
  // `start` is the parse's start point, steps.
  DialectReader(const config::Settings& settings, bool workCoordinates,
                const std::array<float, 8>& start);
  ~DialectReader();
  DialectReader(const DialectReader&) = delete;
  DialectReader& operator=(const DialectReader&) = delete;

  void Read(const LineList& lines, std::size_t index, WordSink& sink);
  // The arc of the line read last and the number of its chords; null when it was no arc.
  const Arc* CurrentArc() const;
  uint32_t CurrentChords() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelvo::gcode
