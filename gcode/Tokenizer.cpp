#include "gcode/Tokenizer.h"

namespace zelvo::gcode {
namespace {

// Digits, the point, the signs and the marks from "*" to "@" carry a word on.
bool ContinuesWord(char c) { return c >= 0x2A && c <= 0x40; }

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
    while (end < line_.size() && ContinuesWord(line_[end]) && line_[end] != ';') ++end;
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
