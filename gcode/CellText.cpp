#include "gcode/CellText.h"

#include <algorithm>
#include <string>

#include "base/Cp1251.h"
#include "base/Numbers.h"

namespace zelvo::gcode {
namespace {

// The list has a row per record, in list order.
std::optional<std::size_t> FindRow(const LineList& lines, std::size_t row) {
  if (row < lines.size()) return row;
  return std::nullopt;
}

// The first record whose lineIndex is at least `line`; records keep file order.
std::size_t FirstRecordFrom(const LineList& lines, int32_t line) {
  auto it =
      std::lower_bound(lines.begin(), lines.end(), line,
                       [](const ProgramLine& record, int32_t l) { return record.lineIndex < l; });
  return static_cast<std::size_t>(it - lines.begin());
}

std::string GCodeText(const ProgramLine& line) {
  return (line.flags & kFlagChord) ? kChordMark : base::Cp1251ToUtf8(line.text);
}

// Marks of the U column for the state of the segment's start point.
const char* StateMark(uint8_t state) {
  static const char* const marks[] = {"0", "L", "o", "+", "'", "A", "`", "", "X"};
  return state < 9 ? marks[state] : "";
}

std::string OutOfRange(std::size_t row, CellColumn column) {
  switch (column) {
    case CellColumn::N: return std::to_string(row);
    case CellColumn::U: return "X";
    case CellColumn::GCode: return "Вне диапазона";
    case CellColumn::Fs: return "Нет";
    default: return {};
  }
}

std::string NoMotion(const ProgramLine& line, CellColumn column) {
  switch (column) {
    case CellColumn::N: return std::to_string(line.lineIndex);
    case CellColumn::U: return "o";
    case CellColumn::GCode: return GCodeText(line);
    case CellColumn::Fs: return "Нет";
    default: return {};
  }
}

std::string FirstPoint(CellColumn column) {
  switch (column) {
    case CellColumn::U: return "%";
    case CellColumn::Fs:
    case CellColumn::T:
    case CellColumn::D: return "Старт";
    default: return {};
  }
}

// Values of the segment stored in p, in the operator's units.
std::string SegmentCell(const ProgramLine& p, const config::Settings& settings, CellColumn column) {
  const config::AxisChannel& channel = settings.channels[p.leadAxis & 7];
  const double perUnit = channel.stepsPerUnit;
  const double factor = settings.machine.feedTimeFactor;
  switch (column) {
    case CellColumn::U:
      return std::string(StateMark(p.state)) + (p.brakeFlag == 1 ? "|" : ".") + channel.axisLetter;
    case CellColumn::Fs: return base::FormatFixed(p.entrySpeed / perUnit * factor, 1);
    case CellColumn::Fk: return base::FormatFixed(p.exitSpeed / perUnit * factor, 1);
    case CellColumn::Ft: return base::FormatFixed(p.brakeSpeed / perUnit * factor, 1);
    case CellColumn::F: return base::FormatFixed(p.feed / perUnit * factor, 1);
    case CellColumn::T: return base::FormatFixed(p.segmentTime, 4);
    case CellColumn::D: return base::FormatFixed(p.delta[p.leadAxis & 7] / perUnit, 1);
    default: return {};
  }
}

}  // namespace

const char* CellHeading(CellColumn column) {
  switch (column) {
    case CellColumn::N: return "N";
    case CellColumn::U: return "U";
    case CellColumn::GCode: return "G Код";
    case CellColumn::Fs: return "Fs";
    case CellColumn::Fk: return "Fk";
    case CellColumn::Ft: return "Ft";
    case CellColumn::F: return "F";
    case CellColumn::T: return "T";
    case CellColumn::D: return "D";
  }
  return "";
}

std::optional<std::size_t> SegmentOwner(const LineList& lines, std::size_t index) {
  for (std::size_t j = std::min(index, lines.size()); j-- > 0;)
    if (lines[j].state != kLineNoMotion) return j;
  return std::nullopt;
}

std::string CellTextAt(const LineList& lines, const config::Settings& settings, std::size_t index,
                       std::optional<std::size_t> owner, CellColumn column) {
  const ProgramLine& line = lines[index];
  if (line.state == kLineNoMotion) return NoMotion(line, column);
  if (column == CellColumn::N) return std::to_string(line.lineIndex);
  if (column == CellColumn::GCode) return GCodeText(line);
  if (!owner) return FirstPoint(column);
  return SegmentCell(lines[*owner], settings, column);
}

std::optional<std::size_t> RowOfExecutingLine(const LineList& lines, int32_t line) {
  const std::size_t before = FirstRecordFrom(lines, line - 1);
  const bool inArc = before + 1 < lines.size() && lines[before].lineIndex == line - 1 &&
                     (lines[before + 1].flags & kFlagChord);
  if (inArc) return before;
  const std::size_t row = FirstRecordFrom(lines, line);
  if (row >= lines.size() || lines[row].lineIndex != line) return std::nullopt;
  return row;
}

std::string CellText(const LineList& lines, const config::Settings& settings, std::size_t row,
                     CellColumn column) {
  const std::optional<std::size_t> index = FindRow(lines, row);
  if (!index) return OutOfRange(row, column);
  return CellTextAt(lines, settings, *index, SegmentOwner(lines, *index), column);
}

}  // namespace zelvo::gcode
