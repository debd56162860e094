#include "app/cli/PlanOutput.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/Json.h"
#include "app/cli/TextOutput.h"
#include "base/Cp1251.h"
#include "base/Numbers.h"
#include "gcode/CellText.h"
#include "gcode/RunTime.h"

namespace zelvo::app {
namespace {

// A key or other fixed text, its length known at compile time.
template <std::size_t N>
char* Put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// Shortest text that reads back as the same float; JSON has no infinity, so null then.
char* WriteJsonNumber(char* at, float value) {
  return std::isfinite(value) ? base::WriteShortest(at, value) : Put(at, "null");
}

// Bytes a record's text can take as a JSON string: a control character becomes six.
std::size_t JsonTextRoom(std::string_view cp1251) {
  return 2 + 6 * cp1251.size();
}

// The bytes a JSON string holds as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> PlainBytes() {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}

// A record's text as a JSON string: UTF-8, with quotes, backslashes and control characters
// escaped as JsonString escapes them.
char* WriteJsonText(char* at, std::string_view cp1251) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::array<bool, 256> kPlain = PlainBytes();
  *at++ = '"';
  for (const char ch : cp1251) {
    const auto byte = static_cast<unsigned char>(ch);
    if (kPlain[byte]) {
      *at++ = ch;
    } else if (byte >= 0x80) {
      std::string utf8;  // rare: program text is ASCII but for comments
      base::AppendCp1251AsUtf8(utf8, std::string_view(&ch, 1));
      std::memcpy(at, utf8.data(), utf8.size());
      at += utf8.size();
    } else if (byte < 0x20) {
      at = Put(at, "\\u00");
      *at++ = kHex[byte >> 4];
      *at++ = kHex[byte & 15];
    } else {
      *at++ = '\\';
      *at++ = ch;
    }
  }
  *at++ = '"';
  return at;
}

char* WriteAxes(char* at, const std::array<float, 8>& values) {
  *at++ = '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) *at++ = ',';
    at = WriteJsonNumber(at, values[i]);
  }
  *at++ = ']';
  return at;
}

// The text of the last number written for one field. Consecutive records repeat much: the
// feed, the acceleration and the braking fields, and a segment's entry speed is the exit
// speed of the one before, so their shortest digits are searched for once.
struct Remembered {
  uint32_t bits = 0;
  uint8_t length = 0;  // 0: nothing remembered yet
  char text[base::kNumberRoom];
};

char* WriteRemembered(char* at, float value, Remembered& last) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (last.length == 0 || bits != last.bits) {
    last.bits = bits;
    last.length = static_cast<uint8_t>(WriteJsonNumber(last.text, value) - last.text);
  }
  std::memcpy(at, last.text, sizeof last.text);  // room for a whole number is there
  return at + last.length;
}

// What the records written so far left to remember, a field each.
struct RecordMemory {
  Remembered feed, accel, speed, brakeSpeed, brakeStart;  // speed: the last exit or entry
};

// Bytes a record takes at most beside its text: the keys, and 24 numbers and integers.
constexpr std::size_t kRecordRoom = 256 + 24 * base::kNumberRoom;

char* WriteJsonLine(char* at, const gcode::ProgramLine& line, RecordMemory& memory) {
  at = Put(at, "{\"line\":");
  at = base::WriteInt(at, line.lineIndex);
  at = Put(at, ",\"text\":");
  at = WriteJsonText(at, line.text);
  at = Put(at, ",\"state\":");
  at = base::WriteInt(at, line.state);
  at = Put(at, ",\"target\":");
  at = WriteAxes(at, line.target);
  at = Put(at, ",\"delta\":");
  at = WriteAxes(at, line.delta);
  at = Put(at, ",\"leadAxis\":");
  at = base::WriteInt(at, line.leadAxis);
  at = Put(at, ",\"motion\":");
  at = base::WriteInt(at, line.motion);
  at = Put(at, ",\"feed\":");
  at = WriteRemembered(at, line.feed, memory.feed);
  at = Put(at, ",\"accel\":");
  at = WriteRemembered(at, line.accel, memory.accel);
  at = Put(at, ",\"entrySpeed\":");
  at = WriteRemembered(at, line.entrySpeed, memory.speed);
  at = Put(at, ",\"exitSpeed\":");
  at = WriteRemembered(at, line.exitSpeed, memory.speed);
  at = Put(at, ",\"brakeFlag\":");
  at = base::WriteInt(at, line.brakeFlag);
  at = Put(at, ",\"brakeSpeed\":");
  at = WriteRemembered(at, line.brakeSpeed, memory.brakeSpeed);
  at = Put(at, ",\"brakeStart\":");
  at = WriteRemembered(at, line.brakeStart, memory.brakeStart);
  at = Put(at, ",\"segmentTime\":");
  at = WriteJsonNumber(at, line.segmentTime);
  *at++ = '}';
  return at;
}

}  // namespace

void WritePlanTable(const gcode::LineList& lines, const config::Settings& settings,
                    std::FILE* out) {
  TextOutput text(out);
  std::string headings;
  for (gcode::CellColumn column : gcode::kCellColumns) {
    if (!headings.empty()) headings += '\t';
    headings += gcode::CellHeading(column);
  }
  text.Write(headings + '\n');
  std::optional<std::size_t> owner;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char* at = text.Room(gcode::RowTextRoom(lines, settings, i) + 1);
    at = gcode::WriteRowText(at, lines, settings, i, owner);
    *at++ = '\n';
    text.Done(at);
    if (lines[i].state != gcode::kLineNoMotion) owner = i;
  }
}

void WritePlanJson(const gcode::LineList& lines, bool planned, float runTime, std::FILE* out) {
  TextOutput text(out);
  text.Write(planned ? "{\"planned\":true,\"runTime\":" : "{\"planned\":false,\"runTime\":");
  char number[base::kNumberRoom];
  text.Write(std::string_view(number,
                              static_cast<std::size_t>(WriteJsonNumber(number, runTime) - number)));
  text.Write(",\"runTimeText\":" + JsonString(gcode::FormatRunTime(runTime)) + ",\"lines\":[");
  RecordMemory memory;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    char* at = text.Room(2 + kRecordRoom + JsonTextRoom(lines[i].text));
    if (i) at = Put(at, ",\n");
    text.Done(WriteJsonLine(at, lines[i], memory));
  }
  text.Write("]}\n");
}

}  // namespace zelvo::app
