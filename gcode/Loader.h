// Reads a G-code program file into the line list: one record per text line, the texts kept
// as the Windows-1251 bytes that were read. The file must start with a "%" line and no line
// may be longer than 5000 characters; a rejected file leaves the list empty.
#pragma once

#include <cstdint>
#include <string>

#include "base/MessageBoxes.h"
#include "base/Progress.h"
#include "gcode/ProgramLine.h"

namespace zelvo::gcode {

inline constexpr std::size_t kMaxProgramLineLength = 5000;

// How a file is taken whose first line is not "%" (most CAM output): as it stands it is
// refused; with addStartLine it is read as if a "%" line stood before it, so that its own
// lines count from 1. Without addStartLine the refusal box asks whether to do that.
struct LoadOptions {
  bool addStartLine = false;
};

struct LoaderStats {
  int64_t fileSize = 0;         // bytes
  int32_t LoadedLineCount = 0;  // lines stored, the "%" line included
};

// A fresh list of a big program is touched page by page; large pages cut those faults by a
// factor of 512. Only a hint for the room `lines` has reserved: nothing changes where the
// system declines.
void AskForLargePages(const LineList& lines);

// True when the whole file is in `lines`. On failure one box (title "Ошибка!") has been shown
// and `lines` is empty. Progress: "Загрузка..." while reading, then the count + " Ok" at 100.
// A file whose beginning does not look like text (a picture, random bytes) is refused with the
// box of a missing "%" whatever the options.
bool ReadProgramFile(LineList& lines, const std::string& fileName,
                     const base::ProgressCallback& progress, base::MessageBoxes& boxes,
                     LoaderStats* stats = nullptr, LoadOptions options = {});

}  // namespace zelvo::gcode
