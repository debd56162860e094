// The text forms of the board's options, as `zelvo sim` takes them.
#include <charconv>
#include <string>

#include "sim/Board.h"

namespace zelvo::sim {

namespace {

// Accepts a number only when from_chars consumes the text to its end: "12ms" stops at 'm' and
// fails, although `value` already holds 12. Leading spaces and a plus sign fail too.
template <typename T>
bool ReadWhole(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Both ends of the range are allowed. A parsed "nan" fails the comparisons, so it is refused like
// 1.5.
bool ReadProbability(std::string_view text, double& p) {
  return ReadWhole(text, p) && p >= 0 && p <= 1;
}

bool ReadCount(std::string_view text, int& n) {
  return ReadWhole(text, n) && n >= 0;
}

// One "name=value" item into the faults.
bool ParseFault(std::string_view name, std::string_view value, Faults& faults) {
  if (name == "drop") return ReadProbability(value, faults.drop);
  if (name == "corrupt") return ReadProbability(value, faults.corrupt);
  if (name == "reject") return ReadProbability(value, faults.reject);
  if (name == "delay") return ReadCount(value, faults.delayMs);
  if (name == "silent-after") return ReadCount(value, faults.silentAfter);
  if (name == "reset-after") return ReadCount(value, faults.resetAfter);
  if (name == "unplug-after") return ReadCount(value, faults.unplugAfter);
  if (name == "unplug-for") return ReadCount(value, faults.unplugForMs);
  if (name == "bare-ack-after") return ReadCount(value, faults.bareAckAfter);
  return false;
}

}  // namespace

// Items are applied from left to right, so a repeated name keeps its last value, and items ahead
// of a bad one stay in `faults` when this returns false. Empty text succeeds and changes nothing.
bool ParseFaults(std::string_view text, Faults& faults, std::string* error) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Stray commas are harmless: "drop=0.1,,delay=50" sets two faults.
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos ||
        !ParseFault(item.substr(0, eq), item.substr(eq + 1), faults)) {
      if (error) *error = "bad fault '" + std::string(item) + "'";
      return false;
    }
  }
  return true;
}

bool ParseSwitch(std::string_view text, LimitSwitch& limit, std::string* error) {
  const std::size_t first = text.find(':');
  // Without a first colon the second search is skipped, since npos + 1 wraps to 0 and would search
  // from the start. For "0:-500:500" the colons are at 1 and 6, so the low part is the 4
  // characters "-500".
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  LimitSwitch parsed;
  const bool ok = second != std::string_view::npos &&
                  ReadWhole(text.substr(0, first), parsed.axis) && parsed.axis >= 0 &&
                  parsed.axis < kMaxAxes &&
                  ReadWhole(text.substr(first + 1, second - first - 1), parsed.low) &&
                  ReadWhole(text.substr(second + 1), parsed.high) && parsed.low < parsed.high;
  if (!ok) {
    if (error) *error = "bad switch '" + std::string(text) + "' (AXIS:LOW:HIGH, LOW below HIGH)";
    return false;
  }
  // Copied only once everything has passed, so a refused text leaves the caller's switch as it
  // was.
  limit = parsed;
  return true;
}

// Splits at the first dot: "1.12" gives 1 and 12, while "1.2.3" fails because "2.3" is no whole
// integer. The outputs are written only on success.
bool ParseVersion(std::string_view text, uint8_t& major, uint8_t& minor) {
  const std::size_t dot = text.find('.');
  int a = 0, b = 0;
  if (dot == std::string_view::npos || !ReadWhole(text.substr(0, dot), a) ||
      !ReadWhole(text.substr(dot + 1), b) || a < 0 || a > 255 || b < 0 || b > 255)
    return false;
  major = static_cast<uint8_t>(a);
  minor = static_cast<uint8_t>(b);
  return true;
}

}  // namespace zelvo::sim
