#include "gcode/Dialect.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "base/Numbers.h"
#include "gcode/Loader.h"
#include "gcode/Tokenizer.h"

namespace zelvo::gcode {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr std::string_view kCheckProgress = "Проверка кода...";
constexpr std::string_view kExpandProgress = "Дуги...";

enum class Motion : uint8_t { Rapid, Linear, Clockwise, CounterClockwise, Cycle };

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return Upper(c) >= 'A' && Upper(c) <= 'Z';
}
uint8_t Bit(int channel) {
  return static_cast<uint8_t>(1u << channel);
}

// The machine as the stage needs it: the channel a letter names and how each is set up.
struct Axes {
  std::array<int8_t, 256> channelOf{};  // a byte of either case -> channel, -1 none
  std::array<bool, 8> enabled{};        // the parser takes this channel's words
  std::array<bool, 8> rotary{};         // lettered A, B or C: degrees whatever the units
  std::array<double, 8> stepsPerUnit{};
  std::array<double, 8> workZero{};  // units
  std::array<std::string, 8> letter;
  int x = -1, y = -1, z = -1;
};

Axes AxesOf(const config::Settings& settings) {
  Axes axes;
  axes.channelOf.fill(-1);
  for (const auto& [letter, number] : settings.letters) {
    if (letter.size() != 1 || !IsLetter(letter[0]) || number < 1 || number > 8) continue;
    const auto channel = static_cast<int8_t>(number - 1);
    axes.channelOf[static_cast<unsigned char>(Upper(letter[0]))] = channel;
    axes.channelOf[static_cast<unsigned char>(Upper(letter[0]) - 'A' + 'a')] = channel;
    axes.letter[channel] = std::string(1, Upper(letter[0]));
  }
  for (int i = 0; i < 8; ++i) {
    const config::AxisChannel& c = settings.channels[i];
    axes.enabled[i] = c.limitCheck != 0 && !axes.letter[i].empty();
    axes.rotary[i] = axes.letter[i] == "A" || axes.letter[i] == "B" || axes.letter[i] == "C";
    axes.stepsPerUnit[i] = c.stepsPerUnit;
    const double zero = config::LoadWorkZero(c);
    axes.workZero[i] = c.stepsPerUnit != 0 ? zero / c.stepsPerUnit : 0;
  }
  axes.x = axes.channelOf['X'];
  axes.y = axes.channelOf['Y'];
  axes.z = axes.channelOf['Z'];
  return axes;
}

// A kind of word passed over: its letter, and for G and M words the number in tenths plus 1.
using WordKind = uint32_t;

WordKind KindOf(char letter, int32_t tenths = -1) {
  return static_cast<WordKind>(static_cast<unsigned char>(letter)) << 24 |
         static_cast<WordKind>(tenths + 1);
}

std::string CodeName(char letter, int32_t tenths);

std::string NameOf(WordKind kind) {
  const char letter = static_cast<char>(kind >> 24);
  const int32_t tenths = static_cast<int32_t>(kind & 0xFFFFFF) - 1;
  return tenths < 0 ? std::string(1, letter) : CodeName(letter, tenths);
}

// A motion or feed word, kept in the order of the line: which remembered feed an F word sets
// depends on the motion word before it.
struct Step {
  bool feed = false;
  double value = 0;  // the F value, or the motion mode 0 / 1
};

// Everything one line says, gathered before any of it takes effect: the modal words of a line
// apply to the whole line, wherever they stand in it.
struct Words {
  std::vector<Step> steps;
  std::array<double, 8> axis{};
  uint8_t axes = 0;                // channels whose word has a number
  uint8_t bare = 0;                // channels whose word has none
  std::array<double, 3> offset{};  // I, J, K
  uint8_t offsets = 0;
  double radius = 0;
  bool hasRadius = false;
  bool hasFeed = false;
  bool hasP = false;
  bool ownsP = false;  // a G4 or G64 that a P belongs to
  int motion = -1;     // Motion of the last motion word
  bool cycle = false;
  bool cancelsCycle = false;
  int plane = 0, distance = 0, units = 0, centre = 0;  // the modal words given, 0 none
  bool g53 = false;
  bool unusualSpelling = false;  // a motion word or G53 the parser does not know in this form
  int end = -1;                  // 2 or 30
  bool toolChange = false;
  int tool = -1;
  bool any = false;  // a word that means something: not a comment, "%" or a line number
  std::vector<std::string> refused;
  std::vector<WordKind> ignored;
};

// A G or M number in tenths (G90.1 is 901); -1 unless digits with at most one decimal.
int32_t Tenths(std::string_view digits) {
  int32_t value = 0;
  std::size_t i = 0;
  for (; i < digits.size() && IsDigit(digits[i]); ++i) {
    value = value * 10 + (digits[i] - '0');
    if (value > 100000) return -1;
  }
  if (i == 0) return -1;
  value *= 10;
  if (i == digits.size()) return value;
  if (digits[i] != '.' || i + 2 != digits.size() || !IsDigit(digits[i + 1])) return -1;
  return value + (digits[i + 1] - '0');
}

std::string CodeName(char letter, int32_t tenths) {
  if (tenths % 10 == 0) return fmt::format("{}{}", letter, tenths / 10);
  return fmt::format("{}{}.{}", letter, tenths / 10, tenths % 10);
}

std::string UpperWord(std::string_view word) {
  std::string text(word);
  for (char& c : text) c = Upper(c);
  return text;
}

void Ignore(Words& w, WordKind kind) {
  if (std::find(w.ignored.begin(), w.ignored.end(), kind) == w.ignored.end())
    w.ignored.push_back(kind);
}

// The motion words; the parser itself knows G0, G00, G1 and G01 only.
void ReadMotion(Words& w, int32_t code, std::string_view digits) {
  w.motion = code / 10;
  w.steps.push_back({false, code == 0 ? 0.0 : 1.0});
  const bool known =
      code == 0 ? digits == "0" || digits == "00" : code == 10 && (digits == "1" || digits == "01");
  if (!known) w.unusualSpelling = true;
}

bool IsCannedCycle(int32_t code) {
  return code == 730 || code == 760 || (code >= 810 && code <= 890 && code % 10 == 0);
}

void ReadG(Words& w, std::string_view word) {
  const std::string_view digits = word.substr(1);
  const int32_t code = Tenths(digits);
  switch (code) {
    case 0:
    case 10:
    case 20:
    case 30:
      return ReadMotion(w, code, digits);
    case 170:
    case 180:
    case 190:
      w.plane = code / 10;
      return;
    case 200:
    case 210:
      w.units = code / 10;
      return;
    case 900:
    case 910:
      w.distance = code / 10;
      return;
    case 901:
    case 911:
      w.centre = code;
      return;
    case 530:
      w.g53 = true;
      if (digits != "53") w.unusualSpelling = true;
      return;
    case 40:
    case 640:
      w.ownsP = true;
      return Ignore(w, KindOf('G', code));
    case 800:
      w.cancelsCycle = true;
      return Ignore(w, KindOf('G', code));
    case 400:
    case 490:
    case 540:
    case 610:
    case 940:
      return Ignore(w, KindOf('G', code));
    default:
      break;
  }
  if (IsCannedCycle(code)) w.cycle = true;
  w.refused.push_back(code < 0 ? UpperWord(word) : CodeName('G', code));
}

void ReadM(Words& w, std::string_view word) {
  const int32_t code = Tenths(word.substr(1));
  switch (code) {
    case 20:
    case 300:
      w.end = code / 10;
      return;
    case 60:
      w.toolChange = true;
      return;
    case 30:
    case 40:
    case 50:
    case 70:
    case 80:
    case 90:
      return Ignore(w, KindOf('M', code));
    default:
      w.refused.push_back(code < 0 || code % 10 != 0 ? UpperWord(word) : CodeName('M', code));
  }
}

// The number after a word's letter as base::ParseLeadingDouble reads it. A short decimal (at
// most 15 digits) is read here: its digits and its power of ten are exact doubles, so one
// division gives the correctly rounded value, as the general reader does.
double NumberOf(std::string_view word, bool* ok = nullptr) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = 1;
  const bool negative = i < word.size() && word[i] == '-';
  if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
  int64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < word.size(); ++i) {
    if (word[i] == '.' && !point) {
      point = true;
    } else if (IsDigit(word[i])) {
      mantissa = mantissa * 10 + (word[i] - '0');
      decimals += point;
      if (++digits > 15) return base::ParseLeadingDouble(word.substr(1), ok);
    } else {
      break;
    }
  }
  if (ok) *ok = digits > 0;
  const double value = static_cast<double>(mantissa) / kPowers[decimals];
  return negative ? -value : value;
}

// An axis word: the last of a line counts, as the parser reads it, but a word without a number
// anywhere on the line refuses it.
void ReadAxis(Words& w, std::string_view word, int channel, const Axes& axes) {
  if (!axes.enabled[channel]) return Ignore(w, KindOf(axes.letter[channel][0]));
  bool ok = false;
  const double value = NumberOf(word, &ok);
  if (!ok) {
    w.bare |= Bit(channel);
    w.axes &= static_cast<uint8_t>(~Bit(channel));
    return;
  }
  w.axis[channel] = value;
  w.axes |= Bit(channel);
}

// Letters that are no axis: arc words, feed, tool, and whatever else is passed over.
void ReadLetter(Words& w, char letter, std::string_view word) {
  switch (letter) {
    case 'M':
      return ReadM(w, word);
    case 'N':
      return;
    case 'I':
    case 'J':
    case 'K':
      w.offset[letter - 'I'] = NumberOf(word);
      w.offsets |= Bit(letter - 'I');
      return;
    case 'R':
      w.radius = NumberOf(word);
      w.hasRadius = true;
      return;
    case 'P':
      w.hasP = true;
      return;
    case 'T':
      w.tool = base::ParseLeadingInt(word.substr(1));
      return Ignore(w, KindOf('T'));
    default:
      return Ignore(w, KindOf(letter));
  }
}

// A blank Words that keeps the room its lists had.
void ClearWords(Words& w) {
  std::vector<Step> steps = std::move(w.steps);
  std::vector<std::string> refused = std::move(w.refused);
  std::vector<WordKind> ignored = std::move(w.ignored);
  w = Words{};
  steps.clear();
  refused.clear();
  ignored.clear();
  w.steps = std::move(steps);
  w.refused = std::move(refused);
  w.ignored = std::move(ignored);
}

// Gathers the words of a line as the machine's tokenizer splits them.
void Gather(std::string_view text, const Axes& axes, Words& w) {
  ClearWords(w);
  Tokenizer words(text);
  for (std::string_view word = words.NextWord(); !word.empty(); word = words.NextWord()) {
    const char first = Upper(word[0]);
    if (first == '(') {
      words.SkipComment();
      continue;
    }
    if (!IsLetter(first)) continue;  // "%", stray marks
    if (first != 'N') w.any = true;
    if (first == 'G') {
      ReadG(w, word);
    } else if (first == 'F') {
      w.steps.push_back({true, NumberOf(word)});
      w.hasFeed = true;
    } else if (const int channel = axes.channelOf[static_cast<unsigned char>(word[0])];
               channel >= 0) {
      ReadAxis(w, word, channel, axes);
    } else {
      ReadLetter(w, first, word);
    }
  }
}

struct Modal {
  Motion motion = Motion::Rapid;
  Motion beforeCycle = Motion::Rapid;
  int plane = 17;
  bool relative = false;
  bool inches = false;
  bool absoluteCentre = false;
};

// A reason to refuse the program: its kind (each is reported once) and its text.
struct Problem {
  std::string kind;
  std::string text;
};

// What one line means once its words take effect.
struct Meaning {
  std::vector<Problem> problems;
  std::vector<WordKind> ignored;  // arc words on a line that is no arc, an M6 that changes nothing
  bool runs = false;              // the line is carried out
  bool isArc = false;
  Arc arc;
  double chords = 1;
  std::array<double, 8> target{};
  uint8_t axes = 0;  // channels whose targets the line gives
  uint8_t bare = 0;
  double feedScale = 1;
  bool keepsG53 = false;
  bool plain = true;  // the parser's own reading of the text means the same
};

// The modal state and the programmed position, line after line.
struct Interpreter {
  Axes axes;
  bool convertsG53 = false;  // a G53 line's targets become work coordinates
  Modal modal;
  std::array<double, 8> position{};  // the last programmed position, units
  uint8_t known = 0;                 // channels that have had an absolute position
  bool ended = false;
  bool moved = false;
  int tool = -1;
  int selected = -1;
};

void Refuse(Meaning& m, std::string kind, std::string text) {
  m.problems.push_back({std::move(kind), std::move(text)});
}
void Refuse(Meaning& m, std::string text) {
  std::string kind = text;
  Refuse(m, std::move(kind), std::move(text));
}

void ApplyModalWords(Interpreter& it, const Words& w) {
  if (w.plane) it.modal.plane = w.plane;
  if (w.units) it.modal.inches = w.units == 20;
  if (w.distance) it.modal.relative = w.distance == 91;
  if (w.centre) it.modal.absoluteCentre = w.centre == 901;
  if (w.cycle) {
    if (it.modal.motion != Motion::Cycle) it.modal.beforeCycle = it.modal.motion;
    it.modal.motion = Motion::Cycle;
  } else if (w.motion >= 0) {
    it.modal.motion = static_cast<Motion>(w.motion);
  } else if (w.cancelsCycle && it.modal.motion == Motion::Cycle) {
    it.modal.motion = it.modal.beforeCycle;
  }
}

// A tool change once the work has begun would run the rest with the wrong tool.
void ApplyToolWords(Interpreter& it, const Words& w, Meaning& m) {
  if (w.tool >= 0) it.selected = w.tool;
  if (!w.toolChange) return;
  const bool sameTool = it.selected < 0 || it.selected == it.tool;
  if (!it.moved || sameTool) {
    m.ignored.push_back(KindOf('M', 60));
  } else {
    Refuse(m, "M6", fmt::format("M6 T{} не поддерживается", it.selected));
  }
  if (it.selected >= 0) it.tool = it.selected;
}

double Scale(const Interpreter& it, int channel) {
  return it.modal.inches && !it.axes.rotary[channel] ? kMmPerInch : 1.0;
}

// A target must stay a finite number of steps once the parser has converted it.
bool Representable(const Axes& axes, int channel, double units) {
  const double steps = units * axes.stepsPerUnit[channel];
  return std::isfinite(units) && std::fabs(steps) < std::numeric_limits<float>::max();
}

bool IsArcMotion(Motion motion) {
  return motion == Motion::Clockwise || motion == Motion::CounterClockwise;
}

// The line's axis words as targets in the program's work coordinates.
void ResolveTargets(Interpreter& it, const Words& w, Meaning& m) {
  const bool machine = w.g53 && it.convertsG53;
  if (machine && it.modal.relative) Refuse(m, "G53 с G91 не поддерживается");
  for (int ch = 0; ch < 8; ++ch) {
    if (!(w.axes & Bit(ch))) continue;
    double value = w.axis[ch] * Scale(it, ch);
    if (machine) {
      value -= it.axes.workZero[ch];
    } else if (it.modal.relative) {
      if (!(it.known & Bit(ch)))
        Refuse(m, fmt::format("G91 по оси {} до её абсолютной координаты", it.axes.letter[ch]));
      value += it.position[ch];
    }
    if (!Representable(it.axes, ch, value)) Refuse(m, "Координата вне диапазона");
    m.target[ch] = value;
  }
  m.axes = w.axes;
  m.bare = w.bare;
}

// The channels of the plane's first and second axis.
std::array<int, 2> PlaneAxes(const Interpreter& it) {
  if (it.modal.plane == 18) return {it.axes.z, it.axes.x};
  if (it.modal.plane == 19) return {it.axes.y, it.axes.z};
  return {it.axes.x, it.axes.y};
}

// Offsets I, J, K belong to X, Y, Z: the offset of a plane axis by its letter.
double OffsetOf(const Interpreter& it, const Words& w, int channel) {
  const int index = channel == it.axes.x ? 0 : channel == it.axes.y ? 1 : 2;
  return w.offset[index] * Scale(it, channel);
}

uint8_t PlaneOffsets(const Interpreter& it, std::array<int, 2> plane) {
  uint8_t bits = 0;
  for (const int ch : plane) bits |= Bit(ch == it.axes.x ? 0 : ch == it.axes.y ? 1 : 2);
  return bits;
}

bool CheckPlane(const Interpreter& it, std::array<int, 2> plane, Meaning& m) {
  static constexpr const char* kLetters[3][2] = {{"X", "Y"}, {"Z", "X"}, {"Y", "Z"}};
  const int row = it.modal.plane - 17;
  for (int i = 0; i < 2; ++i) {
    if (plane[i] < 0 || !it.axes.enabled[plane[i]]) {
      Refuse(m, fmt::format("Дуга в плоскости без оси {}", kLetters[row][i]));
      return false;
    }
    if (!(it.known & Bit(plane[i]))) {
      Refuse(m, fmt::format("Дуга от точки без абсолютной координаты оси {}",
                            it.axes.letter[plane[i]]));
      return false;
    }
  }
  return true;
}

void ReportFault(ArcFault fault, const Arc& arc, Meaning& m) {
  switch (fault) {
    case ArcFault::None:
      return;
    case ArcFault::ZeroRadius:
      return Refuse(m, "Дуга нулевого радиуса");
    case ArcFault::RadiusMismatch:
      return Refuse(m, "radius",
                    fmt::format("Радиусы начала и конца дуги различаются на {} мм",
                                base::FormatTrimmed(std::fabs(RadiusDifference(arc)), 4)));
    case ArcFault::RadiusTooShort:
      return Refuse(m, "Радиус R дуги меньше половины расстояния до её конца");
    case ArcFault::FullCircleByRadius:
      return Refuse(m, "Дуга по R не может быть полной окружностью");
  }
}

// No chord need be shorter than a step of the coarser of the plane's axes.
double ShortestChord(const Axes& axes, const Arc& arc) {
  double shortest = 0;
  for (const int ch : {arc.first, arc.second})
    if (axes.stepsPerUnit[ch] > 0 && std::isfinite(axes.stepsPerUnit[ch]))
      shortest = std::max(shortest, 1 / axes.stepsPerUnit[ch]);
  return shortest;
}

bool ArcRepresentable(const Axes& axes, const Arc& arc) {
  const double reach = std::max(arc.startRadius, arc.endRadius);
  for (int ch = 0; ch < 8; ++ch)
    if (!Representable(axes, ch, arc.to[ch]) || !Representable(axes, ch, arc.from[ch]))
      return false;
  return Representable(axes, arc.first, std::fabs(arc.centreFirst) + reach) &&
         Representable(axes, arc.second, std::fabs(arc.centreSecond) + reach);
}

// The arc of the line: its plane, centre, sweep and chords.
void ResolveArc(Interpreter& it, const Words& w, Meaning& m) {
  m.isArc = true;
  if (w.g53) Refuse(m, "G53 с G2/G3 не поддерживается");
  if (w.hasP) Refuse(m, "P в строке дуги не поддерживается");
  const std::array<int, 2> plane = PlaneAxes(it);
  if (!CheckPlane(it, plane, m)) return;
  Arc& arc = m.arc;
  arc.first = plane[0];
  arc.second = plane[1];
  arc.from = it.position;
  arc.to = it.position;
  for (int ch = 0; ch < 8; ++ch)
    if (w.axes & Bit(ch)) arc.to[ch] = m.target[ch];
  const bool clockwise = it.modal.motion == Motion::Clockwise;
  const uint8_t planeOffsets = PlaneOffsets(it, plane);
  const bool byCentre = (w.offsets & planeOffsets) != 0;
  // The normal axis's offset (K in G17) has no part in an arc of this plane: said, not used.
  for (int i = 0; i < 3; ++i)
    if ((w.offsets & Bit(i)) && !(planeOffsets & Bit(i)))
      m.ignored.push_back(KindOf(static_cast<char>('I' + i)));
  ArcFault fault = ArcFault::None;
  if (byCentre && w.hasRadius) {
    return Refuse(m, "Дуга задана и R, и I, J, K");
  } else if (w.hasRadius) {
    fault = ArcOfRadius(arc, w.radius * Scale(it, arc.first), clockwise);
  } else if (byCentre) {
    double cf = OffsetOf(it, w, arc.first), cs = OffsetOf(it, w, arc.second);
    if (!it.modal.absoluteCentre) {
      cf += arc.from[arc.first];
      cs += arc.from[arc.second];
    }
    fault = ArcAboutCentre(arc, cf, cs, clockwise);
  } else {
    return Refuse(m, "Дуга без центра (I, J, K или R)");
  }
  if (fault != ArcFault::None) return ReportFault(fault, arc, m);
  if (!ArcRepresentable(it.axes, arc)) return Refuse(m, "Координата вне диапазона");
  m.chords = ChordCount(arc, kChordDeviation, ShortestChord(it.axes, arc));
  if (!(m.chords <= kMaxChordsPerArc)) Refuse(m, "Дуга слишком велика");
}

// Arc words and a P on a line that is no arc are passed over.
void IgnoreArcWords(const Words& w, Meaning& m) {
  for (int i = 0; i < 3; ++i)
    if (w.offsets & Bit(i)) m.ignored.push_back(KindOf(static_cast<char>('I' + i)));
  if (w.hasRadius) m.ignored.push_back(KindOf('R'));
  if (w.hasP && !w.ownsP) m.ignored.push_back(KindOf('P'));
}

// Whether the parser, reading the text itself, would give the same targets and feeds.
bool ReadsPlain(const Interpreter& it, const Words& w, const Meaning& m) {
  if (!m.problems.empty() || m.isArc || w.unusualSpelling) return false;
  if (w.g53 && it.convertsG53) return false;
  const bool moves = (w.axes | w.bare) != 0;
  if (it.modal.motion == Motion::Cycle && moves) return false;
  if (it.modal.relative && moves) return false;
  if (!it.modal.inches) return true;
  if (w.hasFeed) return false;
  for (int ch = 0; ch < 8; ++ch)
    if ((w.axes & Bit(ch)) && !it.axes.rotary[ch]) return false;
  return true;
}

// The programmed position after a line that is carried out.
void Advance(Interpreter& it, const Words& w, const Meaning& m) {
  for (int ch = 0; ch < 8; ++ch) {
    if (!(w.axes & Bit(ch))) continue;
    it.position[ch] = m.target[ch];
    if (!it.modal.relative || w.g53) it.known |= Bit(ch);
  }
  if (m.isArc) it.position = m.arc.to;
  if (w.axes || m.isArc) it.moved = true;
}

void Interpret(Interpreter& it, const Words& w, Meaning& m) {
  m.problems.clear();
  m.ignored.clear();
  m.isArc = false;
  m.runs = false;
  m.chords = 1;
  m.axes = m.bare = 0;
  if (it.ended) {
    m.plain = !w.any;
    return;
  }
  ApplyModalWords(it, w);
  ApplyToolWords(it, w, m);
  for (const std::string& word : w.refused) Refuse(m, word + " не поддерживается");
  m.feedScale = it.modal.inches ? kMmPerInch : 1.0;
  m.keepsG53 = w.g53 && !it.convertsG53;
  ResolveTargets(it, w, m);
  const bool arcWords = w.axes || w.offsets || w.hasRadius;
  if (IsArcMotion(it.modal.motion) && arcWords)
    ResolveArc(it, w, m);
  else
    IgnoreArcWords(w, m);
  m.plain = ReadsPlain(it, w, m);
  m.runs = m.problems.empty() && it.modal.motion != Motion::Cycle;
  if (m.problems.empty()) Advance(it, w, m);
  if (w.end >= 0) it.ended = true;
}

Interpreter MakeInterpreter(const config::Settings& settings, bool convertsG53) {
  Interpreter it;
  it.axes = AxesOf(settings);
  it.convertsG53 = convertsG53;
  return it;
}

// Adds `text` once: the kinds of word and of refusal are reported with their first line.
bool AddOnce(std::vector<std::string>& kinds, const std::string& kind) {
  if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) return false;
  kinds.push_back(kind);
  return true;
}

// What the check keeps from one line.
struct CheckRun {
  DialectCheck& check;
  std::vector<std::string> refusalKinds;
  std::vector<WordKind> ignoredKinds;
};

void NoteIgnored(CheckRun& run, WordKind kind) {
  if (std::find(run.ignoredKinds.begin(), run.ignoredKinds.end(), kind) != run.ignoredKinds.end())
    return;
  run.ignoredKinds.push_back(kind);
  run.check.ignored.push_back(NameOf(kind));
}

void Note(CheckRun& run, const Interpreter& it, bool wasEnded, const Words& w, const Meaning& m,
          std::size_t record, int32_t lineIndex) {
  DialectCheck& check = run.check;
  for (const Problem& p : m.problems)
    if (AddOnce(run.refusalKinds, p.kind))
      check.refusals.push_back(fmt::format("{}, строка {}", p.text, lineIndex));
  if (!wasEnded) {
    for (const WordKind kind : w.ignored) NoteIgnored(run, kind);
    for (const WordKind kind : m.ignored) NoteIgnored(run, kind);
  }
  if (wasEnded && w.any) check.wordsAfterEnd = true;
  if (!m.plain) check.readByStage = true;
  if (w.g53 && it.convertsG53 && !wasEnded) check.machineLines = true;
  if (!wasEnded && w.end >= 0 && check.endLine < 0) {
    check.endLine = lineIndex;
    check.endWord = fmt::format("M{}", w.end);
  }
  if (m.runs && m.isArc && m.chords > 1) {
    const auto chords = static_cast<uint32_t>(m.chords);
    check.arcs.push_back({record, chords});
    check.records += chords - 1;
  }
}

// The records of the line whose first record is lines[index]: it and the chords after it.
uint32_t RecordsOfLine(const LineList& lines, std::size_t index) {
  uint32_t count = 1;
  while (index + count < lines.size() && (lines[index + count].flags & kFlagChord)) ++count;
  return count;
}

// In a list the stage has expanded, whether the line of lines[index] has the chord records it
// needs now: its settings or the work zero may have changed since.
bool HasItsChords(const LineList& lines, std::size_t index, const Meaning& m) {
  const uint32_t needed = m.runs && m.isArc ? static_cast<uint32_t>(m.chords) : 1;
  return RecordsOfLine(lines, index) == needed;
}

// Reports every fiftieth of a list.
struct Ticker {
  const base::ProgressCallback& progress;
  std::string_view text;
  std::size_t size;
  std::size_t every = std::max<std::size_t>(size / 50, 1);
  void Tick(std::size_t i) const {
    if (i % every == 0)
      base::Report(progress, static_cast<int32_t>(i * 100 / std::max<std::size_t>(size, 1)), text);
  }
};

// Moves the records of `lines` (already grown to the expanded size, the first `loaded` of them
// holding the program) to their places, last first, each arc line followed by its chords, and
// gives every record `flags`.
void SpreadRecords(LineList& lines, std::size_t loaded, const DialectCheck& check, int32_t flags,
                   const Ticker& ticker) {
  std::size_t place = lines.size();
  auto arc = check.arcs.rbegin();
  for (std::size_t record = loaded; record-- > 0;) {
    ticker.Tick(loaded - record);
    uint32_t chords = 1;
    if (arc != check.arcs.rend() && arc->record == record) chords = (arc++)->chords;
    place -= chords;
    const int32_t lineIndex = lines[record].lineIndex;
    if (place != record) lines[place] = std::move(lines[record]);
    lines[place].flags |= flags;
    for (uint32_t k = 1; k < chords; ++k) {
      ProgramLine& chord = lines[place + k];
      // A place beyond the loaded records is blank as the list grew; one within them held a
      // record that has moved on.
      if (place + k < loaded) chord = ProgramLine{};
      chord.lineIndex = lineIndex;
      chord.state = kLineRead;
      chord.flags = flags | kFlagChord;
    }
  }
}

}  // namespace

DialectCheck CheckDialect(const LineList& lines, const config::Settings& settings,
                          LineSource source, const base::ProgressCallback& progress) {
  DialectCheck check;
  check.records = lines.size();
  CheckRun run{check, {}, {}};
  Interpreter it = MakeInterpreter(settings, source == LineSource::Program);
  Words words;
  Meaning meaning;
  const Ticker ticker{progress, kCheckProgress, lines.size()};
  const bool expanded = !lines.empty() && (lines.front().flags & kFlagDialect);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ticker.Tick(i);
    const ProgramLine& line = lines[i];
    if (line.flags & kFlagChord) continue;
    Gather(line.text, it.axes, words);
    const bool wasEnded = it.ended;
    Interpret(it, words, meaning);
    Note(run, it, wasEnded, words, meaning, i, line.lineIndex);
    if (expanded && !HasItsChords(lines, i, meaning)) check.chordsChanged = true;
  }
  if (!check.refusals.empty()) check.readByStage = true;
  return check;
}

void LogDialect(const DialectCheck& check, base::MessageLog& log) {
  for (const std::string& refusal : check.refusals) base::AddLogMessage(log, refusal);
  if (check.endLine >= 0)
    base::AddLogMessage(
        log, fmt::format("Конец программы {}, строка {}{}", check.endWord, check.endLine,
                         check.wordsAfterEnd ? ": следующие строки не выполняются" : ""));
  if (check.ignored.empty()) return;
  std::string words;
  for (const std::string& word : check.ignored) words += (words.empty() ? "" : ", ") + word;
  base::AddLogMessage(log, "Пропущены без действия: " + words);
}

bool ExpandArcs(LineList& lines, const DialectCheck& check,
                const base::ProgressCallback& progress) {
  const int32_t flags = check.readByStage ? kFlagDialect : 0;
  const std::size_t loaded = lines.size();
  if (!check.arcs.empty()) {
    try {
      lines.reserve(check.records);
      AskForLargePages(lines);
      lines.resize(check.records);
    } catch (const std::exception&) {
      lines.shrink_to_fit();
      return false;
    }
    SpreadRecords(lines, loaded, check, flags, Ticker{progress, kExpandProgress, loaded});
  } else if (flags) {
    for (ProgramLine& line : lines) line.flags |= flags;
  }
  return true;
}

bool PrepareDialect(LineList& lines, const config::Settings& settings, LineSource source,
                    DialectCheck& check, base::MessageLog& log, base::MessageBoxes& boxes,
                    const base::ProgressCallback& progress, std::size_t maxRecords) {
  check = CheckDialect(lines, settings, source, progress);
  LogDialect(check, log);
  if (check.records <= maxRecords && ExpandArcs(lines, check, progress)) return true;
  const std::size_t loaded = lines.size();
  lines.clear();
  lines.shrink_to_fit();
  boxes.Show("Ошибка!", fmt::format("Выделение памяти на строке :{}", loaded),
             base::MessageIcon::None);
  return false;
}

struct DialectReader::State {
  Interpreter it;
  Words words;
  Meaning meaning;
  uint32_t chord = 0;   // chords of the current arc handed out
  uint32_t chords = 0;  // 0: the line read last was no arc
  uint8_t arcAxes = 0;  // channels a chord moves
};

DialectReader::DialectReader(const config::Settings& settings, bool workCoordinates,
                             const std::array<float, 8>& start)
    : state_(std::make_unique<State>()) {
  state_->it = MakeInterpreter(settings, workCoordinates);
  for (int ch = 0; ch < 8; ++ch) {
    const double perUnit = state_->it.axes.stepsPerUnit[ch];
    state_->it.position[ch] = perUnit != 0 ? start[ch] / perUnit : 0;
  }
}

DialectReader::~DialectReader() = default;

namespace {

void EmitChord(const Arc& arc, uint32_t k, uint32_t n, uint8_t axes, WordSink& sink) {
  const std::array<double, 8> point = ChordEnd(arc, k, n);
  for (int ch = 0; ch < 8; ++ch)
    if (axes & Bit(ch)) sink.Axis(ch, static_cast<float>(point[ch]), false);
}

void EmitSteps(const Words& w, const Meaning& m, WordSink& sink) {
  for (const Step& step : w.steps) {
    if (step.feed)
      sink.Feed(static_cast<float>(step.value * m.feedScale));
    else
      sink.Motion(static_cast<int32_t>(step.value));
  }
  if (m.keepsG53) sink.MachineCoordinates();
  for (int ch = 0; ch < 8; ++ch)
    if (m.bare & Bit(ch)) sink.Axis(ch, 0, true);
}

}  // namespace

void DialectReader::Read(const LineList& lines, std::size_t index, WordSink& sink) {
  State& s = *state_;
  const ProgramLine& line = lines[index];
  if (line.flags & kFlagChord) {
    if (s.chords > 0 && s.chord < s.chords)
      EmitChord(s.meaning.arc, ++s.chord, s.chords, s.arcAxes, sink);
    return;
  }
  s.chords = 0;
  Gather(line.text, s.it.axes, s.words);
  Interpret(s.it, s.words, s.meaning);
  if (!s.meaning.runs) return;
  EmitSteps(s.words, s.meaning, sink);
  if (!s.meaning.isArc) {
    for (int ch = 0; ch < 8; ++ch)
      if (s.meaning.axes & Bit(ch)) sink.Axis(ch, static_cast<float>(s.meaning.target[ch]), false);
    return;
  }
  s.chords = RecordsOfLine(lines, index);
  s.chord = 1;
  s.arcAxes =
      static_cast<uint8_t>(s.meaning.axes | Bit(s.meaning.arc.first) | Bit(s.meaning.arc.second));
  EmitChord(s.meaning.arc, 1, s.chords, s.arcAxes, sink);
}

const Arc* DialectReader::CurrentArc() const {
  return state_->chords > 0 ? &state_->meaning.arc : nullptr;
}

uint32_t DialectReader::CurrentChords() const {
  return state_->chords;
}

}  // namespace zelvo::gcode
