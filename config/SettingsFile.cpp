/*
 * Moves settings between code.cfg, the entry list and the typed records. Loading fills only the
 * list; TransferParameters copies values to or from the records through FindParameterField, and
 * ApplySettings then converts the channels to steps in place. The list therefore stays in user
 * units while the records do not, and the conversion must run exactly once after each copy to the
 * records. StoreSettings and ReloadSettings keep to that order.
 */
#include "config/SettingsFile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/LineReader.h"
#include "base/Numbers.h"
#include "config/ParameterNumbers.h"
#include "config/ReplaceFile.h"

namespace zelvo::config {
namespace {

constexpr int kEntryLines = 15;

// Reads the fifteen lines of one entry; lines past the end of the file read as empty.
void ReadEntry(base::LineReader& in, ParameterEntry& e) {
  // All fifteen lines are consumed before any is parsed, so a bad number cannot shift the fields
  // that follow it.
  std::string lines[kEntryLines];
  for (std::string& line : lines) in.ReadLine(line);
  e.carried1 = std::move(lines[0]);
  e.label = std::move(lines[1]);
  e.value = base::ParseLeadingFloat(lines[2]);
  e.text = std::move(lines[3]);
  e.helpFile = std::move(lines[4]);
  e.carried6 = base::ParseLeadingFloat(lines[5]);
  e.carried7 = base::ParseLeadingFloat(lines[6]);
  e.carried8 = base::ParseLeadingFloat(lines[7]);
  e.carried9 = std::move(lines[8]);
  e.choices = std::move(lines[9]);
  e.group = std::move(lines[10]);
  e.multiGroup = std::move(lines[11]);
  e.number = base::ParseLeadingInt(lines[12]);
  e.carried14 = base::ParseLeadingInt(lines[13]);
  e.flags = base::ParseLeadingInt(lines[14]);
}

void AppendLine(std::string& out, std::string_view text) {
  out.append(text);
  out.append("\r\n");
}

// Mirrors ReadEntry line for line; a field added, dropped or moved in one must change in the
// other, or every later line of the file is read as the wrong field.
void AppendEntry(std::string& out, const ParameterEntry& e) {
  AppendLine(out, e.carried1);
  AppendLine(out, e.label);
  AppendLine(out, FormatParameterReal(e.value));
  AppendLine(out, e.text);
  AppendLine(out, e.helpFile);
  AppendLine(out, FormatParameterReal(e.carried6));
  AppendLine(out, FormatParameterReal(e.carried7));
  AppendLine(out, FormatParameterReal(e.carried8));
  AppendLine(out, e.carried9);
  AppendLine(out, e.choices);
  AppendLine(out, e.group);
  AppendLine(out, e.multiGroup);
  AppendLine(out, fmt::format("{}", e.number));
  AppendLine(out, fmt::format("{}", e.carried14));
  AppendLine(out, fmt::format("{}", e.flags));
}

std::string SerializeList(const ParameterList& list) {
  std::string out;
  out.reserve(list.entries.size() * 160 + 16);
  AppendLine(out, "%");
  // The count as it was read, not the number of entries held.
  AppendLine(out, fmt::format("{}", list.count));
  for (const ParameterEntry& e : list.entries) AppendEntry(out, e);
  return out;
}

// Halves to even, then the low 8 bits. Every float of 2^31 or more is a multiple of 256,
// so its low byte is 0; that also keeps the conversion to an integer defined.
uint8_t ToByte(float value) {
  const float r = std::nearbyint(value);
  if (!std::isfinite(r) || std::fabs(r) >= 2147483648.0f) return 0;
  // Going through a 64-bit integer makes the mask work for negative values too: 300 gives 44 and
  // -1 gives 255.
  return static_cast<uint8_t>(static_cast<int64_t>(r) & 0xFF);
}

// Halves to even; values beyond the 32-bit range stop at its ends, NaN reads as 0.
int32_t ToInt32(float value) {
  const float r = std::nearbyint(value);
  if (std::isnan(r)) return 0;
  // The limit is compared as 2^31 because a float cannot hold INT32_MAX exactly. The lower test is
  // strict, since -2^31 itself still fits.
  if (r >= 2147483648.0f) return INT32_MAX;
  if (r < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// The monitor thread reads some of these fields while the window's thread stores them.
template <typename T>
void StoreField(T& field, T value) {
  // Relaxed order keeps a single value from being torn but promises nothing about the order in
  // which another thread sees several fields change.
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T>
T LoadField(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

// Only the member matching the kind is written: a text field ignores the entry's value and a
// numeric one ignores its text.
void EntryToRecord(const ParameterEntry& e, const ParameterField& f) {
  switch (f.kind) {
    case FieldKind::Real:
      StoreField(*f.real, e.value);
      break;
    case FieldKind::Byte:
      *f.byte = ToByte(e.value);
      break;
    case FieldKind::Int32:
      StoreField(*f.int32, ToInt32(e.value));
      break;
    case FieldKind::Text:
      *f.text = e.text;
      break;
    case FieldKind::None:
      break;
  }
}

void RecordToEntry(const ParameterField& f, ParameterEntry& e) {
  switch (f.kind) {
    case FieldKind::Real:
      e.value = LoadField(*f.real);
      break;
    case FieldKind::Byte:
      e.value = static_cast<float>(*f.byte);
      break;
    case FieldKind::Int32:
      e.value = static_cast<float>(LoadField(*f.int32));
      break;
    case FieldKind::Text:
      e.text = *f.text;
      break;
    // An entry whose number names no field keeps what was read, so it goes back to the file with
    // its value.
    case FieldKind::None:
      break;
  }
}

// Half away from zero; the result stays a real.
float RoundAway(float x) {
  return std::round(x);
}

// Not repeatable: a second run would multiply by the steps again, so the channel must hold user
// units on entry. With 400 steps per unit and a time factor of 60, a speed of 1200 becomes 1200 /
// 60 · 400 = 8000 steps per second. Limits are scaled but not rounded, and accelerations are not
// divided by the time factor.
void ConvertChannel(AxisChannel& c, float feedTimeFactor) {
  const float s = c.stepsPerUnit;
  c.upperLimit *= s;
  c.lowerLimit *= s;
  c.minSpeed = RoundAway(c.minSpeed / feedTimeFactor * s);
  c.startSpeed = RoundAway(c.startSpeed / feedTimeFactor * s);
  c.maxSpeed = RoundAway(c.maxSpeed / feedTimeFactor * s);
  c.maxAccel = RoundAway(c.maxAccel * s);
  c.accelLimit = RoundAway(c.accelLimit * s);
  c.traverseAccel = RoundAway(c.traverseAccel * s);
  c.workAccel = RoundAway(c.workAccel * s);
}

}  // namespace

std::string FormatParameterReal(float value) {
  return base::FormatTrimmed(static_cast<double>(value), 10);
}

bool LoadSettingsFile(ParameterList& list, const std::string& path, base::MessageBoxes& boxes) {
  base::LineReader in;
  if (!in.Open(path)) {
    boxes.Show("Zelvo", "Файл с именем [ " + path + " ] не существует!", base::MessageIcon::None);
    return false;
  }
  std::string line;
  in.ReadLine(line);  // "%", whatever it holds
  in.ReadLine(line);
  list.count = base::ParseLeadingInt(line);
  // Cleared only after the file has opened, which is why a failed open leaves the old list in
  // place.
  list.entries.clear();
  list.current = 0;
  // A count beyond the entries stops at the end of the file; a smaller one leaves the rest.
  for (int32_t i = 0; i < list.count && !in.AtEnd(); ++i) {
    ReadEntry(in, list.entries.emplace_back());
  }
  return true;
}

bool SaveSettingsFile(const ParameterList& list, const std::string& path, base::MessageLog* log) {
  if (ReplaceFile(path, SerializeList(list))) return true;
  if (log) log->Add("Файл с именем [ " + path + " ] не записан!");
  return false;
}

void TransferParameters(Settings& s, TransferDirection direction) {
  // When two entries share a number, the later one decides the record's value, and on the way back
  // both receive it.
  for (ParameterEntry& e : s.list.entries) {
    const ParameterField f = FindParameterField(s, e.number);
    if (direction == TransferDirection::ToRecords)
      EntryToRecord(e, f);
    else
      RecordToEntry(f, e);
  }
}

void ApplySettings(Settings& s, LinkPort* port) {
  s.letters.clear();
  for (std::size_t k = 0; k < s.channels.size(); ++k) {
    AxisChannel& c = s.channels[k];
    // A channel without a letter is neither mapped nor converted; its values stay in user units.
    if (c.axisLetter.empty()) continue;
    // Stored as index + 1, which FindChannel takes off again. A letter used twice ends up with the
    // later channel.
    s.letters[c.axisLetter] = static_cast<int32_t>(k + 1);
    ConvertChannel(c, s.machine.feedTimeFactor);
  }
  const int32_t n = s.machine.portNumber;
  if (port && n != port->OpenPortNumber()) {
    // The new port is set before the line is dropped, so that the monitor reopens on the new one.
    port->SetPort(n, fmt::format("\\\\.\\COM{}", n));
    port->ClosePort();
  }
}

bool FindParameterEntry(ParameterList& list, int32_t number) {
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    if (list.entries[i].number == number) {
      list.current = i;
      return true;
    }
  }
  return false;
}

// The copy from the list brings the channels back to user units, which the conversion that follows
// relies on.
void ReloadSettings(Settings& s, LinkPort* port) {
  TransferParameters(s, TransferDirection::ToRecords);
  ApplySettings(s, port);
}

bool StoreSettings(Settings& s, const std::string& path,
                   const std::function<void(Settings&)>& change, LinkPort* port,
                   base::MessageLog* log) {
  // The records hold steps at this point. Refilling them from the list gives `change` user units
  // and drops record edits that were never stored.
  TransferParameters(s, TransferDirection::ToRecords);
  if (change) change(s);
  TransferParameters(s, TransferDirection::ToList);
  // Saving comes before ApplySettings, although the file is written from the list: the list must
  // already hold the change, and the conversion must not run before the copy back, or steps would
  // land in the file.
  const bool saved = SaveSettingsFile(s.list, path, log);
  // Runs after a failed save too, so the records follow the change even though the file still
  // holds the old values.
  ApplySettings(s, port);
  return saved;
}

}  // namespace zelvo::config
