// Windows-1251 <-> UTF-8. Texts from the machine's files stay Windows-1251 bytes in the
// records and are converted only where a person reads them (window, log, terminal).
#pragma once

#include <string>
#include <string_view>

namespace zelvo::base {

// Every byte maps to a character; the one unassigned byte (0x98) becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);

// Cp1251ToUtf8 appended to `out`: the listings convert a text per line without a string each.
void AppendCp1251AsUtf8(std::string& out, std::string_view cp1251);

// Characters without a Windows-1251 form become '?'; malformed UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view utf8);

}  // namespace zelvo::base
