// Splits one program line into words the way the controller's dialect reads them: a word
// runs on over digits, signs and punctuation, so "G01X10.5Y-3" is three words without any
// blank. Words are views into the line, so tokenizing allocates nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelvo::gcode {

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view line) : line_(line) {}

  // The next word of the line, or an empty view once the line is exhausted. A ";" ends the
  // word it stands in and the line with it: "X10;Z-5" gives X10 and nothing more.
  std::string_view NextWord();

  // Skips a parenthesised comment whose "(" was the last word: everything up to and
  // including the first ")" (a ";" inside the parentheses is comment text). Without a ")"
  // the rest of the line is skipped.
  void SkipComment();

 private:
  std::string_view line_;
  std::size_t position_ = 0;
  bool ended_ = false;  // a ";" was met
};

}  // namespace zelvo::gcode
