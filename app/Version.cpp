#include "app/Version.h"

#include "zelvo_version.h"

namespace zelvo::app {

std::string VersionText() {
  return "zelvo " ZELVO_VERSION " (revision " ZELVO_REVISION ")";
}

}  // namespace zelvo::app
