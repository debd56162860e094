// The program's version and the source revision it was built from, as the build wrote them.
#pragma once

#include <string>

namespace zelvo::app {

// "zelvo 1.0.0 (revision 0123abc)"
std::string VersionText();

// The licence the program is given under, for the window's "О программе".
std::string LicenceText();

}  // namespace zelvo::app
