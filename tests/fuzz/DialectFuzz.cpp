// Any text through the CAM dialect stage and the parser, on the reference machine and on a small
// one: the stage must end without a fault; every chord record follows its arc line; a program the
// parser reads through the stage gets finite targets only; and every chord ends on its arc, the
// last exactly on the arc's end point, none straying from the arc by more than the tolerance
// unless its arc was given fewer chords because they would have been shorter than a step.
// fuzz-libs: zelvo_gcode zelvo_config zelvo_base
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/MessageLog.h"
#include "config/SettingsFile.h"
#include "gcode/Dialect.h"
#include "gcode/Loader.h"
#include "gcode/Parser.h"
#include "tests/fuzz/FuzzLines.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/gcode/PlanFixture.h"

namespace {

using namespace zelvo;

// Records an input may grow to: enough for many arcs, little enough for a fuzzer's memory.
constexpr std::size_t kRecordBudget = 20000;

config::Settings ReferenceSettings() {
  config::Settings settings;
  fuzz::SilentMessageBoxes boxes;
  const auto dir =
      std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "examples" / "machine";
  if (!config::LoadSettingsFile(settings.list, (dir / "code.cfg").string(), boxes)) std::abort();
  config::TransferParameters(settings, config::TransferDirection::ToRecords);
  config::ApplySettings(settings, nullptr);
  return settings;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

// The targets a record was given, in units, as the parser would take them.
struct Capture final : gcode::WordSink {
  void Motion(int32_t) override {}
  void Feed(float) override {}
  void MachineCoordinates() override {}
  void Axis(int channel, float value, bool bare) override {
    if (!bare) point[channel & 7] = value;
  }
  std::array<float, 8> point{};
};

// How far apart two floats near `size` may lie from rounding alone.
double Slack(double size) {
  return std::max(1.0, std::fabs(size)) * 4e-7;
}

// Checks the chords the reader hands out against the arc it reports for their line.
class ChordCheck {
 public:
  explicit ChordCheck(const config::Settings& settings) : settings_(settings) {}

  void Record(const gcode::DialectReader& reader, const gcode::ProgramLine& line,
              const Capture& c) {
    const gcode::Arc* arc = reader.CurrentArc();
    const bool first = !(line.flags & gcode::kFlagChord);
    if (first) {
      arc_ = arc;
      previous_ = arc ? ToFloats(arc->from) : std::array<float, 8>{};
      chord_ = 0;
    }
    if (!arc_ || !arc) return;
    ++chord_;
    OnArc(*arc, previous_, c.point, reader.CurrentChords());
    if (chord_ == reader.CurrentChords())
      for (int ch = 0; ch < 8; ++ch)
        Check(c.point[ch] == static_cast<float>(arc->to[ch]) || !Moves(*arc, ch));
    previous_ = c.point;
  }

 private:
  static std::array<float, 8> ToFloats(const std::array<double, 8>& p) {
    std::array<float, 8> f;
    for (int i = 0; i < 8; ++i) f[i] = static_cast<float>(p[i]);
    return f;
  }
  static bool Moves(const gcode::Arc& arc, int ch) {
    return ch == arc.first || ch == arc.second || arc.from[ch] != arc.to[ch];
  }

  double Shortest(const gcode::Arc& arc) const {
    double shortest = 0;
    for (const int ch : {arc.first, arc.second}) {
      const double perUnit = settings_.channels[ch].stepsPerUnit;
      if (perUnit > 0 && std::isfinite(perUnit)) shortest = std::max(shortest, 1 / perUnit);
    }
    return shortest;
  }

  void OnArc(const gcode::Arc& arc, const std::array<float, 8>& from,
             const std::array<float, 8>& to, uint32_t chords) const {
    const double cf = arc.centreFirst, cs = arc.centreSecond;
    const double size =
        std::max({std::fabs(cf), std::fabs(cs)}) + std::max(arc.startRadius, arc.endRadius);
    const double slack = Slack(size);
    const double r0 = std::hypot(from[arc.first] - cf, from[arc.second] - cs);
    const double r1 = std::hypot(to[arc.first] - cf, to[arc.second] - cs);
    const double low = std::min(arc.startRadius, arc.endRadius),
                 high = std::max(arc.startRadius, arc.endRadius);
    Check(r1 >= low - slack && r1 <= high + slack);
    // Fewer chords than the deviation asks for: they would have been shorter than a step.
    if (chords < gcode::ChordCount(arc, gcode::kChordDeviation, 0)) {
      Check(gcode::ChordCount(arc, gcode::kChordDeviation, Shortest(arc)) <= chords);
      return;
    }
    const double mf = (from[arc.first] + to[arc.first]) / 2.0,
                 ms = (from[arc.second] + to[arc.second]) / 2.0;
    Check((r0 + r1) / 2 - std::hypot(mf - cf, ms - cs) <= gcode::kChordDeviation + slack);
  }

  const config::Settings& settings_;
  const gcode::Arc* arc_ = nullptr;
  std::array<float, 8> previous_{};
  uint32_t chord_ = 0;
};

void RunOn(const config::Settings& machine, const gcode::LineList& loaded) {
  config::Settings settings = machine;  // the parse writes the program's range
  gcode::LineList lines = loaded;
  const gcode::DialectCheck check =
      gcode::CheckDialect(lines, settings, gcode::LineSource::Program);
  base::MessageLog log;
  gcode::LogDialect(check, log);
  if (check.records > kRecordBudget) return;
  Check(gcode::ExpandArcs(lines, check));
  Check(lines.size() == check.records);
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i].flags & gcode::kFlagChord)
      Check(lines[i].lineIndex == lines[i - 1].lineIndex && lines[i].text.empty());
  if (!check.readByStage) return;

  gcode::FeedStats stats;
  gcode::ParseProgram(lines, settings, {}, gcode::kParseFromWorkZero, -1, stats, {});
  for (const gcode::ProgramLine& line : lines)
    for (const float target : line.target) Check(std::isfinite(target));

  gcode::DialectReader reader(settings, true, lines.front().target);
  ChordCheck chords(settings);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    Capture capture;
    reader.Read(lines, i, capture);
    chords.Record(reader, lines[i], capture);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const config::Settings reference = ReferenceSettings();
  static const config::Settings small = gcode::testing::MakeSettings();
  const gcode::LineList lines =
      fuzz::LinesOf(std::string_view(reinterpret_cast<const char*>(data), size));
  RunOn(reference, lines);
  RunOn(small, lines);
  return 0;
}
