// Programs written only in the machine's original dialect (straight moves, absolute
// coordinates, millimetres) must come out of the pipeline exactly as they did before the CAM
// dialect stage existed: every record of `zelvo plan --json` with the run-time estimate, and
// the bytes of `zelvo stream`. The digests below were taken from the pipeline before that
// stage was added. On a mismatch the test prints the row as it now stands; a change made on
// purpose (a planner mend, say) replaces the row and says so in its commit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace zelvo::gcode {
namespace {

using zelvo::testing::ExamplesDir;
using zelvo::testing::ReadFile;
using zelvo::testing::TempDir;
using zelvo::testing::WriteFile;

// FNV-1a, 64 bits: enough to tell two outputs apart, and short enough for a table.
uint64_t Digest(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

testing::ProgramRun Zelvo(const std::string& arguments) {
  return testing::RunCommand(std::string("'") + ZELVO_BINARY + "' " + arguments + " 2>/dev/null");
}

// A small generator of the same numbers on every machine.
struct Numbers {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  double Between(double low, double high) {
    return low + (high - low) * (Next() % 100000) / 100000.0;
  }
  bool OneIn(uint32_t n) { return Next() % n == 0; }
};

// Lines of the original dialect in the many spellings it accepts: glued words, lower case,
// feeds before and after the motion word, comments of both kinds, words it passes over
// (spindle, coolant, tool, the usual header), moves too short to keep.
std::string WordsProgram() {
  Numbers n{17};
  std::vector<std::string> lines = {
      "%", "(generated: words)", "G17 G21 G90 G94 G54", "T1 M6", "S12000 M3", "G0 Z5", "G0 X0 Y0"};
  double x = 0, y = 0;
  for (int i = 0; i < 400; ++i) {
    x += n.Between(-8, 8);
    y += n.Between(-8, 8);
    const double z = n.Between(-4, 2);
    std::string line;
    switch (n.Next() % 9) {
      case 0:
        line = fmt::format("G01X{:.3f}Y{:.3f}F{:.0f}", x, y, n.Between(300, 3000));
        break;
      case 1:
        line = fmt::format("g1 x{:.4f} y{:.4f} z{:.3f}", x, y, z);
        break;
      case 2:
        line = fmt::format("F{:.0f} G0 X{:.2f} Y{:.2f}", n.Between(500, 5000), x, y);
        break;
      case 3:
        line = fmt::format("X{:.3f} Y{:.3f};comment Z99", x, y);
        break;
      case 4:
        line = fmt::format("G1 (move {}) X{:.3f} Y{:.3f} Z{:.3f}", i, x, y, z);
        break;
      case 5:
        line = fmt::format("N{} G00 Z{:.3f} M8", i * 10, z);
        break;
      case 6:
        line = fmt::format("X{:.4f} Y{:.4f}", x + 0.001, y);
        break;
      case 7:
        line = fmt::format("G4 P0.5 M5 S0 G40 G49 G80 G61 G64 M9 M7 M4 T2");
        break;
      default:
        line = fmt::format("  G1   X{:.3f}  F{:.1f} (unclosed", x, n.Between(100, 900));
        break;
    }
    lines.push_back(line);
    if (n.OneIn(40)) lines.emplace_back();
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A raster of short moves over a wavy surface, rows turning at both ends.
std::string RasterProgram() {
  std::string text = "%\r\nG0 Z2\r\nG0 X10 Y10\r\nG1 Z-1 F300\r\nG1 F2400\r\n";
  for (int row = 0; row < 12; ++row)
    for (int c = 0; c < 40; ++c) {
      const int col = row % 2 ? 39 - c : c;
      const double x = 10 + col * 0.5, y = 10 + row * 0.5;
      text += fmt::format("X{:.3f} Y{:.3f} Z{:.3f}\r\n", x, y,
                          -1 - 0.4 * std::sin(x / 3) * std::cos(y / 2));
    }
  return text + "G0 Z2\r\n";
}

// Steps below the shortest kept move, which the parser merges into the next kept one.
std::string ShortMovesProgram() {
  std::string text = "%\r\nG0 X1 Y1\r\nG1 Z-1 F600\r\nG1 F1200\r\n";
  double x = 1, y = 1;
  for (int i = 0; i < 500; ++i) {
    if (i % 50 == 49) {
      x += 1.0;
    } else {
      x += 0.001 * (1 + i % 9);
      y += 0.0005 * ((i % 7) - 3);
    }
    text += fmt::format("X{:.4f} Y{:.4f}\r\n", x, y);
  }
  return text;
}

struct Row {
  const char* name;
  const char* from;  // --from of the stream, or empty
  uint64_t plan;     // digest of `zelvo plan --json`
  uint64_t stream;   // digest of the stream file
};

const Row kRows[] = {
    {"contour", "", 0xbcb01358123491cc, 0xf218a332d7b9817f},
    {"drill", "", 0x6b396791b6468c83, 0x09e101a39864c105},
    {"relief", "", 0x8e174d48866a5ed8, 0x170caa7fc2cf7e93},
    {"contour", "60", 0xbcb01358123491cc, 0xde12e6ffbeceb2b4},
    {"words", "", 0x5758cfc270a7b6bb, 0x28afcc31f142d020},
    {"raster", "", 0xbc63c34719f437cc, 0xd476a044ed852839},
    {"short", "", 0xb40e0d74aa8828ce, 0x4a4c561270113606},
    {"words", "200", 0x5758cfc270a7b6bb, 0x88e4510db1593abf},
};

std::filesystem::path ProgramFile(const TempDir& dir, const std::string& name) {
  if (name == "words")
    WriteFile(dir / "words.nc", WordsProgram());
  else if (name == "raster")
    WriteFile(dir / "raster.nc", RasterProgram());
  else if (name == "short")
    WriteFile(dir / "short.nc", ShortMovesProgram());
  else
    return ExamplesDir() / "programs" / (name + ".nc");
  return dir / (name + ".nc");
}

TEST(OriginalDialect, PlansAndStreamsAreUnchanged) {
  TempDir dir;
  const std::string machine = (ExamplesDir() / "machine").string();
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.from);
    const std::string file = ProgramFile(dir, row.name).string();
    const testing::ProgramRun plan = Zelvo("plan '" + file + "' --dir '" + machine + "' --json");
    ASSERT_EQ(plan.code, 0);
    const std::string out = (dir / "out.stream").string();
    const std::string from = *row.from ? std::string(" --from ") + row.from : "";
    ASSERT_EQ(
        Zelvo("stream '" + file + "' --dir '" + machine + "'" + from + " -o '" + out + "'").code,
        0);
    const uint64_t planDigest = Digest(plan.output);
    const uint64_t streamDigest = Digest(ReadFile(out));
    EXPECT_TRUE(planDigest == row.plan && streamDigest == row.stream)
        << fmt::format("now: {{\"{}\", \"{}\", 0x{:016x}, 0x{:016x}}},", row.name, row.from,
                       planDigest, streamDigest);
  }
}

}  // namespace
}  // namespace zelvo::gcode
