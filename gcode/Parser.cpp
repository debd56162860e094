#include "gcode/Parser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/Numbers.h"
#include "gcode/Dialect.h"
#include "gcode/Tokenizer.h"

namespace zelvo::gcode {
namespace {

constexpr std::string_view kProgressText = "Парсинг кода...";

// Working state of one parse.
struct ParseState {
  int32_t motionMode = 0;                   // 0 rapid, 1 working
  float currentFeed = 0;                    // units/min, for the segment ending at the current line
  float rapidFeed = 0;                      // remembered feed of rapid moves, units/min
  float workingFeed = 0;                    // remembered feed of working moves, units/min
  std::array<float, 8> newTarget{};         // steps
  std::array<float, 8> lastPosition{};      // end of the last accepted segment, steps
  std::array<float, 8> previousPosition{};  // to undo a dropped move, steps
  std::array<int32_t, 8> lastDirection{};
  std::size_t pending = 0;  // record that receives the next segment
  bool lastLineDropped = true;
  bool keepRange = false;
  std::array<int8_t, 256> channelOfLetter{};  // first byte (either case) -> channel, -1 none
};

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A number as base::ParseLeadingFloat reads it, from `p` up to `end` at most; `stop` receives
// where it ended (a character that cannot carry a word, or `end`).
//
// Coordinates are short decimals, read here without the general reader:
// - At most seven digits: the mantissa is below 2^24 with at most seven decimals, so the exact
//   quotient is never a float midpoint and lies farther from one than the error of one double
//   multiplication; rounding that product to float gives the correctly rounded value.
// - At most seven digits before the point and eight after it: mantissa and power of ten are
//   exact doubles, so their quotient is the correctly rounded double. A float midpoint below
//   2^24 is an odd multiple of 2^q (q < 0), and a decimal with k <= 8 places lies either on it
//   (then the double is exact and rounds to even as the decimal does) or at least 2^q / 10^k
//   away, more than half a double ulp of the quotient; rounding the quotient to float is
//   correct too.
// Anything longer goes the general way. Forced inline, as is HandleAxisWord: the parser reads
// every number of the program through them, and a call per word costs more than the reading.
[[gnu::always_inline]] inline float ReadNumber(const char* p, const char* end, const char*& stop) {
  const char* const first = p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint64_t mantissa = 0;  // wraps harmlessly on a long number, which goes the general way
  const char* const wholeStart = p;
  for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p)
    mantissa = mantissa * 10 + static_cast<unsigned char>(*p - '0');
  const std::ptrdiff_t whole = p - wholeStart;
  std::ptrdiff_t decimals = 0;
  if (p != end && *p == '.') {
    const char* const fractionStart = ++p;
    for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p)
      mantissa = mantissa * 10 + static_cast<unsigned char>(*p - '0');
    decimals = p - fractionStart;
  }
  stop = p;
  if (whole > 7 || decimals > 8)
    return base::ParseLeadingFloat(std::string_view(first, static_cast<std::size_t>(p - first)));
  // Below 10^15: the signed conversion is exact and shorter than the unsigned one.
  const double exact = static_cast<double>(static_cast<int64_t>(mantissa));
  static constexpr double kScales[] = {1, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const float value = static_cast<float>(whole + decimals <= 7 ? exact * kScales[decimals]
                                                               : exact / kPowers[decimals]);
  return negative ? -value : value;
}

// The number of a whole word after its letter.
float ReadNumber(std::string_view word) {
  const char* stop = nullptr;
  return ReadNumber(word.data() + 1, word.data() + word.size(), stop);
}

// Only one-character letters can be met in a program, so the map shrinks to a byte table;
// words are read in either case, so a lower-case byte gets the entry of its capital.
void BuildLetterTable(ParseState& state, const config::AxisLetterMap& letters) {
  std::array<int8_t, 256> upper;
  upper.fill(-1);
  for (const auto& [letter, number] : letters)
    if (letter.size() == 1 && number >= 1 && number <= 8)
      upper[static_cast<unsigned char>(letter[0])] = static_cast<int8_t>(number - 1);
  for (int c = 0; c < 256; ++c)
    state.channelOfLetter[c] = upper[static_cast<unsigned char>(Upper(static_cast<char>(c)))];
}

void ResetFeedStats(FeedStats& stats, const ParseState& state) {
  stats = FeedStats{};
  stats.rapidMax = stats.rapidMin = state.rapidFeed;
  stats.workingMax = stats.workingMin = state.workingFeed;
}

// Places the start point in element 0: where the machine stands, or 0 without the board.
void SetStartPoint(LineList& lines, config::Settings& settings, const ControllerPosition& position,
                   int32_t mode, ParseState& state) {
  ProgramLine& start = lines.front();
  start.state = kLineStart;
  // A braking point left from an earlier plan would distort the first segment.
  start.brakeFlag = 0;
  start.brakeSpeed = 0;
  start.brakeStart = 0;
  for (int i = 0; i < 8; ++i) {
    float steps = 0;
    if (position.connected) {
      steps = static_cast<float>(position.axis[i]);
      if (mode & kParseFromWorkZero) steps -= config::LoadWorkZero(settings.channels[i]);
    }
    start.target[i] = steps;
    start.direction[i] = 1;
    state.newTarget[i] = state.lastPosition[i] = state.previousPosition[i] = steps;
    state.lastDirection[i] = 1;
    if (!state.keepRange) settings.channels[i].programMax = settings.channels[i].programMin = 0;
  }
}

void RecordFeed(float feed, int32_t& first, float& maximum, float& minimum) {
  if (first == 1) {
    maximum = minimum = feed;
    first = 0;
  }
  maximum = std::max(maximum, feed);
  minimum = std::min(minimum, feed);
}

// An F value: the feed of the mode in effect at its word, shaped by that mode's feed rule.
void HandleFeed(float value, ParseState& state, const config::MachineSettings& machine,
                FeedStats& stats) {
  float feed = std::min(value, machine.maxMachineFeed);
  const bool rapid = state.motionMode == 0;
  if (rapid)
    RecordFeed(feed, stats.firstRapid, stats.rapidMax, stats.rapidMin);
  else
    RecordFeed(feed, stats.firstWorking, stats.workingMax, stats.workingMin);
  const uint8_t feedMode = rapid ? machine.traverseFeedMode : machine.workFeedMode;
  const float parameter = rapid ? machine.traverseFeed : machine.workFeed;
  if (feedMode == 1)
    feed = std::min(parameter, machine.maxMachineFeed);
  else if (feedMode != 0)
    feed = std::min(feed, parameter);
  state.currentFeed = feed;
  (rapid ? state.rapidFeed : state.workingFeed) = feed;
}

void HandleFeedWord(std::string_view word, ParseState& state,
                    const config::MachineSettings& machine, FeedStats& stats) {
  HandleFeed(ReadNumber(word), state, machine, stats);
}

// The target of an enabled channel, in units: it makes the line a motion point.
[[gnu::always_inline]] inline void SetAxisTarget(int channel, float units, ParseState& state,
                                                 config::AxisChannel& axis, ProgramLine& line) {
  const float value = units * axis.stepsPerUnit;
  if (!state.keepRange) {
    axis.programMax = std::max(axis.programMax, value);
    axis.programMin = std::min(axis.programMin, value);
  }
  state.newTarget[channel] = value;
  line.state = kLineMotion;
}

// Whether the characters from `p` to `end` hold a digit: an axis word without one reads as 0.
bool HasDigit(const char* p, const char* end) {
  for (; p != end; ++p)
    if (*p >= '0' && *p <= '9') return true;
  return false;
}

// An axis word of an enabled channel sets that axis' target and makes the line a motion point.
// The word starts at `word` and runs on in the line up to `end` at most; returns where its
// number ended (just after the letter when it is not read).
[[gnu::always_inline]] inline const char* HandleAxisWord(const char* word, const char* end,
                                                         ParseState& state,
                                                         config::AxisChannels& channels,
                                                         ProgramLine& line) {
  const int channel = state.channelOfLetter[static_cast<unsigned char>(*word)];
  if (channel < 0 || channels[channel].limitCheck == 0) return word + 1;
  const char* stop = nullptr;
  const float units = ReadNumber(word + 1, end, stop);
  if (units == 0 && !HasDigit(word + 1, stop)) line.flags |= kFlagBareAxisWord;
  SetAxisTarget(channel, units, state, channels[channel], line);
  return stop;
}

// A motion word: rapid (0) or working (1) moves, each with its remembered feed.
void SetMotionMode(ParseState& state, int32_t mode) {
  state.motionMode = mode;
  state.currentFeed = mode == 0 ? state.rapidFeed : state.workingFeed;
}

// G0/G00, G1/G01, G53 and G54; false for any other G word, which is then read like an axis word.
bool HandleGWord(std::string_view word, ParseState& state, bool& g53) {
  const std::string_view digits = word.substr(1);
  if (digits == "0" || digits == "00") {
    SetMotionMode(state, 0);
  } else if (digits == "1" || digits == "01") {
    SetMotionMode(state, 1);
  } else if (digits == "53") {
    g53 = true;
  } else if (digits != "54") {
    return false;
  }
  return true;
}

// Reads the words of one line left to right; returns whether the line carries G53. An axis
// word's number is read as the word is scanned; the other words are taken whole.
bool ReadWords(ProgramLine& line, ParseState& state, config::Settings& settings, FeedStats& stats) {
  bool g53 = false;
  Tokenizer words(line.text);
  while (const char* start = words.StartWord()) {
    const char first = *start;
    if (first != 'G' && first != 'g' && first != '(' && first != 'F' && first != 'f') {
      words.EndWord(HandleAxisWord(start, words.LineEnd(), state, settings.channels, line));
      continue;
    }
    const std::string_view word = words.EndWord(start + 1);
    if (Upper(first) == 'G' && HandleGWord(word, state, g53)) {
    } else if (first == '(') {
      words.SkipComment();
    } else if (Upper(first) == 'F') {
      HandleFeedWord(word, state, settings.machine, stats);
    } else {
      HandleAxisWord(start, start + word.size(), state, settings.channels, line);  // another G word
    }
  }
  return g53;
}

// The parser's word handlers behind the CAM dialect stage, which reads the record instead.
class StageWords final : public WordSink {
 public:
  StageWords(ParseState& state, config::Settings& settings, FeedStats& stats, ProgramLine& line)
      : state_(state), settings_(settings), stats_(stats), line_(line) {}
  void Motion(int32_t mode) override { SetMotionMode(state_, mode); }
  void Feed(float value) override { HandleFeed(value, state_, settings_.machine, stats_); }
  void MachineCoordinates() override { g53 = true; }
  void Axis(int channel, float value, bool bare) override {
    config::AxisChannel& axis = settings_.channels[channel & 7];
    if (axis.limitCheck == 0) return;
    if (bare) line_.flags |= kFlagBareAxisWord;
    SetAxisTarget(channel & 7, value, state_, axis, line_);
  }
  bool g53 = false;

 private:
  ParseState& state_;
  config::Settings& settings_;
  FeedStats& stats_;
  ProgramLine& line_;
};

// The words of record `index` as the stage reads them; returns whether the line keeps G53.
bool ReadThroughStage(LineList& lines, std::size_t index, DialectReader& stage, ParseState& state,
                      config::Settings& settings, FeedStats& stats) {
  StageWords words(state, settings, stats, lines[index]);
  stage.Read(lines, index, words);
  return words.g53;
}

// The move from the last accepted point to this line's targets goes into the pending point;
// returns the lead axis (largest step count, lowest index on a tie). The axes are worked in
// local arrays, which the compiler can keep in vector registers: through the references it
// would have to assume the record and the state overlap.
int MeasureMove(ParseState& state, ProgramLine& pending) {
  std::array<float, 8> delta;
  std::array<int32_t, 8> direction;
  for (int i = 0; i < 8; ++i) {
    const float signedSteps = state.newTarget[i] - state.lastPosition[i];
    // An axis that does not move keeps its sense. Masks instead of branches: the senses of a
    // raster change at every row and would keep the branch predictor guessing.
    const int32_t forward = -static_cast<int32_t>(signedSteps > 0);
    const int32_t backward = -static_cast<int32_t>(signedSteps < 0);
    direction[i] = (forward & 1) | backward | (~(forward | backward) & state.lastDirection[i]);
    delta[i] = std::fabs(signedSteps);
  }
  state.previousPosition = state.lastPosition;
  state.lastPosition = state.newTarget;
  state.lastDirection = direction;
  for (int i = 0; i < 8; ++i) pending.direction[i] = static_cast<int8_t>(direction[i]);
  pending.delta = delta;
  int lead = 0;
  for (int i = 1; i < 8; ++i)
    if (delta[i] > delta[lead]) lead = i;
  return lead;
}

// Feed in lead-axis steps per second and acceleration of the segment, both held within what
// every moving axis allows.
void CompleteSegment(ProgramLine& segment, int lead, const ParseState& state,
                     const config::Settings& settings) {
  const config::AxisChannel& leadChannel = settings.channels[lead];
  segment.accel = segment.motion == 0 ? leadChannel.traverseAccel : leadChannel.workAccel;
  for (int i = 0; i < 8; ++i)
    if (segment.delta[i] > 0)
      segment.accel = std::min(segment.accel, settings.channels[i].accelLimit);
  segment.leadAxis = static_cast<uint8_t>(lead);
  segment.programFeed = state.currentFeed;
  SetSegmentFeed(segment, settings);
}

bool IsTooShort(const ProgramLine& segment, int lead, const config::Settings& settings) {
  const float length = segment.delta[lead];
  return length < 1.0f ||
         length < settings.machine.minSegmentLength * settings.channels[lead].stepsPerUnit;
}

// Steps 2 to 7 for one line after the start point. A program in the CAM dialect is read
// through the stage (`stage` not null).
void ParseLine(LineList& lines, std::size_t index, ParseState& state, config::Settings& settings,
               FeedStats& stats, DialectReader* stage) {
  ProgramLine& line = lines[index];
  line.brakeFlag = 0;
  line.brakeSpeed = 0;
  line.brakeStart = 0;
  const bool g53 = stage ? ReadThroughStage(lines, index, *stage, state, settings, stats)
                         : ReadWords(line, state, settings, stats);
  line.target = state.newTarget;
  ProgramLine& pending = lines[state.pending];
  pending.feed = state.currentFeed;
  pending.motion = state.motionMode;
  if (g53) pending.flags |= kFlagMachineLine;
  const int lead = MeasureMove(state, pending);
  if (IsTooShort(pending, lead, settings)) {
    state.lastPosition = state.previousPosition;  // the next move starts at the last kept point
    line.state = kLineNoMotion;
    state.lastLineDropped = true;
    return;
  }
  CompleteSegment(pending, lead, state, settings);
  state.lastLineDropped = false;
  state.pending = index;
}

// A dropped move at the end of the program stays the segment of the last point; the planner
// must find real units in it, as in every other segment.
void CompleteDroppedTail(LineList& lines, const ParseState& state,
                         const config::Settings& settings) {
  ProgramLine& pending = lines[state.pending];
  int lead = 0;
  for (int i = 1; i < 8; ++i)
    if (pending.delta[i] > pending.delta[lead]) lead = i;
  CompleteSegment(pending, lead, state, settings);
}

}  // namespace

float FeedOverrideFactor(const config::MachineSettings& machine) {
  const float percent = machine.processingSpeed;
  if (!(percent >= 1)) return 1;
  return std::min(percent, 120.0f) / 100.0f;
}

void SetSegmentFeed(ProgramLine& segment, const config::Settings& settings) {
  const int lead = segment.leadAxis & 7;
  const config::AxisChannel& leadChannel = settings.channels[lead];
  float unitsPerMinute = segment.programFeed;
  const float factor = FeedOverrideFactor(settings.machine);
  // At 100 % nothing is touched, so that plans and streams stay exactly what they were.
  if (segment.motion != 0 && factor != 1.0f)
    unitsPerMinute = std::min(unitsPerMinute * factor, settings.machine.maxMachineFeed);
  segment.feed = unitsPerMinute / settings.machine.feedTimeFactor * leadChannel.stepsPerUnit;
  segment.feed = std::min(segment.feed, leadChannel.maxSpeed);
  const float length = segment.delta[lead];
  const float planned = length / segment.feed;
  float time = planned;
  for (int i = 0; i < 8; ++i) {
    const float d = segment.delta[i];
    if (d > 0 && d / time > settings.channels[i].maxSpeed)
      time = d / settings.channels[i].maxSpeed;  // faster than the axis can go
  }
  if (time != planned) segment.feed = length / time;
}

void ParseProgram(LineList& lines, config::Settings& settings, const ControllerPosition& position,
                  int32_t mode, int32_t stopLine, FeedStats& stats,
                  const base::ProgressCallback& progress) {
  if (lines.empty()) return;
  const config::MachineSettings& machine = settings.machine;
  ParseState state;
  state.keepRange = (mode & kParseKeepRange) != 0;
  state.currentFeed = machine.workFeed;
  state.rapidFeed = std::min(machine.traverseFeed, machine.maxMachineFeed);
  state.workingFeed = std::min(machine.workFeed, machine.maxMachineFeed);
  BuildLetterTable(state, settings.letters);
  SetStartPoint(lines, settings, position, mode, state);
  ResetFeedStats(stats, state);
  std::unique_ptr<DialectReader> stage;
  if (lines.front().flags & kFlagDialect)
    stage = std::make_unique<DialectReader>(settings, (mode & kParseFromWorkZero) != 0,
                                            lines.front().target);

  const float size = static_cast<float>(lines.size());
  const int64_t reload = static_cast<int64_t>(std::nearbyint(size / 10));
  int64_t countdown = 0;
  bool stopped = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (stopLine > 0 && lines[i].lineIndex >= stopLine && !state.lastLineDropped) {
      stopped = true;
      break;
    }
    if (countdown == 0) {
      countdown = reload;
      base::Report(progress,
                   static_cast<int32_t>(std::nearbyint(static_cast<float>(i) * 100 / size)),
                   kProgressText);
    } else {
      --countdown;
    }
    ParseLine(lines, i, state, settings, stats, stage.get());
  }
  if (!stopped) {
    if (state.lastLineDropped && state.pending + 1 < lines.size())
      CompleteDroppedTail(lines, state, settings);
    lines[state.pending].state = kLineLast;
  }
  ProgramLine& start = lines.front();
  start.entrySpeed = start.exitSpeed = settings.channels[start.leadAxis & 7].startSpeed;
}

}  // namespace zelvo::gcode
