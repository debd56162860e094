#include "gcode/Tokenizer.h"

#include <array>

namespace zelvo::gcode {
namespace {

// Digits, the point, the signs and the marks from "*" to "@" carry a word on; ";" is among
// them but ends the word instead.
constexpr std::array<bool, 256> kCarriesWord = [] {
  std::array<bool, 256> table{};
  for (int c = 0x2A; c <= 0x40; ++c) table[c] = c != ';';
  return table;
}();

bool ContinuesWord(char c) { return kCarriesWord[static_cast<unsigned char>(c)]; }

}  // namespace

std::string_view Tokenizer::NextWord() {
  if (ended_) return {};
  while (position_ < line_.size() && line_[position_] == ' ') ++position_;
  if (position_ >= line_.size()) return {};
  const std::size_t start = position_;
  // The first character belongs to the word whatever it is, except a ";", which ends the line.
  std::size_t end = start;
  if (line_[end] != ';') {
    ++end;
    while (end < line_.size() && ContinuesWord(line_[end])) ++end;
  }
  position_ = end;
  // A comment glued to a word ("X10;deeper") must not be read as more words.
  if (end < line_.size() && line_[end] == ';') ended_ = true;
  return line_.substr(start, end - start);
}

void Tokenizer::SkipComment() {
  ended_ = false;
  const std::size_t close = line_.find(')', position_);
  position_ = close == std::string_view::npos ? line_.size() : close + 1;
}

}  // namespace zelvo::gcode
