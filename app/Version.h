// The program's version and the source revision it was built from, as the build wrote them.
#pragma once

#include <string>

namespace zelvo::app {

// "zelvo 1.0.0 (revision 0123abc)"
std::string VersionText();

}  // namespace zelvo::app
