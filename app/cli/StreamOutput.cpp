#include "app/cli/StreamOutput.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/TextOutput.h"
#include "base/FileReplacement.h"
#include "base/Numbers.h"

namespace zelvo::app {
namespace {

// Axis names for the dump: the channel letters when a machine folder was given.
struct AxisNames {
  std::array<std::string, 8> names;
  uint8_t invertMask = 0;    // steps are shown in the program's sense for these axes
  std::size_t lineRoom = 0;  // bytes the longest line of a command can take
};

AxisNames NamesFor(const config::Settings* settings) {
  AxisNames axes;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::string letter = settings ? settings->channels[i].axisLetter : std::string();
    axes.names[i] = letter.empty() ? fmt::format("#{}", i) : letter;
    if (settings && settings->channels[i].invertDirection == 1)
      axes.invertMask |= static_cast<uint8_t>(1u << i);
    axes.lineRoom += axes.names[i].size() + 2 + base::kNumberRoom;
  }
  // The offset, the name, two operands, the bit-data length, the words between them.
  axes.lineRoom += 64 + 4 * base::kNumberRoom;
  return axes;
}

std::string StepsText(const std::array<int64_t, 8>& steps, const AxisNames& axes) {
  std::string text;
  for (std::size_t i = 0; i < 8; ++i)
    if (steps[i] != 0) text += fmt::format(" {}{:+}", axes.names[i], steps[i]);
  return text.empty() ? " 0" : text;
}

// Decimal digits right-aligned in `width` columns.
char* WriteRight(char* at, uint64_t value, std::size_t width) {
  char digits[24];
  const auto length =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  if (length < width) {
    std::memset(at, ' ', width - length);
    at += width - length;
  }
  std::memcpy(at, digits, length);
  return at + length;
}

// Upper-case hexadecimal, at least two digits.
char* WriteHex(char* at, uint32_t value) {
  char digits[8];
  const auto length = static_cast<std::size_t>(
      std::to_chars(digits, digits + sizeof digits, value, 16).ptr - digits);
  if (length < 2) *at++ = '0';
  for (std::size_t i = 0; i < length; ++i)
    *at++ = static_cast<char>(digits[i] >= 'a' ? digits[i] - 'a' + 'A' : digits[i]);
  return at;
}

// The operands of one command as the dump shows them.
char* WriteOperands(char* at, const gcode::StreamCommand& command) {
  using gcode::Opcode;
  switch (command.opcode) {
    case Opcode::SetStartSpeed:
    case Opcode::LineMarker:
    case Opcode::FeedUp:
    case Opcode::FeedDown:
    case Opcode::Reserved0E:
    case Opcode::SetAccel:
      return base::WriteInt(at, static_cast<int32_t>(command.a));
    case Opcode::SetDirections:
    case Opcode::SetAxisMask:
      *at++ = '0';
      *at++ = 'x';
      return WriteHex(at, command.a);
    case Opcode::Brake8:
    case Opcode::Brake16:
    case Opcode::Brake32:
      at = base::WriteInt(at, command.a);
      *at++ = ' ';
      return base::WriteInt(at, command.b);
    default:
      return base::WriteInt(at, command.a);
  }
}

// One line of the dump: the offset right-aligned in ten columns, the name left-aligned in
// fourteen, the operands, the bit-data length of an Interp and the steps of a segment.
// Written into room made for the longest such line, then cut back.
void WriteCommandLine(TextOutput& out, const gcode::StreamCommand& command,
                      const gcode::SegmentSteps* segment, const AxisNames& axes) {
  char* at = WriteRight(out.Room(axes.lineRoom), command.offset, 10);
  *at++ = ' ';
  *at++ = ' ';
  const std::string_view name = gcode::OpcodeName(static_cast<uint8_t>(command.opcode));
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  if (name.size() < 14) {
    std::memset(at, ' ', 14 - name.size());
    at += 14 - name.size();
  }
  at = WriteOperands(at, command);
  const auto op = command.opcode;
  if (op == gcode::Opcode::Interp8 || op == gcode::Opcode::Interp16 ||
      op == gcode::Opcode::Interp32) {
    std::memcpy(at, "  bits ", 7);
    at = base::WriteInt(at + 7, static_cast<int64_t>(command.bitDataSize));
  }
  if (segment) {
    std::memcpy(at, "  steps", 7);
    at += 7;
    bool any = false;
    for (std::size_t i = 0; i < 8; ++i) {
      const int64_t steps = segment->steps[i];
      if (steps == 0) continue;
      any = true;
      *at++ = ' ';
      std::memcpy(at, axes.names[i].data(), axes.names[i].size());
      at += axes.names[i].size();
      if (steps > 0) *at++ = '+';
      at = base::WriteInt(at, steps);
    }
    if (!any) {
      *at++ = ' ';
      *at++ = '0';
    }
  }
  *at++ = '\n';
  out.Done(at);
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
  TextOutput text(out);
  const bool ok = gcode::WalkStream(
      stream, summary, axes.invertMask,
      [&](const gcode::StreamCommand& command, const gcode::SegmentSteps* segment) {
        WriteCommandLine(text, command, segment, axes);
      });
  if (ok) text.Write(TotalsText(summary, axes));
  return ok;
}

}  // namespace zelvo::app
