// Any text as a G-code program, tokenized, parsed and planned on two machines: the reference
// machine of the examples and a small one with a simple motor. Every word the tokenizer's
// fast scan gives must equal the word a character-by-character reading gives; the parse and
// the plan must end; a planned record must hold finite speeds and a finite duration of 0 or
// more, because the encoder turns them into tick counts for the board.
// fuzz-libs: zelvo_gcode zelvo_config zelvo_base
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/MessageBoxes.h"
#include "base/MessageLog.h"
#include "config/MotorProfileFile.h"
#include "config/SettingsFile.h"
#include "gcode/FeedPlanner.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "gcode/Tokenizer.h"
#include "tests/fuzz/FuzzLines.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/gcode/PlanFixture.h"

namespace {

using namespace zelvo;

struct Machine {
  config::Settings settings;
  config::MotorProfiles motors;
};

// The machine of the examples folder, found beside this source file.
Machine ReferenceMachine() {
  Machine m;
  fuzz::SilentMessageBoxes boxes;
  const auto dir =
      std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "examples" / "machine";
  if (!config::LoadSettingsFile(m.settings.list, (dir / "code.cfg").string(), boxes) ||
      !config::LoadMotorProfile(m.motors, (dir / "Motor.set").string(), boxes))
    std::abort();
  config::TransferParameters(m.settings, config::TransferDirection::ToRecords);
  config::ApplySettings(m.settings, nullptr);
  return m;
}

Machine SmallMachine() {
  return {gcode::testing::MakeSettings(), gcode::testing::MakeMotors()};
}

bool CarriesWord(char c) {
  return c >= 0x2A && c <= 0x40 && c != ';';
}

// The tokenizer's rule read one character at a time, to hold its eight-at-once scan against.
class PlainTokenizer {
 public:
  explicit PlainTokenizer(std::string_view line) : line_(line) {}
  std::string_view NextWord() {
    if (ended_) return {};
    while (at_ < line_.size() && line_[at_] == ' ') ++at_;
    if (at_ >= line_.size()) return {};
    if (line_[at_] == ';') {
      ended_ = true;
      return {};
    }
    const std::size_t start = at_++;
    while (at_ < line_.size() && CarriesWord(line_[at_])) ++at_;
    if (at_ < line_.size() && line_[at_] == ';') ended_ = true;
    return line_.substr(start, at_ - start);
  }

 private:
  std::string_view line_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

void CheckWords(std::string_view line) {
  gcode::Tokenizer fast(line);
  PlainTokenizer plain(line);
  for (std::size_t n = 0;; ++n) {
    if (n > line.size() + 1) std::abort();  // more words than characters: it does not advance
    const std::string_view word = fast.NextWord();
    if (word != plain.NextWord()) std::abort();
    if (word.empty()) return;
  }
}

bool Finite(float v) {
  return std::isfinite(v);
}

void CheckPlanned(const gcode::ProgramLine& c) {
  if (c.state != gcode::kLinePlanned) return;
  if (!Finite(c.feed) || !Finite(c.accel) || !Finite(c.entrySpeed) || !Finite(c.exitSpeed) ||
      !Finite(c.brakeSpeed) || !Finite(c.brakeStart))
    std::abort();
  if (!Finite(c.segmentTime) || c.segmentTime < 0) std::abort();
}

void PlanOn(const Machine& machine, const gcode::LineList& loaded) {
  config::Settings settings = machine.settings;  // the parse writes the program's range
  gcode::LineList lines = loaded;
  gcode::FeedStats stats;
  gcode::ParseProgram(lines, settings, {}, gcode::kParseFromWorkZero, -1, stats, {});
  base::MessageLog log;
  gcode::PlanFeeds(lines, settings, machine.motors, -1, log, {});
  for (const gcode::ProgramLine& c : lines) CheckPlanned(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Machine reference = ReferenceMachine();
  static const Machine small = SmallMachine();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const gcode::LineList lines = fuzz::LinesOf(text);
  for (const gcode::ProgramLine& line : lines) CheckWords(line.text);
  PlanOn(reference, lines);
  PlanOn(small, lines);
  return 0;
}
