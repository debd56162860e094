// The frame assembler fed whatever a serial line may carry, in pieces sized as the receiver
// reads them. Whatever arrives, the buffer keeps room for a whole frame after every attempt
// (so the next read always has somewhere to go), and every frame taken is well formed and
// was sent as it stands, in order. Frames sent on a clean line all come out, unchanged.
// The first input byte chooses the line (odd: frames built from the rest) and the pieces.
// fuzz-libs: zelvo_link
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "link/Frame.h"
#include "link/FrameAssembler.h"

namespace {

using namespace zelvo::link;
using Bytes = std::vector<uint8_t>;

// A clean line: the input cut into frames, each "type byte, length byte, payload".
std::vector<Bytes> FramesFrom(std::span<const uint8_t> in) {
  std::vector<Bytes> frames;
  std::size_t at = 0;
  while (at + 2 <= in.size()) {
    const auto type = static_cast<FrameType>(in[at] % 10);
    const std::size_t wanted = std::size_t{in[at + 1]} * 4;  // up to 1020: some are cut to 1000
    at += 2;
    const std::size_t n = std::min({wanted, in.size() - at, std::size_t{kMaxPayload}});
    frames.push_back(BuildFrame(type, static_cast<uint8_t>(frames.size()), in.subspan(at, n)));
    at += n;
  }
  return frames;
}

void CheckWellFormed(const Bytes& frame) {
  if (frame.size() < kHeaderSize || frame.size() > kMaxFrame) std::abort();
  if (ReadU16(frame.data() + frame::length) != frame.size()) std::abort();
  if (FrameChecksum(frame.data(), frame.size()) != ReadU32(frame.data())) std::abort();
}

// Feeds `line` as the receiver does: a read never exceeds what the buffer has room for, and
// after each read every complete frame is taken.
std::vector<Bytes> Receive(const Bytes& line, std::mt19937& pieces) {
  FrameAssembler a;
  std::vector<Bytes> taken;
  Bytes frame;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t want = std::uniform_int_distribution<std::size_t>(1, 2000)(pieces);
    const std::size_t n =
        std::min({want, line.size() - at, static_cast<std::size_t>(FreeSpace(a))});
    if (n == 0) std::abort();  // a full buffer: the receiver could read nothing more
    AppendBytes(a, std::span<const uint8_t>(line.data() + at, n));
    at += n;
    while (TakeFrame(a, frame)) {
      CheckWellFormed(frame);
      taken.push_back(frame);
    }
    if (a.fill < 0 || a.fill >= kMaxFrame) std::abort();
  }
  return taken;
}

// Every frame taken stands in the line as it came out, in the order taken, without overlap.
void CheckTakenFromLine(const std::vector<Bytes>& taken, const Bytes& line) {
  auto from = line.begin();
  for (const Bytes& frame : taken) {
    from = std::search(from, line.end(), frame.begin(), frame.end());
    if (from == line.end()) std::abort();
    from += static_cast<std::ptrdiff_t>(frame.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  std::mt19937 pieces(data[0]);
  if (data[0] % 2 == 1) {
    const std::vector<Bytes> sent = FramesFrom(rest);
    Bytes line;
    for (const Bytes& f : sent) line.insert(line.end(), f.begin(), f.end());
    if (Receive(line, pieces) != sent) std::abort();
    return 0;
  }
  const Bytes line(rest.begin(), rest.end());
  CheckTakenFromLine(Receive(line, pieces), line);
  return 0;
}
