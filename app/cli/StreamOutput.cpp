#include "app/cli/StreamOutput.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileReplacement.h"

namespace zelvo::app {
namespace {

// Axis names for the dump: the channel letters when a machine folder was given.
struct AxisNames {
  std::array<std::string, 8> names;
  uint8_t invertMask = 0;  // steps are shown in the program's sense for these axes
};

AxisNames NamesFor(const config::Settings* settings) {
  AxisNames axes;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string letter = settings ? settings->channels[i].axisLetter : std::string();
    axes.names[i] = letter.empty() ? fmt::format("#{}", i) : letter;
    if (settings && settings->channels[i].invertDirection == 1)
      axes.invertMask |= static_cast<uint8_t>(1u << i);
  }
  return axes;
}

std::string StepsText(const std::array<int64_t, 8>& steps, const AxisNames& axes) {
  std::string text;
  for (std::size_t i = 0; i < 8; ++i)
    if (steps[i] != 0) text += fmt::format(" {}{:+}", axes.names[i], steps[i]);
  return text.empty() ? " 0" : text;
}

// The operands of one command as the dump shows them.
std::string OperandText(const gcode::StreamCommand& command) {
  using gcode::Opcode;
  switch (command.opcode) {
    case Opcode::SetStartSpeed:
    case Opcode::LineMarker:
    case Opcode::FeedUp:
    case Opcode::FeedDown:
    case Opcode::Reserved0E:
    case Opcode::SetAccel:
      return fmt::format("{}", static_cast<int32_t>(command.a));
    case Opcode::SetDirections:
    case Opcode::SetAxisMask:
      return fmt::format("0x{:02X}", command.a);
    case Opcode::Brake8:
    case Opcode::Brake16:
    case Opcode::Brake32:
      return fmt::format("{} {}", command.a, command.b);
    default:
      return fmt::format("{}", command.a);
  }
}

std::string CommandLineText(const gcode::StreamCommand& command, const gcode::SegmentSteps* segment,
                            const AxisNames& axes) {
  std::string text =
      fmt::format("{:>10}  {:<14}{}", command.offset,
                  gcode::OpcodeName(static_cast<uint8_t>(command.opcode)), OperandText(command));
  const auto op = command.opcode;
  if (op == gcode::Opcode::Interp8 || op == gcode::Opcode::Interp16 ||
      op == gcode::Opcode::Interp32)
    text += fmt::format("  bits {}", command.bitDataSize);
  if (segment) text += "  steps" + StepsText(segment->steps, axes);
  return text + '\n';
}

std::string TotalsText(const gcode::StreamSummary& summary, const AxisNames& axes) {
  uint64_t total = 0;
  std::string kinds;
  for (std::size_t op = 0; op < 256; ++op) {
    if (summary.commandCount[op] == 0) continue;
    total += summary.commandCount[op];
    kinds += fmt::format("{}{} {}", kinds.empty() ? "" : ", ",
                         gcode::OpcodeName(static_cast<uint8_t>(op)), summary.commandCount[op]);
  }
  return fmt::format("bytes {}\ncommands {}: {}\nsteps{}\n", summary.bytes, total, kinds,
                     StepsText(summary.position, axes));
}

}  // namespace

bool WriteStreamFile(const std::string& path, gcode::ByteQueue& queue) {
  return base::ReplaceFileWith(path, [&queue](const base::ByteSink& sink) {
    std::vector<uint8_t> piece(1 << 16);
    while (queue.Count() > 0) {
      const int32_t taken = queue.GetBytes(piece.data(), static_cast<int32_t>(piece.size()));
      if (!sink(std::string_view(reinterpret_cast<const char*>(piece.data()),
                                 static_cast<std::size_t>(taken))))
        return false;
    }
    return true;
  });
}

bool WriteStreamDump(std::span<const uint8_t> stream, const config::Settings* settings,
                     std::FILE* out, gcode::StreamSummary& summary) {
  const AxisNames axes = NamesFor(settings);
  std::string text;
  const bool ok = gcode::WalkStream(
      stream, summary, axes.invertMask,
      [&](const gcode::StreamCommand& command, const gcode::SegmentSteps* segment) {
        text += CommandLineText(command, segment, axes);
        if (text.size() > (1 << 16)) {
          std::fwrite(text.data(), 1, text.size(), out);
          text.clear();
        }
      });
  std::fwrite(text.data(), 1, text.size(), out);
  if (!ok) return false;
  const std::string totals = TotalsText(summary, axes);
  std::fwrite(totals.data(), 1, totals.size(), out);
  return true;
}

}  // namespace zelvo::app
