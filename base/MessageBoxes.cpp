/*
 * Writes message boxes to stderr without waiting for anyone.
 */
#include "base/MessageBoxes.h"

#include <cstdio>

namespace zelvo::base {

void StderrMessageBoxes::Show(std::string_view title, std::string_view text, MessageIcon) {
  // A string_view need not end in a NUL, so the precision bounds what is printed.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace zelvo::base
