// Numbers in files, generated G-code lines and the log are written and read with "." as the
// decimal point whatever the locale: the window sets the user's locale at start-up, and a
// jog line written as "X10,000" would move nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::base {

// `decimals` digits after the point, rounded as printf would.
std::string FormatFixed(double value, int decimals);

// FormatFixed, then trailing zeros and a trailing point removed; "-0" becomes "0".
std::string FormatTrimmed(double value, int decimals);

// The decimal reader of programs and files: blanks, an optional sign, digits with at most one
// point; whatever follows is ignored. No number at all reads as 0 and clears *ok.
float ParseLeadingFloat(std::string_view text, bool* ok = nullptr);
double ParseLeadingDouble(std::string_view text, bool* ok = nullptr);
int32_t ParseLeadingInt(std::string_view text, bool* ok = nullptr);

}  // namespace zelvo::base
