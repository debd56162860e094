/*
 * Spoils one setting of the reference machine at a time and checks the refusal it causes. The
 * records are filled from code.cfg, one of them is changed, and ApplySettings then returns false
 * and leaves the texts in the refusals of the settings. An empty list means that the machine is
 * accepted. The texts are compared in full, so a change of wording or of parameter numbering shows
 * up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "config/SettingsCheck.h"
#include "config/SettingsFile.h"
#include "tests/support/TempDir.h"

namespace zelvo::config {
namespace {

// The reference machine in user units, as ApplySettings finds the records.
Settings ReferenceRecords() {
  Settings s;
  base::RecordingMessageBoxes boxes;
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns Settings.
  EXPECT_TRUE(
      LoadSettingsFile(s.list, (testing::ExamplesDir() / "machine" / "code.cfg").string(), boxes));
  // The file is read into the list; this fills the channel and machine records that the rows below
  // change.
  TransferParameters(s, TransferDirection::ToRecords);
  return s;
}

TEST(CheckSettings, TheReferenceMachineIsAccepted) {
  Settings s = ReferenceRecords();
  // The unspoiled machine must give no refusal, or each row below would report more than its own
  // fault.
  EXPECT_EQ(CheckSettings(s), std::vector<std::string>{});
  EXPECT_TRUE(ApplySettings(s, nullptr));
  EXPECT_TRUE(s.refusals.empty());
}

// Each fault is named by its parameter, and ApplySettings keeps the texts.
TEST(CheckSettings, EachFaultNamesItsParameter) {
  struct Row {
    const char* name;
    std::function<void(Settings&)> spoil;
    // Parameter numbers rise by 39 from one channel to the next: the axis letter is 35 for X, 74
    // for Y, 113 for Z and 35 + 5 * 39 = 230 for channel 5.
    std::string refusal;  // "" = accepted
  };
  // Comparisons with NaN are false, so a check written as "refuse if not above zero" catches it,
  // while "refuse if zero or less" lets it through.
  const float nan = std::nanf("");
  // The speed factor is tried on both sides of its upper limit; 257 is there as well because its
  // low byte is 1, which would look valid once cut to eight bits. Speeds are judged after
  // conversion to whole steps per second, so a small positive start speed can still be refused as
  // 0. The byte D5 is the Cyrillic letter in Windows-1251, and the refusal shows it in UTF-8. A
  // letter used twice is reported at the earlier channel and names the parameter of the later one.
  const Row rows[] = {
      {"speed factor 0", [](Settings& s) { s.machine.controllerSpeedFactor = 0; },
       "Параметр 20 «Тактов контроллера на шаг» = 0: допустимо от 1 до 255"},
      {"speed factor 256", [](Settings& s) { s.machine.controllerSpeedFactor = 256; },
       "Параметр 20 «Тактов контроллера на шаг» = 256: допустимо от 1 до 255"},
      {"speed factor 257", [](Settings& s) { s.machine.controllerSpeedFactor = 257; },
       "Параметр 20 «Тактов контроллера на шаг» = 257: допустимо от 1 до 255"},
      {"speed factor 255", [](Settings& s) { s.machine.controllerSpeedFactor = 255; }, ""},
      {"no steps on Z", [](Settings& s) { s.channels[2].stepsPerUnit = 0; },
       "Параметр 116 «Шагов на единицу» оси Z = 0: нужно число больше нуля"},
      {"NaN steps on X", [nan](Settings& s) { s.channels[0].stepsPerUnit = nan; },
       "Параметр 38 «Шагов на единицу» оси X = nan: нужно число больше нуля"},
      {"negative steps on Y", [](Settings& s) { s.channels[1].stepsPerUnit = -200; },
       "Параметр 77 «Шагов на единицу» оси Y = -200: нужно число больше нуля"},
      {"a start speed below one step", [](Settings& s) { s.channels[0].startSpeed = 0.1f; },
       "Параметр 43 «Скорость старта» оси X = 0.1000000015: это 0 шагов в секунду, нужно не меньше "
       "1"},
      {"a NaN top speed", [nan](Settings& s) { s.channels[1].maxSpeed = nan; },
       "Параметр 83 «Максимальная скорость» оси Y = nan: это nan шагов в секунду, нужно не меньше "
       "1"},
      {"no lowest speed", [](Settings& s) { s.channels[2].minSpeed = 0; },
       "Параметр 120 «Минимальная скорость» оси Z = 0: это 0 шагов в секунду, нужно не меньше 1"},
      {"no feed time unit", [](Settings& s) { s.machine.feedTimeFactor = 0; },
       "Параметр 12 «Единица времени подачи» = 0: нужно число больше нуля"},
      {"a lower-case letter", [](Settings& s) { s.channels[0].axisLetter = "x"; },
       "Параметр 35 «Буква оси» = «x»: нужна одна заглавная латинская буква, кроме G и F"},
      {"a letter of a G word", [](Settings& s) { s.channels[2].axisLetter = "G"; },
       "Параметр 113 «Буква оси» = «G»: нужна одна заглавная латинская буква, кроме G и F"},
      {"a Cyrillic letter that looks like X",
       [](Settings& s) { s.channels[0].axisLetter = "\xD5"; },
       "Параметр 35 «Буква оси» = «Х»: нужна одна заглавная латинская буква, кроме G и F"},
      {"two letters", [](Settings& s) { s.channels[1].axisLetter = "YY"; },
       "Параметр 74 «Буква оси» = «YY»: нужна одна заглавная латинская буква, кроме G и F"},
      {"a letter taken by a later channel", [](Settings& s) { s.channels[5].axisLetter = "X"; },
       "Параметр 35 «Буква оси» = «X»: та же буква задана параметром 230, ось не будет двигаться"},
      {"a channel that is off is not looked at",
       [](Settings& s) {
         // Zero here takes the channel out of the check, so the two faults set after it, each
         // refused on an active channel, must stay silent.
         s.channels[3].limitCheck = 0;
         s.channels[3].stepsPerUnit = 0;
         s.channels[3].axisLetter = "a";
       },
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh records for each row keep one fault from leaking into the next.
    Settings s = ReferenceRecords();
    row.spoil(s);
    const std::vector<std::string> expected =
        row.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.refusal};
    // The return value and the list have to agree: true exactly when no refusal is expected.
    EXPECT_EQ(ApplySettings(s, nullptr), row.refusal.empty());
    EXPECT_EQ(s.refusals, expected);
  }
}

TEST(CheckSettings, TheMessageListsEveryFault) {
  // Without refusals there is no heading either, so an empty text can mean that nothing needs to
  // be shown.
  EXPECT_EQ(RefusalMessage({}), "");
  EXPECT_EQ(
      RefusalMessage({"a", "b"}),
      "Настройки не приняты, станок не будет двигаться, пока в code.cfg не исправлено:\na\nb");
}

}  // namespace
}  // namespace zelvo::config
