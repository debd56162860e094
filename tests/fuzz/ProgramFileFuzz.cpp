// A G-code file as anything at all: a load either fails with an empty list or keeps every
// line within the length limit, numbered in order.
// fuzz-libs: zelvo_gcode zelvo_config zelvo_base
#include "gcode/Loader.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo;
  fuzz::SilentMessageBoxes boxes;
  static gcode::LineList lines;  // static: loads reuse the list as the window does
  gcode::LoaderStats stats;
  const bool ok =
      gcode::ReadProgramFile(lines, fuzz::InputFile(data, size, "p.nc"), nullptr, boxes, &stats);
  if (!ok) {
    if (!lines.empty()) std::abort();
    return 0;
  }
  if (lines.empty() || lines[0].text != "%" ||
      static_cast<int32_t>(lines.size()) != stats.LoadedLineCount)
    std::abort();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].lineIndex != static_cast<int32_t>(i) ||
        lines[i].text.size() > gcode::kMaxProgramLineLength || lines[i].state != gcode::kLineRead)
      std::abort();
  return 0;
}
