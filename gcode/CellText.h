// The texts of the program list's cells, shared by the window's list and `zelvo plan`, so
// both show the same thing. The list has a row per record: an arc line's row shows its text,
// the rows of its further chords a mark instead. A row shows the values of the segment that
// ends at it, which live in the record of the move's start point.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "config/Settings.h"
#include "gcode/ProgramLine.h"

namespace zelvo::gcode {

enum class CellColumn { N, U, GCode, Fs, Fk, Ft, F, T, D };

inline constexpr CellColumn kCellColumns[] = {CellColumn::N,  CellColumn::U,  CellColumn::GCode,
                                              CellColumn::Fs, CellColumn::Fk, CellColumn::Ft,
                                              CellColumn::F,  CellColumn::T,  CellColumn::D};

// Column headings, UTF-8: "N", "U", "G Код", "Fs", "Fk", "Ft", "F", "T", "D".
const char* CellHeading(CellColumn column);

// What the G-code cell of a chord record shows: it belongs to the arc line above it.
inline constexpr const char* kChordMark = "└ хорда";

// Text (UTF-8) of one cell of row `row`, the row of record `row`.
std::string CellText(const LineList& lines, const config::Settings& settings, std::size_t row,
                     CellColumn column);

// Index in `lines` of the record that holds the segment ending at lines[index]: the nearest
// earlier record whose state is not "no motion"; none for the first point.
std::optional<std::size_t> SegmentOwner(const LineList& lines, std::size_t index);

// The row that shows `line` as the one the board runs: the first record of that line; while
// the board runs the chords of an arc on the line before (the board names the line a segment
// starts on), that arc's row. None when no record carries the line.
std::optional<std::size_t> RowOfExecutingLine(const LineList& lines, int32_t line);

// CellText for lines[index] with its segment owner already known (walks that show every row
// keep the owner as they go instead of searching back for each row).
std::string CellTextAt(const LineList& lines, const config::Settings& settings, std::size_t index,
                       std::optional<std::size_t> owner, CellColumn column);

// Every cell of row `index` (its segment owner known), tab-separated: the texts of CellTextAt
// for each column in kCellColumns order, written without a string per cell for the listings
// of a whole program. WriteRowText needs RowTextRoom bytes at `at` and returns the end of
// what it wrote.
std::size_t RowTextRoom(const LineList& lines, const config::Settings& settings, std::size_t index);
char* WriteRowText(char* at, const LineList& lines, const config::Settings& settings,
                   std::size_t index, std::optional<std::size_t> owner);

}  // namespace zelvo::gcode
