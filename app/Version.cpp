#include "app/Version.h"

#include "zelvo_version.h"

namespace zelvo::app {

std::string VersionText() {
  return "zelvo " ZELVO_VERSION " (revision " ZELVO_REVISION ")";
}

// No open licence has been given to the program: the authors keep every right.
std::string LicenceText() {
  return "все права принадлежат авторам";
}

}  // namespace zelvo::app
