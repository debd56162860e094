#include "base/Numbers.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace zelvo::base {
namespace {

// Finds the sign and the span of the number; returns false when no digit is there.
bool Scan(std::string_view text, bool& negative, std::string_view& digits) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  bool point = false, digit = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  digits = text.substr(start, i - start);
  return digit;
}

bool IntegerPartIsZero(std::string_view digits) {
  for (char c : digits) {
    if (c == '.') return true;
    if (c != '0') return false;
  }
  return true;
}

template <typename T>
T ParseReal(std::string_view text, bool* ok) {
  bool negative = false;
  std::string_view digits;
  T value = 0;
  bool good = Scan(text, negative, digits);
  if (good) {
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                     std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
      // Out of range both ways: too many digits before the point overflow, a long run of
      // zeros after it underflows to 0.
      value = IntegerPartIsZero(digits) ? T(0) : std::numeric_limits<T>::max();
    } else if (ec != std::errc{}) {
      value = 0;
      good = false;
    }
  }
  if (ok) *ok = good;
  return negative ? -value : value;
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
  return fmt::format("{:.{}f}", value, decimals);
}

std::string FormatTrimmed(double value, int decimals) {
  std::string text = FormatFixed(value, decimals);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

char* WriteInt(char* at, int64_t value) {
  return std::to_chars(at, at + kNumberRoom, value).ptr;
}

void AppendInt(std::string& out, int64_t value) {
  char digits[kNumberRoom];
  out.append(digits, static_cast<std::size_t>(WriteInt(digits, value) - digits));
}

void AppendFixed(std::string& out, double value, int decimals) {
  if (decimals < 0 || decimals > 4 || !(std::fabs(value) < 1e14)) {
    out += FormatFixed(value, decimals);
    return;
  }
  char text[kNumberRoom];
  out.append(text, static_cast<std::size_t>(WriteFixed(text, value, decimals) - text));
}

char* WriteFixed(char* at, double value, int decimals) {
  static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  if (decimals < 0 || decimals > 4 || !(std::fabs(value) < 1e14)) return nullptr;
  // fmt writes the decimal nearest to the double's exact value, ties to even. The product
  // below is off from the exact one by half a unit in its last place at most, so rounding it
  // is right unless it lies that close to a tie; there the exact product decides, which a
  // long double holds (10^d is 5^d·2^d, and 53 bits times the 10 bits of 5^4 fit its 64).
  const double scaled = std::fabs(value) * kScale[decimals];
  auto units = static_cast<uint64_t>(scaled);
  const double rest = scaled - static_cast<double>(units);
  if (std::fabs(rest - 0.5) > scaled * 0x1p-50 + 0x1p-60) {
    units += rest > 0.5;
  } else {
    const long double exact =
        std::fabs(static_cast<long double>(value)) * static_cast<long double>(kScale[decimals]);
    units = static_cast<uint64_t>(exact);
    const long double exactRest = exact - static_cast<long double>(units);
    if (exactRest > 0.5L || (exactRest == 0.5L && (units & 1) != 0)) ++units;
  }
  // The digits from the last, with the point after `decimals` of them, ending in the middle
  // of the buffer so that a copy of a fixed kNumberRoom bytes takes them (a call less).
  char text[2 * kNumberRoom];
  char* p = text + kNumberRoom;
  for (int i = 0; i < decimals; ++i, units /= 10) *--p = static_cast<char>('0' + units % 10);
  if (decimals > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if (std::signbit(value)) *--p = '-';
  const auto length = static_cast<std::size_t>(text + kNumberRoom - p);
  std::memcpy(at, p, kNumberRoom);
  return at + length;
}

char* WriteShortest(char* at, float value) {
  // The zeros of the axes a program does not use, most of a record's numbers.
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits == 0) {
    *at = '0';
    return at + 1;
  }
  // Whole numbers below 2^24 are their own shortest digits: the common case of steps.
  if (std::fabs(value) < 16777216.0f) {
    const auto whole = static_cast<int32_t>(value);
    if (static_cast<float>(whole) == value && !(whole == 0 && std::signbit(value))) {
      if (whole >= 0 && whole < 10) {
        *at = static_cast<char>('0' + whole);
        return at + 1;
      }
      return WriteInt(at, whole);
    }
  }
  if (!std::isfinite(value)) {
    const char* name =
        std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
    const std::size_t length = std::strlen(name);
    std::memcpy(at, name, length);
    return at + length;
  }
  // The shortest digits by fmt's own search (the one its "{}" uses, about five times faster
  // than std::to_chars), laid out as fmt lays them out.
  if (std::signbit(value)) *at++ = '-';
  const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(value));
  char digits[12];
  const int count = static_cast<int>(
      std::to_chars(digits, digits + sizeof digits, decimal.significand).ptr - digits);
  const int exponent = decimal.exponent + count - 1;  // of the first digit
  // A few bytes each: plain loops, not calls.
  auto put = [&at](const char* from, int n) {
    for (int i = 0; i < n; ++i) *at++ = from[i];
  };
  auto zeros = [&at](int n) {
    for (int i = 0; i < n; ++i) *at++ = '0';
  };
  if (exponent < -4 || exponent >= 16) {
    *at++ = digits[0];
    if (count > 1) {
      *at++ = '.';
      put(digits + 1, count - 1);
    }
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *at++ = '0';
    return WriteInt(at, magnitude);
  }
  if (exponent < 0) {
    *at++ = '0';
    *at++ = '.';
    zeros(-exponent - 1);
    put(digits, count);
  } else if (count <= exponent + 1) {
    put(digits, count);
    zeros(exponent + 1 - count);
  } else {
    put(digits, exponent + 1);
    *at++ = '.';
    put(digits + exponent + 1, count - exponent - 1);
  }
  return at;
}

void AppendShortest(std::string& out, float value) {
  char text[kNumberRoom];
  out.append(text, static_cast<std::size_t>(WriteShortest(text, value) - text));
}

float ParseLeadingFloat(std::string_view text, bool* ok) {
  return ParseReal<float>(text, ok);
}
double ParseLeadingDouble(std::string_view text, bool* ok) {
  return ParseReal<double>(text, ok);
}

int32_t ParseLeadingInt(std::string_view text, bool* ok) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool digit = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digit = true;
    if (value < (int64_t{1} << 40)) value = value * 10 + (text[i] - '0');
  }
  if (ok) *ok = digit;
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace zelvo::base
