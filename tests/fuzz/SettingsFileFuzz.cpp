// code.cfg as anything at all: load, convert, write back and load the result again.
// fuzz-libs: zelvo_config zelvo_base
#include "config/SettingsFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo;
  fuzz::SilentMessageBoxes boxes;
  config::Settings s;
  if (!config::LoadSettingsFile(s.list, fuzz::InputFile(data, size, "code.cfg"), boxes)) return 0;
  config::ReloadSettings(s, nullptr);
  const std::string out = fuzz::Scratch().File("saved.cfg");
  if (!config::StoreSettings(
          s, out, [](config::Settings& r) { r.channels[0].workZero += 1; }, nullptr, nullptr))
    std::abort();
  config::ParameterList again;
  if (!config::LoadSettingsFile(again, out, boxes)) std::abort();
  if (again.entries.size() != s.list.entries.size()) std::abort();  // what was read survives a save
  return 0;
}
