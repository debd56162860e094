#include "app/cli/PlanOutput.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>

#include "app/cli/Json.h"
#include "base/Cp1251.h"
#include "gcode/CellText.h"
#include "gcode/RunTime.h"

namespace zelvo::app {
namespace {

// Shortest text that reads back as the same float; JSON has no infinity, so null then.
std::string JsonNumber(float value) {
  return std::isfinite(value) ? fmt::format("{}", value) : "null";
}

std::string JsonLine(const gcode::ProgramLine& line) {
  std::string targets, deltas;
  for (int i = 0; i < 8; ++i) {
    targets += (i ? "," : "") + JsonNumber(line.target[i]);
    deltas += (i ? "," : "") + JsonNumber(line.delta[i]);
  }
  return fmt::format(
      "{{\"line\":{},\"text\":{},\"state\":{},\"target\":[{}],\"delta\":[{}],\"leadAxis\":{},"
      "\"motion\":{},\"feed\":{},\"accel\":{},\"entrySpeed\":{},\"exitSpeed\":{},\"brakeFlag\":{},"
      "\"brakeSpeed\":{},\"brakeStart\":{},\"segmentTime\":{}}}",
      line.lineIndex, JsonString(base::Cp1251ToUtf8(line.text)), line.state, targets, deltas,
      line.leadAxis, line.motion, JsonNumber(line.feed), JsonNumber(line.accel),
      JsonNumber(line.entrySpeed), JsonNumber(line.exitSpeed), line.brakeFlag,
      JsonNumber(line.brakeSpeed), JsonNumber(line.brakeStart), JsonNumber(line.segmentTime));
}

}  // namespace

void WritePlanTable(const gcode::LineList& lines, const config::Settings& settings,
                    std::FILE* out) {
  std::string text;
  for (gcode::CellColumn column : gcode::kCellColumns) {
    if (!text.empty()) text += '\t';
    text += gcode::CellHeading(column);
  }
  text += '\n';
  std::optional<std::size_t> owner;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool firstCell = true;
    for (gcode::CellColumn column : gcode::kCellColumns) {
      if (!firstCell) text += '\t';
      firstCell = false;
      text += gcode::CellTextAt(lines, settings, i, owner, column);
    }
    text += '\n';
    if (lines[i].state != gcode::kLineNoMotion) owner = i;
    if (text.size() > (1 << 16)) {
      std::fwrite(text.data(), 1, text.size(), out);
      text.clear();
    }
  }
  std::fwrite(text.data(), 1, text.size(), out);
}

void WritePlanJson(const gcode::LineList& lines, bool planned, float runTime, std::FILE* out) {
  std::string text = fmt::format("{{\"planned\":{},\"runTime\":{},\"runTimeText\":{},\"lines\":[",
                                 planned ? "true" : "false", JsonNumber(runTime),
                                 JsonString(gcode::FormatRunTime(runTime)));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += ",\n";
    text += JsonLine(lines[i]);
    if (text.size() > (1 << 16)) {
      std::fwrite(text.data(), 1, text.size(), out);
      text.clear();
    }
  }
  text += "]}\n";
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace zelvo::app
