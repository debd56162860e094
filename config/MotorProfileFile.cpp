#include "config/MotorProfileFile.h"

#include "base/LineReader.h"
#include "base/Numbers.h"

namespace zelvo::config {
namespace {

// The next line as a real; a missing line or one that holds no number reads as 0.
float ReadValue(base::LineReader& in) {
  std::string line;
  if (!in.ReadLine(line)) return 0;
  return base::ParseLeadingFloat(line);
}

template <std::size_t N>
void ReadTable(base::LineReader& in, std::array<float, N>& table) {
  for (float& v : table) v = ReadValue(in);
}

// Lines 1..432 in file order; anything after them is never read.
void ReadProfile(base::LineReader& in, MotorProfile& p) {
  in.ReadLine(p.profileName);
  for (float* v : {&p.profileValue1, &p.profileValue2, &p.profileValue3, &p.profileValue4,
                   &p.profileValue5, &p.profileValue6})
    *v = ReadValue(in);
  ReadTable(in, p.profileTable1);
  ReadTable(in, p.profileTable2);
  ReadTable(in, p.profileTable3);
  ReadTable(in, p.profileTable4);
  ReadTable(in, p.profileTable5);
}

}  // namespace

bool LoadMotorProfile(MotorProfiles& motors, const std::string& path, base::MessageBoxes& boxes) {
  base::LineReader in;
  if (!in.Open(path)) {
    boxes.Show("Профиль двигателя", "Файл с именем [ " + path + " ] не существует!",
               base::MessageIcon::None);
    return false;
  }
  motors[0] = MotorProfile{};
  ReadProfile(in, motors[0]);
  for (std::size_t k = 1; k < motors.size(); ++k) motors[k] = motors[0];
  return true;
}

}  // namespace zelvo::config
