// Splits one program line into words the way the controller's dialect reads them: a word
// runs on over digits, signs and punctuation, so "G01X10.5Y-3" is three words without any
// blank. Words are views into the line, so tokenizing allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zelvo::gcode {

class Tokenizer {
 public:
  // Digits, the point, the signs and the marks from "*" to "@" carry a word on; ";" is among
  // them but ends the word instead.
  static bool CarriesWord(char c) { return kCarries[static_cast<unsigned char>(c)]; }

  explicit Tokenizer(std::string_view line) : line_(line) {}

  // The next word of the line, or an empty view once the line is exhausted. A ";" ends the
  // word it stands in and the line with it: "X10;Z-5" gives X10 and nothing more. Inline:
  // the parser calls it for every word of every line.
  std::string_view NextWord() {
    if (ended_) return {};
    while (position_ < line_.size() && line_[position_] == ' ') ++position_;
    if (position_ >= line_.size()) return {};
    const std::size_t start = position_;
    // The first character belongs to the word whatever it is, except a ";", which ends the line.
    std::size_t end = start;
    if (line_[end] != ';') {
      ++end;
      while (end < line_.size() && CarriesWord(line_[end])) ++end;
    }
    position_ = end;
    // A comment glued to a word ("X10;deeper") must not be read as more words.
    if (end < line_.size() && line_[end] == ';') ended_ = true;
    return line_.substr(start, end - start);
  }

  // Skips a parenthesised comment whose "(" was the last word: everything up to and
  // including the first ")" (a ";" inside the parentheses is comment text). Without a ")"
  // the rest of the line is skipped.
  void SkipComment();

 private:
  static constexpr std::array<bool, 256> kCarries = [] {
    std::array<bool, 256> table{};
    for (int c = 0x2A; c <= 0x40; ++c) table[c] = c != ';';
    return table;
  }();

  std::string_view line_;
  std::size_t position_ = 0;
  bool ended_ = false;  // a ";" was met
};

}  // namespace zelvo::gcode
