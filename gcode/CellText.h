// The texts of the program list's cells, shared by the window's list and `zelvo plan`, so
// both show the same thing. A row shows its own line's text but the values of the segment
// that ends at it, which live in the record of the move's start point.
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

// Text (UTF-8) of one cell of the row showing the line whose lineIndex is `row`.
std::string CellText(const LineList& lines, const config::Settings& settings, std::size_t row,
                     CellColumn column);

// Index in `lines` of the record that holds the segment ending at lines[index]: the nearest
// earlier record whose state is not "no motion"; none for the first point.
std::optional<std::size_t> SegmentOwner(const LineList& lines, std::size_t index);

// CellText for lines[index] with its segment owner already known (walks that show every row
// keep the owner as they go instead of searching back for each row).
std::string CellTextAt(const LineList& lines, const config::Settings& settings, std::size_t index,
                       std::optional<std::size_t> owner, CellColumn column);

}  // namespace zelvo::gcode
