// Numbers in files, generated G-code lines and the log are written and read with "." as the
// decimal point whatever the locale: the window sets the user's locale at start-up, and a
// jog line written as "X10,000" would move nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::base {

// `decimals` digits after the point, rounded as printf would.
std::string FormatFixed(double value, int decimals);

// FormatFixed, then trailing zeros and a trailing point removed; "-0" becomes "0".
std::string FormatTrimmed(double value, int decimals);

// The writers of long listings (a row or a record per program line) append their numbers to
// one buffer instead of making a string for each. Each writes exactly what its counterpart
// writes:
// FormatFixed(value, decimals).
void AppendFixed(std::string& out, double value, int decimals);
// fmt's "{}" of a float: the shortest digits that read back as the same float, in fixed
// notation from 1e-4 up to below 1e16, else as d.ddde±XX; "inf", "-inf", "nan" as fmt has them.
void AppendShortest(std::string& out, float value);
// The decimal digits of `value`, with a '-' when negative.
void AppendInt(std::string& out, int64_t value);

// AppendShortest, AppendInt and AppendFixed into a buffer with room for kNumberRoom more bytes;
// they return the end of what they wrote.
inline constexpr std::size_t kNumberRoom = 32;
char* WriteShortest(char* at, float value);
// FormatFixed for |value| below 1e14 and 0 to 4 decimals; null, with nothing written, else.
char* WriteFixed(char* at, double value, int decimals);
char* WriteInt(char* at, int64_t value);

// The decimal reader of programs and files: blanks, an optional sign, digits with at most one
// point; whatever follows is ignored. No number at all reads as 0 and clears *ok.
float ParseLeadingFloat(std::string_view text, bool* ok = nullptr);
double ParseLeadingDouble(std::string_view text, bool* ok = nullptr);
int32_t ParseLeadingInt(std::string_view text, bool* ok = nullptr);

}  // namespace zelvo::base
