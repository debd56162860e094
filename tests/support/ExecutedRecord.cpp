/*
 * Rebuilds per-axis motion from the raw bytes of a command stream, either wrapped in a line-based
 * text record or as one plain byte run. Both routes feed the same decoder: state-setting commands
 * change its state, and a later Move or Interp is turned into steps using whatever state is in
 * force by then, so input must be decoded strictly in order. The first failure marks the result
 * invalid and its message is kept, while segments decoded up to there stay in the result. A
 * separate comparison then matches expected segments against those of several runs.
 */
#include "tests/support/ExecutedRecord.h"

#include <bit>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace zelvo::testing {

namespace {

// The stream's commands: opcode byte, then little-endian operands.
enum class Kind { Unknown, Value, Brake, Move, Interp };

struct Shape {
  Kind kind = Kind::Unknown;
  int width = 0;  // bytes per operand
};

// Width alone decides how many bytes a command occupies, so a wrong entry here would shift every
// later command of a plain stream. An opcode not listed gives Unknown with width 0, which callers
// turn into a failure.
Shape ShapeOf(uint8_t opcode) {
  switch (opcode) {
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x17:
      return {Kind::Value, 4};
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x18:
      return {Kind::Value, 1};
    case 0x10:
      return {Kind::Brake, 1};
    case 0x11:
      return {Kind::Brake, 2};
    case 0x12:
      return {Kind::Brake, 4};
    case 0x1E:
      return {Kind::Move, 1};
    case 0x1F:
      return {Kind::Move, 2};
    case 0x20:
      return {Kind::Move, 4};
    case 0x22:
      return {Kind::Interp, 1};
    case 0x23:
      return {Kind::Interp, 2};
    case 0x24:
      return {Kind::Interp, 4};
    default:
      return {};
  }
}

// Does no bounds check: the caller must already know that at + width bytes exist. Bytes 34 12 with
// width 2 give 0x1234.
uint32_t Operand(std::span<const uint8_t> bytes, std::size_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i)
    value |= uint32_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
  return value;
}

// What earlier commands leave for later ones.
struct State {
  int factor = 0, lead = 0, directions = 0, mask = 0;
  // Stays -1 until a 0x17 command arrives, so segments before the first marker carry -1.
  int32_t line = -1;
};

int Sign(const State& state, int axis) {
  return (state.directions >> axis) & 1 ? 1 : -1;
}

// Carries a state-setting command into the state.
void Apply(State& state, uint8_t opcode, uint32_t value) {
  // Value commands such as 0x0B and the Brake ones fall to the default: they are measured and
  // skipped but leave nothing that affects step counting.
  switch (opcode) {
    case 0x14:
      state.lead = static_cast<int>(value & 7);
      break;
    case 0x15:
      state.directions = static_cast<int>(value & 0xFF);
      break;
    case 0x16:
      state.mask = static_cast<int>(value & 0xFF);
      break;
    case 0x17:
      state.line = static_cast<int32_t>(value);
      break;
    case 0x18:
      state.factor = static_cast<int>(value & 0xFF);
      break;
    default:
      break;
  }
}

// The steps of the first `ticks` ticks of a Move or Interp whose bit data is `bits`.
std::array<int64_t, 8> StepsOf(const State& state, bool interp, uint64_t ticks,
                               std::span<const uint8_t> bits) {
  std::array<int64_t, 8> steps{};
  // A factor of 0, as before any 0x18, counts as 1 and so avoids dividing by zero. The lead axis
  // steps once per k ticks, rounded down: factor 4 over 10 ticks gives 2 steps.
  const uint64_t k = state.factor > 0 ? static_cast<uint64_t>(state.factor) : 1;
  steps[static_cast<std::size_t>(state.lead)] +=
      Sign(state, state.lead) * static_cast<int64_t>(ticks / k);
  if (!interp) return steps;
  int axes[8];
  int n = 0;
  // Masked axes are collected in ascending order because that is the order of their bits within
  // each tick.
  for (int axis = 0; axis < 8; ++axis)
    if ((state.mask >> axis) & 1) axes[n++] = axis;
  for (uint64_t t = 0; t < ticks; ++t)
    for (int i = 0; i < n; ++i) {
      // Bits are packed without padding between ticks, lowest bit of each byte first. With two
      // masked axes, tick 3 of the second axis is bit 3 * 2 + 1 = 7, the top bit of byte 0.
      const uint64_t bit = t * static_cast<uint64_t>(n) + static_cast<uint64_t>(i);
      if ((bits[bit / 8] >> (bit % 8)) & 1)
        steps[static_cast<std::size_t>(axes[i])] += Sign(state, axes[i]);
    }
  return steps;
}

struct Decoder {
  State state;
  ExecutedRecord record;

  void Fail(std::string why) {
    // Later failures are often consequences of the first, so they must not overwrite its message.
    if (!record.valid) return;
    record.valid = false;
    record.error = std::move(why);
  }

  // One segment: `bytes` hold its header and at least the bit data of `done` ticks.
  void Segment(std::span<const uint8_t> bytes, const Shape& shape, uint64_t done) {
    ExecutedSegment segment;
    segment.line = state.line;
    segment.leadAxis = state.lead;
    segment.ticks = Operand(bytes, 1, shape.width);
    // A record may claim more ticks than the command has; capping keeps the step count within the
    // command.
    segment.ticksDone = std::min(done, segment.ticks);
    const bool interp = shape.kind == Kind::Interp;
    const auto bits = bytes.subspan(1 + static_cast<std::size_t>(shape.width));
    const uint64_t n = static_cast<uint64_t>(std::popcount(static_cast<unsigned>(state.mask)));
    // Must come before StepsOf, which indexes the bits unchecked. Only the executed ticks need
    // data, so a segment cut off early may carry fewer bytes than its header's tick count implies.
    if (interp && bits.size() * 8 < segment.ticksDone * n) return Fail("bit data cut short");
    segment.steps = StepsOf(state, interp, segment.ticksDone, bits);
    for (int axis = 0; axis < 8; ++axis)
      record.position[static_cast<std::size_t>(axis)] +=
          segment.steps[static_cast<std::size_t>(axis)];
    record.segments.push_back(segment);
  }

  // A command other than a segment; its size, or 0 when the bytes do not hold one.
  std::size_t Command(std::span<const uint8_t> bytes) {
    const Shape shape = ShapeOf(bytes[0]);
    // A Brake has two operands of equal width, so 0x11 takes 1 + 2 * 2 = 5 bytes. Only the first
    // operand is read below, which is harmless as Apply ignores Brake opcodes.
    const std::size_t size =
        1 + static_cast<std::size_t>(shape.width) * (shape.kind == Kind::Brake ? 2 : 1);
    if (shape.kind == Kind::Unknown || bytes.size() < size) return 0;
    Apply(state, bytes[0], Operand(bytes, 1, shape.width));
    return size;
  }
};

// Accepts lowercase digits only. Empty text succeeds with no bytes, so the caller checks for that
// itself; after a failure the output may hold the bytes read so far.
bool ReadHex(std::string_view text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2) return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

void DecodeLine(Decoder& decoder, const std::string& line) {
  std::istringstream in(line);
  std::string kind;
  in >> kind;
  if (kind.empty() || kind[0] == '#') return;
  if (kind == "R") {
    // A restart forgets modes, line marker and position, but the segments already recorded remain.
    decoder.state = {};
    decoder.record.position = {};
    decoder.record.restarts += 1;
  } else if (kind == "S") {
    decoder.record.stops += 1;
  } else if (kind == "P") {
    // Axes the line does not list end up at 0 rather than keeping their earlier position.
    decoder.record.position = {};
    int64_t value = 0;
    for (std::size_t axis = 0; axis < 8 && in >> value; ++axis)
      decoder.record.position[axis] = value;
  } else if (kind == "C" || kind == "M") {
    uint64_t done = 0;
    std::string hex;
    if (kind == "M") in >> done;
    in >> hex;
    std::vector<uint8_t> bytes;
    if (!ReadHex(hex, bytes) || bytes.empty()) return decoder.Fail("bad bytes");
    const Shape shape = ShapeOf(bytes[0]);
    const bool segment = shape.kind == Kind::Move || shape.kind == Kind::Interp;
    // Segments must come on M lines and everything else on C lines. The size test guarantees the
    // operand that Segment reads unchecked.
    if (segment != (kind == "M") || bytes.size() < 1 + static_cast<std::size_t>(shape.width))
      return decoder.Fail("a command of the wrong kind");
    if (segment)
      decoder.Segment(bytes, shape, done);
    else if (decoder.Command(bytes) != bytes.size())
      decoder.Fail("not one whole command");
  } else {
    decoder.Fail("unknown line");
  }
}

}  // namespace

ExecutedRecord DecodeExecutedRecord(std::string_view text) {
  Decoder decoder;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Remembered so that the line number is put in front once, at the line that broke the record;
    // decoding goes on after it without touching the message.
    const bool valid = decoder.record.valid;
    DecodeLine(decoder, line);
    if (valid && !decoder.record.valid)
      decoder.record.error = "line " + std::to_string(number) + ": " + decoder.record.error;
  }
  return decoder.record;
}

ExecutedRecord ReadExecutedRecord(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ExecutedRecord record;
    record.valid = false;
    record.error = "cannot read " + path.string();
    return record;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return DecodeExecutedRecord(text.str());
}

ExecutedRecord DecodeStream(std::span<const uint8_t> stream) {
  Decoder decoder;
  std::size_t at = 0;
  while (at < stream.size() && decoder.record.valid) {
    const auto rest = stream.subspan(at);
    const Shape shape = ShapeOf(rest[0]);
    if (shape.kind == Kind::Move || shape.kind == Kind::Interp) {
      const std::size_t header = 1 + static_cast<std::size_t>(shape.width);
      if (rest.size() < header) break;
      const uint64_t ticks = Operand(rest, 1, shape.width);
      // The data length is not in the command itself but follows from the mask set earlier: 10
      // ticks with two masked axes make 20 bits, rounded up to 3 bytes.
      const uint64_t n =
          shape.kind == Kind::Interp ? std::popcount(static_cast<unsigned>(decoder.state.mask)) : 0;
      const std::size_t size = header + static_cast<std::size_t>((ticks * n + 7) / 8);
      if (rest.size() < size) break;
      decoder.Segment(rest.first(size), shape, ticks);
      at += size;
    } else {
      const std::size_t size = decoder.Command(rest);
      if (size == 0) break;
      at += size;
    }
  }
  // Reached with bytes left over when a command is truncated or unknown. If Segment has already
  // failed, its own message stands.
  if (at < stream.size()) decoder.Fail("stream broken at offset " + std::to_string(at));
  return decoder.record;
}

std::vector<ExecutedSegment> MissingSegments(const std::vector<ExecutedSegment>& expected,
                                             const std::vector<const ExecutedRecord*>& runs) {
  using Key = std::tuple<int32_t, std::array<int64_t, 8>>;
  // Counts per line and steps, so identical segments are matched one for one: two expected and one
  // made leave one missing. Ticks and lead axis do not take part in the match.
  std::map<Key, int> made;
  for (const ExecutedRecord* run : runs)
    for (const ExecutedSegment& segment : run->segments)
      if (segment.Complete()) made[{segment.line, segment.steps}] += 1;
  std::vector<ExecutedSegment> missing;
  for (const ExecutedSegment& segment : expected) {
    int& count = made[{segment.line, segment.steps}];
    if (count > 0)
      count -= 1;
    else
      missing.push_back(segment);
  }
  return missing;
}

}  // namespace zelvo::testing
