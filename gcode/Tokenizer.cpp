#include "gcode/Tokenizer.h"

namespace zelvo::gcode {

void Tokenizer::SkipComment() {
  ended_ = false;
  const std::size_t close = line_.find(')', position_);
  position_ = close == std::string_view::npos ? line_.size() : close + 1;
}

}  // namespace zelvo::gcode
