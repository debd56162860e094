/*
 * Turns planned program records into the text of the list's cells, one cell at a time or as a
 * whole tab-separated row. Each cell falls into one of four cases: row outside the list, record
 * without motion, first point with no segment behind it, or a segment whose values sit in an
 * earlier record, its owner. CellText finds the owner itself, while CellTextAt and WriteRowText
 * take it from the caller. The row writer repeats the cell functions' marks, words and arithmetic,
 * so a change to one side has to be made on the other too. Nothing is kept between calls.
 */
#include "gcode/CellText.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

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
  // The binary search relies on lineIndex never decreasing along the list. Several records may
  // share a line and the first of them is found; when every record is below `line` the result is
  // lines.size(), so callers check it before indexing.
  auto it =
      std::lower_bound(lines.begin(), lines.end(), line,
                       [](const ProgramLine& record, int32_t l) { return record.lineIndex < l; });
  return static_cast<std::size_t>(it - lines.begin());
}

// The chord flag is tested first, so whatever text a chord record carries is not shown.
std::string GCodeText(const ProgramLine& line) {
  return (line.flags & kFlagChord) ? kChordMark : base::Cp1251ToUtf8(line.text);
}

// Marks of the U column for the state of the segment's start point.
const char* StateMark(uint8_t state) {
  // Indexed by the state itself, so the bound below must follow the table's length. State 7 and
  // anything from 9 up give an empty mark.
  static const char* const marks[] = {"0", "L", "o", "+", "'", "A", "`", "", "X"};
  return state < 9 ? marks[state] : "";
}

std::string OutOfRange(std::size_t row, CellColumn column) {
  switch (column) {
    case CellColumn::N:
      return std::to_string(row);
    case CellColumn::U:
      return "X";
    case CellColumn::GCode:
      return "Вне диапазона";
    case CellColumn::Fs:
      return "Нет";
    default:
      return {};
  }
}

std::string NoMotion(const ProgramLine& line, CellColumn column) {
  switch (column) {
    case CellColumn::N:
      return std::to_string(line.lineIndex);
    case CellColumn::U:
      return "o";
    case CellColumn::GCode:
      return GCodeText(line);
    case CellColumn::Fs:
      return "Нет";
    default:
      return {};
  }
}

// CellTextAt answers N and GCode before it comes here, so the empty default is seen only for Fk,
// Ft and F.
std::string FirstPoint(CellColumn column) {
  switch (column) {
    case CellColumn::U:
      return "%";
    case CellColumn::Fs:
    case CellColumn::T:
    case CellColumn::D:
      return "Старт";
    default:
      return {};
  }
}

// Values of the segment stored in p, in the operator's units.
std::string SegmentCell(const ProgramLine& p, const config::Settings& settings, CellColumn column) {
  // The mask keeps the index within the eight channels. Speeds are divided by the lead axis' steps
  // per unit and then scaled by the time factor: 4000 with 400 steps per unit and a factor of 60
  // reads 600.0.
  const config::AxisChannel& channel = settings.channels[p.leadAxis & 7];
  const double perUnit = channel.stepsPerUnit;
  const double factor = settings.machine.feedTimeFactor;
  switch (column) {
    case CellColumn::U:
      // State 1 with brakeFlag 1 on an axis lettered X reads "L|X"; any other brakeFlag puts a
      // point in the middle.
      return std::string(StateMark(p.state)) + (p.brakeFlag == 1 ? "|" : ".") + channel.axisLetter;
    case CellColumn::Fs:
      return base::FormatFixed(p.entrySpeed / perUnit * factor, 1);
    case CellColumn::Fk:
      return base::FormatFixed(p.exitSpeed / perUnit * factor, 1);
    case CellColumn::Ft:
      return base::FormatFixed(p.brakeSpeed / perUnit * factor, 1);
    case CellColumn::F:
      return base::FormatFixed(p.feed / perUnit * factor, 1);
    case CellColumn::T:
      return base::FormatFixed(p.segmentTime, 4);
    case CellColumn::D:
      // A distance, so the time factor stays out of it; the sign of the delta is kept.
      return base::FormatFixed(p.delta[p.leadAxis & 7] / perUnit, 1);
    default:
      return {};
  }
}

}  // namespace

const char* CellHeading(CellColumn column) {
  switch (column) {
    case CellColumn::N:
      return "N";
    case CellColumn::U:
      return "U";
    case CellColumn::GCode:
      return "G Код";
    case CellColumn::Fs:
      return "Fs";
    case CellColumn::Fk:
      return "Fk";
    case CellColumn::Ft:
      return "Ft";
    case CellColumn::F:
      return "F";
    case CellColumn::T:
      return "T";
    case CellColumn::D:
      return "D";
  }
  return "";
}

std::optional<std::size_t> SegmentOwner(const LineList& lines, std::size_t index) {
  // The test comes before the decrement, so the search starts at index - 1 and the record itself
  // never counts: index 3 tries 2, 1, 0, and index 0 tries nothing. An index past the end is cut
  // to the list's size.
  for (std::size_t j = std::min(index, lines.size()); j-- > 0;)
    if (lines[j].state != kLineNoMotion) return j;
  return std::nullopt;
}

// `index` must lie inside the list. The no-motion test comes before the owner is looked at, so
// such a row ignores the owner it was given.
std::string CellTextAt(const LineList& lines, const config::Settings& settings, std::size_t index,
                       std::optional<std::size_t> owner, CellColumn column) {
  const ProgramLine& line = lines[index];
  if (line.state == kLineNoMotion) return NoMotion(line, column);
  if (column == CellColumn::N) return std::to_string(line.lineIndex);
  if (column == CellColumn::GCode) return GCodeText(line);
  if (!owner) return FirstPoint(column);
  return SegmentCell(lines[*owner], settings, column);
}

namespace {

// The longest text FormatFixed gives a double: 309 digits before the point, 4 after.
constexpr std::size_t kFixedRoom = 320;

// For literals: N counts the terminating zero, which is not copied.
template <std::size_t N>
char* Put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* PutFixed(char* at, double value, int decimals) {
  // A null result means nothing was accepted, so the slower text is written from the same
  // position.
  if (char* end = base::WriteFixed(at, value, decimals)) return end;
  return Put(at, base::FormatFixed(value, decimals));  // beyond the fast writer's range
}

}  // namespace

std::size_t RowTextRoom(const LineList& lines, const config::Settings& settings,
                        std::size_t index) {
  // An upper bound, not the exact length: the program text and the chord mark are both counted
  // though only one is written, and each of the six values gets full room plus its tab. Pass the
  // same settings and record to WriteRowText, which does no bounds checks.
  std::size_t letter = 0;
  for (const config::AxisChannel& channel : settings.channels)
    letter = std::max(letter, channel.axisLetter.size());
  // A Windows-1251 byte takes at most three bytes of UTF-8.
  return 64 + letter + 3 * lines[index].text.size() + std::strlen(kChordMark) +
         6 * (kFixedRoom + 1);
}

char* WriteRowText(char* at, const LineList& lines, const config::Settings& settings,
                   std::size_t index, std::optional<std::size_t> owner) {
  const ProgramLine& line = lines[index];
  at = base::WriteInt(at, line.lineIndex);
  const bool noMotion = line.state == kLineNoMotion;
  if (noMotion) {
    at = Put(at, "\to\t");
  } else if (!owner) {
    at = Put(at, "\t%\t");
  } else {
    const ProgramLine& p = lines[*owner];
    *at++ = '\t';
    at = Put(at, std::string_view(StateMark(p.state)));
    *at++ = p.brakeFlag == 1 ? '|' : '.';
    at = Put(at, settings.channels[p.leadAxis & 7].axisLetter);
    *at++ = '\t';
  }
  if (line.flags & kFlagChord) {
    at = Put(at, std::string_view(kChordMark));
  } else {
    // Most program text is ASCII; a line with other bytes goes through the conversion.
    bool ascii = true;
    // Bytes below 0x80 are the same in Windows-1251 and UTF-8, so such text can be copied without
    // a temporary string.
    for (const char ch : line.text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    at = ascii ? Put(at, line.text) : Put(at, base::Cp1251ToUtf8(line.text));
  }
  // Empty cells still get their tabs: every kind of row carries eight, which keeps the nine
  // columns aligned.
  if (noMotion) return Put(at, "\tНет\t\t\t\t\t");
  if (!owner) return Put(at, "\tСтарт\t\t\t\tСтарт\tСтарт");
  // The values of SegmentCell, in the same arithmetic.
  const ProgramLine& p = lines[*owner];
  const config::AxisChannel& channel = settings.channels[p.leadAxis & 7];
  const double perUnit = channel.stepsPerUnit;
  const double factor = settings.machine.feedTimeFactor;
  const double values[] = {p.entrySpeed / perUnit * factor,
                           p.exitSpeed / perUnit * factor,
                           p.brakeSpeed / perUnit * factor,
                           p.feed / perUnit * factor,
                           p.segmentTime,
                           p.delta[p.leadAxis & 7] / perUnit};
  for (std::size_t i = 0; i < 6; ++i) {
    *at++ = '\t';
    // Value 4 is the segment time, which has four decimals as in SegmentCell; the others have one.
    at = PutFixed(at, values[i], i == 4 ? 4 : 1);
  }
  return at;
}

std::optional<std::size_t> RowOfExecutingLine(const LineList& lines, int32_t line) {
  const std::size_t before = FirstRecordFrom(lines, line - 1);
  const bool inArc = before + 1 < lines.size() && lines[before].lineIndex == line - 1 &&
                     (lines[before + 1].flags & kFlagChord);
  if (inArc) return before;
  const std::size_t row = FirstRecordFrom(lines, line);
  // The search stops at the next higher line when the wanted one has no record: asked for 7 among
  // 5 and 8 it lands on 8, which is turned down here.
  if (row >= lines.size() || lines[row].lineIndex != line) return std::nullopt;
  return row;
}

std::string CellText(const LineList& lines, const config::Settings& settings, std::size_t row,
                     CellColumn column) {
  const std::optional<std::size_t> index = FindRow(lines, row);
  if (!index) return OutOfRange(row, column);
  // Searches back for the owner on every call, which suits single cells; a walk over the whole
  // list is cheaper carrying the owner along.
  return CellTextAt(lines, settings, *index, SegmentOwner(lines, *index), column);
}

}  // namespace zelvo::gcode
