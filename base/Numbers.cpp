#include "base/Numbers.h"

#include <fmt/format.h>

#include <charconv>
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
