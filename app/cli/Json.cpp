/*
 * Builds the quoted string byte by byte, passing UTF-8 sequences through unchanged.
 */
#include "app/cli/Json.h"

#include <fmt/format.h>

namespace zelvo::app {

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Where char is signed, bytes of Cyrillic letters are negative and would pass the test for
    // control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace zelvo::app
