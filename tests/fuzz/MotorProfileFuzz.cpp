// Motor.set as anything at all: every channel must end up with the same profile.
// fuzz-libs: zelvo_config zelvo_base
#include "config/MotorProfileFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo;
  fuzz::SilentMessageBoxes boxes;
  static config::MotorProfiles motors;  // static: a run reloads into a used record set
  if (!config::LoadMotorProfile(motors, fuzz::InputFile(data, size, "Motor.set"), boxes))
    std::abort();
  for (const config::MotorProfile& p : motors)
    if (p.profileName != motors[0].profileName || p.profileTable4 != motors[0].profileTable4)
      std::abort();
  return 0;
}
