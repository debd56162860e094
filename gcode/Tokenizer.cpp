/*
 * Moves past a comment, clearing ended_ first so that a ";" after "(" does not end the line.
 */
#include "gcode/Tokenizer.h"

#include <cstring>

namespace zelvo::gcode {

void Tokenizer::SkipComment() {
  ended_ = false;
  if (cursor_ == end_) return;
  const auto* close =
      static_cast<const char*>(std::memchr(cursor_, ')', static_cast<std::size_t>(end_ - cursor_)));
  cursor_ = close ? close + 1 : end_;
}

}  // namespace zelvo::gcode
