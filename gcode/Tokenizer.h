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

  explicit Tokenizer(std::string_view line)
      : cursor_(line.data()), end_(line.data() + line.size()) {}

  // The next word of the line, or an empty view once the line is exhausted. A ";" ends the
  // word it stands in and the line with it: "X10;Z-5" gives X10 and nothing more. Inline:
  // the parser calls it for every word of every line.
  std::string_view NextWord() {
    const char* start = StartWord();
    return start ? EndWord(start + 1) : std::string_view{};
  }

  // The same in two halves, for a reader that takes in a word's body as it goes and so need
  // not have it scanned twice. StartWord gives the first character of the next word, or null
  // once the line is exhausted (a ";" there ends it). EndWord(from) ends that word at the first
  // character from `from` on that does not carry it; `from` lies after the word's first
  // character and no farther than the word carries (a reader stopping at any character that
  // does not carry a word satisfies that).
  const char* StartWord() {
    if (ended_) return nullptr;
    const char* p = cursor_;
    while (p != end_ && *p == ' ') ++p;
    cursor_ = p;
    if (p == end_) return nullptr;
    if (*p == ';') {
      ended_ = true;
      return nullptr;
    }
    return p;
  }
  std::string_view EndWord(const char* from) {
    const char* const start = cursor_;
    const char* p = from;
    while (p != end_ && CarriesWord(*p)) ++p;
    cursor_ = p;
    // A comment glued to a word ("X10;deeper") must not be read as more words.
    if (p != end_ && *p == ';') ended_ = true;
    return {start, static_cast<std::size_t>(p - start)};
  }

  // The end of the line, for a reader working in it.
  const char* LineEnd() const { return end_; }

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

  const char* cursor_;  // where the next word is looked for; the start of a word begun
  const char* end_;
  bool ended_ = false;  // a ";" was met
};

}  // namespace zelvo::gcode
