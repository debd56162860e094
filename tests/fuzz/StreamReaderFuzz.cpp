// Any bytes as a motion command stream. Read whole (WalkStream) and read as the board reads
// it, in pieces as they arrive, the stream must give the same commands at the same offsets
// and stop at the same place; a command cut off by the end of a piece consumes nothing; the
// bit data of every Interp, held in a block of exactly its size, reads tick by tick without
// touching a byte past the block and adds up to the steps the walk counted.
// fuzz-libs: zelvo_gcode zelvo_base
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "gcode/StreamReader.h"

namespace {

using namespace zelvo::gcode;

struct Seen {
  Opcode opcode = Opcode::SetFactor;
  uint64_t offset = 0;
  uint32_t a = 0, b = 0;
  bool operator==(const Seen&) const = default;
};

struct Walk {
  std::vector<Seen> commands;
  ReadStatus status = ReadStatus::Complete;
  uint64_t stoppedAt = 0;  // where the reading stopped short of the end
};

bool IsInterp(Opcode op) {
  return op == Opcode::Interp8 || op == Opcode::Interp16 || op == Opcode::Interp32;
}

// The set bits of each of the n moving axes over the ticks of one Interp.
std::array<int64_t, 8> CountBits(const std::vector<uint8_t>& block, uint32_t ticks, int n) {
  std::array<int64_t, 8> counts{};
  for (uint64_t t = 0; t < ticks; ++t) {
    const uint32_t bits = TickBits(block.data(), t, n);
    for (int k = 0; k < n; ++k) {
      const bool bit = (bits >> k) & 1u;
      if (bit != TickBit(block.data(), t, n, k)) std::abort();
      counts[static_cast<std::size_t>(k)] += bit;
    }
  }
  return counts;
}

// The walk's steps of one Interp against its bits: every non-lead moving axis makes one step
// per set bit, the lead axis N / K more.
void CheckInterp(std::span<const uint8_t> stream, const StreamCommand& c, const SegmentSteps& s,
                 uint8_t axisMask, uint8_t factor) {
  const std::vector<uint8_t> block(
      stream.begin() + static_cast<std::ptrdiff_t>(c.bitDataOffset),
      stream.begin() + static_cast<std::ptrdiff_t>(c.bitDataOffset + c.bitDataSize));
  std::array<uint8_t, 8> axes{};
  const int n = MaskAxes(axisMask, axes);
  if (n != c.axisCount) std::abort();
  if (n == 0) return;
  const std::array<int64_t, 8> bits = CountBits(block, c.a, n);
  std::array<int64_t, 8> expected{};
  expected[s.leadAxis] = c.a / (factor == 0 ? 1u : factor);
  for (int k = 0; k < n; ++k)
    expected[axes[static_cast<std::size_t>(k)]] += bits[static_cast<std::size_t>(k)];
  for (std::size_t axis = 0; axis < 8; ++axis)
    if (std::llabs(s.steps[axis]) != expected[axis]) std::abort();
}

Walk WalkWhole(std::span<const uint8_t> stream) {
  Walk walk;
  StreamSummary summary;
  // The reader's state at each command, for the Interp check, follows the commands walked.
  uint8_t axisMask = 0, factor = 0;
  const bool ok =
      WalkStream(stream, summary, 0, [&](const StreamCommand& c, const SegmentSteps* s) {
        walk.commands.push_back({c.opcode, c.offset, c.a, c.b});
        if (c.opcode == Opcode::SetAxisMask) axisMask = static_cast<uint8_t>(c.a);
        if (c.opcode == Opcode::SetFactor) factor = static_cast<uint8_t>(c.a);
        if (IsInterp(c.opcode)) {
          if (s == nullptr) std::abort();
          CheckInterp(stream, c, *s, axisMask, factor);
        }
      });
  if (ok != (summary.status == ReadStatus::Complete)) std::abort();
  walk.status = summary.status;
  walk.stoppedAt = summary.errorOffset;
  return walk;
}

// The board's way: bytes arrive in pieces, each read starts at the reader's offset.
Walk ReadInPieces(std::span<const uint8_t> stream, std::mt19937& pieces) {
  Walk walk;
  StreamReader reader;
  StreamCommand command;
  uint64_t have = 0;
  for (;;) {
    if (reader.offset > have) std::abort();
    const StreamReader before = reader;
    const std::span<const uint8_t> bytes = stream.subspan(reader.offset, have - reader.offset);
    const ReadStatus status = ReadCommand(reader, bytes, command);
    if (status == ReadStatus::Complete) {
      walk.commands.push_back({command.opcode, command.offset, command.a, command.b});
      if (command.offset != before.offset + before.bitDataLeft) std::abort();
      continue;
    }
    if (status == ReadStatus::UnknownOpcode) {
      walk.status = status;
      walk.stoppedAt = reader.offset;
      return walk;
    }
    // Need more: only owed bit data may have been passed over.
    if (reader.offset != before.offset + (before.bitDataLeft - reader.bitDataLeft)) std::abort();
    if (have == stream.size()) {
      walk.status = reader.offset == stream.size() && reader.bitDataLeft == 0
                        ? ReadStatus::Complete
                        : ReadStatus::NeedMore;
      walk.stoppedAt = reader.offset;
      return walk;
    }
    have = std::min<uint64_t>(stream.size(),
                              have + std::uniform_int_distribution<uint64_t>(1, 300)(pieces));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> stream(data, size);
  std::mt19937 pieces(static_cast<uint32_t>(size));
  const Walk whole = WalkWhole(stream);
  Walk pieced = ReadInPieces(stream, pieces);
  if (pieced.status != whole.status) std::abort();
  if (whole.status == ReadStatus::NeedMore && pieced.commands.size() > whole.commands.size()) {
    // The walk stops in front of an Interp whose bit data runs past the end; the reader in
    // pieces took its header and waits for the rest.
    if (pieced.commands.size() != whole.commands.size() + 1 ||
        pieced.commands.back().offset != whole.stoppedAt ||
        !IsInterp(pieced.commands.back().opcode))
      std::abort();
    pieced.commands.pop_back();
  } else if (pieced.stoppedAt != whole.stoppedAt && whole.status != ReadStatus::Complete) {
    std::abort();
  }
  if (pieced.commands != whole.commands) std::abort();
  return 0;
}
