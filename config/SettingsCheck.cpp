/*
 * Checks records that are still in user units and collects one readable text per fault instead of
 * stopping at the first. CheckSettings tests the two machine-wide factors, then sends each channel
 * in use through CheckChannel, which looks at the letter, the steps per unit and finally the
 * speeds. A check whose inputs have already been reported is skipped, so one wrong number does not
 * produce a string of follow-up messages. RefusalMessage joins the texts for display.
 */
#include "config/SettingsCheck.h"

#include <cmath>
#include <map>

#include "base/Cp1251.h"
#include "config/ParameterNumbers.h"
#include "config/SettingsFile.h"

namespace zelvo::config {
namespace {

constexpr int32_t kSpeedFactorNumber = 20;
constexpr int32_t kFeedTimeFactorNumber = 12;
// These two are field positions within a channel, turned into numbers by ChannelParameterNumber;
// the two constants above are parameter numbers already.
constexpr int kLetterField = 1;
constexpr int kStepsField = 4;

std::string Quoted(const std::string& text) {
  return "«" + text + "»";
}

std::string Parameter(int32_t number, const char* caption) {
  return "Параметр " + std::to_string(number) + " " + Quoted(caption);
}

// A channel with a letter but limitCheck 0 is not checked, yet LetterOwners still counts it as a
// holder of its letter.
bool IsUsed(const AxisChannel& c) {
  return !c.axisLetter.empty() && c.limitCheck != 0;
}

// A program's words are read upper-cased, and G and F words are never taken for an axis.
bool IsReadableLetter(const std::string& letter) {
  return letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z' && letter[0] != 'G' &&
         letter[0] != 'F';
}

// Letter -> channel, the later channel winning as in the axis-letter map.
std::map<std::string, int> LetterOwners(const AxisChannels& channels) {
  std::map<std::string, int> owners;
  for (std::size_t k = 0; k < channels.size(); ++k)
    if (!channels[k].axisLetter.empty()) owners[channels[k].axisLetter] = static_cast<int>(k);
  return owners;
}

// Needs a channel with a non-empty letter: owners then has an entry for it, and at() cannot throw.
// If channels 0 and 2 both carry "X", the owner is 2, so channel 0 is reported (parameter 35) with
// a pointer to parameter 113, and channel 2 passes.
void CheckLetter(const AxisChannels& channels, int k, const std::map<std::string, int>& owners,
                 std::vector<std::string>& out) {
  const std::string& letter = channels[static_cast<std::size_t>(k)].axisLetter;
  const std::string head = Parameter(ChannelParameterNumber(k, kLetterField), "Буква оси") + " = " +
                           Quoted(base::Cp1251ToUtf8(letter));
  if (!IsReadableLetter(letter)) {
    out.push_back(head + ": нужна одна заглавная латинская буква, кроме G и F");
  } else if (const int owner = owners.at(letter); owner != k) {
    out.push_back(head + ": та же буква задана параметром " +
                  std::to_string(ChannelParameterNumber(owner, kLetterField)) +
                  ", ось не будет двигаться");
  }
}

// Speeds as ApplySettings converts them: units per feed time unit to whole steps per second.
void CheckSpeeds(const AxisChannel& c, int k, float feedTimeFactor, std::vector<std::string>& out) {
  struct Speed {
    int field;
    const char* caption;
    float value;
  };
  const Speed speeds[] = {{8, "Минимальная скорость", c.minSpeed},
                          {9, "Скорость старта", c.startSpeed},
                          {10, "Максимальная скорость", c.maxSpeed}};
  for (const Speed& speed : speeds) {
    // Must stay the same formula as in ConvertChannel, or the check would judge other speeds than
    // the ones used. With 400 steps per unit and a time factor of 60, a speed of 0.06 comes to 0.4
    // steps per second, rounds to 0 and is reported.
    const float steps = std::round(speed.value / feedTimeFactor * c.stepsPerUnit);
    // A NaN fails the comparison and an infinity fails isfinite, so both are reported as well.
    if (steps >= 1 && std::isfinite(steps)) continue;
    out.push_back(Parameter(ChannelParameterNumber(k, speed.field), speed.caption) + " оси " +
                  base::Cp1251ToUtf8(c.axisLetter) + " = " + FormatParameterReal(speed.value) +
                  ": это " + FormatParameterReal(steps) + " шагов в секунду, нужно не меньше 1");
  }
}

void CheckChannel(const Settings& s, int k, const std::map<std::string, int>& owners,
                  bool speedsReadable, std::vector<std::string>& out) {
  const AxisChannel& c = s.channels[static_cast<std::size_t>(k)];
  CheckLetter(s.channels, k, owners, out);
  // Written as a negated "greater than" so that NaN is caught along with zero and negative values.
  if (!(c.stepsPerUnit > 0) || !std::isfinite(c.stepsPerUnit)) {
    out.push_back(Parameter(ChannelParameterNumber(k, kStepsField), "Шагов на единицу") + " оси " +
                  base::Cp1251ToUtf8(c.axisLetter) + " = " + FormatParameterReal(c.stepsPerUnit) +
                  ": нужно число больше нуля");
    // The speeds are multiplied by stepsPerUnit, so checking them now would only repeat this
    // fault.
    return;
  }
  if (speedsReadable) CheckSpeeds(c, k, s.machine.feedTimeFactor, out);
}

}  // namespace

std::vector<std::string> CheckSettings(const Settings& s) {
  std::vector<std::string> out;
  const int32_t factor = s.machine.controllerSpeedFactor;
  // The streamed factor is a single byte: 256 would have a low byte of 0.
  if (factor < 1 || factor > 255)
    out.push_back(Parameter(kSpeedFactorNumber, "Тактов контроллера на шаг") + " = " +
                  std::to_string(factor) + ": допустимо от 1 до 255");
  bool anyUsed = false;
  for (const AxisChannel& c : s.channels) anyUsed = anyUsed || IsUsed(c);
  const float timeFactor = s.machine.feedTimeFactor;
  // Worked out once for all channels; when false, the fault is reported once below and
  // CheckChannel leaves the speeds out, as it would have to divide by this value.
  const bool speedsReadable = timeFactor > 0 && std::isfinite(timeFactor);
  // The time factor matters only to channels in use, so without one it is not reported.
  if (anyUsed && !speedsReadable)
    out.push_back(Parameter(kFeedTimeFactorNumber, "Единица времени подачи") + " = " +
                  FormatParameterReal(timeFactor) + ": нужно число больше нуля");
  const std::map<std::string, int> owners = LetterOwners(s.channels);
  for (int k = 0; k < static_cast<int>(s.channels.size()); ++k)
    if (IsUsed(s.channels[static_cast<std::size_t>(k)]))
      CheckChannel(s, k, owners, speedsReadable, out);
  return out;
}

std::string RefusalMessage(const std::vector<std::string>& refusals) {
  if (refusals.empty()) return {};
  std::string text =
      "Настройки не приняты, станок не будет двигаться, пока в code.cfg не исправлено:";
  for (const std::string& line : refusals) text += "\n" + line;
  return text;
}

}  // namespace zelvo::config
