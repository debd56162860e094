// Any text as the loader would leave it in the line list, for the fuzz targets of the G-code
// pipeline.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "gcode/Loader.h"
#include "gcode/ProgramLine.h"

namespace zelvo::fuzz {

// "%" first, then the text cut at CR and LF, each line at most as long as the loader accepts.
inline gcode::LineList LinesOf(std::string_view text) {
  gcode::LineList lines(1);
  lines[0].text = "%";
  lines[0].state = gcode::kLineRead;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    gcode::ProgramLine line;
    line.text = std::string(text.substr(at, std::min(end - at, gcode::kMaxProgramLineLength)));
    line.lineIndex = static_cast<int32_t>(lines.size());
    line.state = gcode::kLineRead;
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

}  // namespace zelvo::fuzz
