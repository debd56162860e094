#include "gcode/Parser.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/Numbers.h"
#include "gcode/Tokenizer.h"

namespace zelvo::gcode {
namespace {

constexpr std::string_view kProgressText = "Парсинг кода...";

// Working state of one parse.
struct ParseState {
  int32_t motionMode = 0;   // 0 rapid, 1 working
  float currentFeed = 0;    // units/min, for the segment ending at the current line
  float rapidFeed = 0;      // remembered feed of rapid moves, units/min
  float workingFeed = 0;    // remembered feed of working moves, units/min
  std::array<float, 8> newTarget{};         // steps
  std::array<float, 8> lastPosition{};      // end of the last accepted segment, steps
  std::array<float, 8> previousPosition{};  // to undo a dropped move, steps
  std::array<int32_t, 8> lastDirection{};
  std::size_t pending = 0;  // record that receives the next segment
  bool lastLineDropped = true;
  bool keepRange = false;
  std::array<int8_t, 256> channelOfLetter{};  // upper-case letter -> channel, -1 none
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The number after a word's letter, as base::ParseLeadingFloat reads it. Coordinates in
// programs are short decimals: for a mantissa below 2^24 and at most seven decimals the
// exact quotient is never a float midpoint and lies farther from one than the error of one
// double multiplication, so rounding that product to float gives the correctly rounded value.
float ReadNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  static constexpr double kScales[] = {1, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
  if (text.size() <= 7) {
    // At most seven digits: the usual coordinate, read without counting them.
    uint32_t mantissa = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      mantissa = mantissa * 10 + static_cast<uint32_t>(text[i] - '0');
    int decimals = 0;
    if (i < text.size() && text[i] == '.')
      for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++decimals)
        mantissa = mantissa * 10 + static_cast<uint32_t>(text[i] - '0');
    const float value = static_cast<float>(static_cast<double>(mantissa) * kScales[decimals]);
    return negative ? -value : value;
  }
  uint32_t mantissa = 0;
  int digits = 0, decimals = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 7) return base::ParseLeadingFloat(text);
      mantissa = mantissa * 10 + static_cast<uint32_t>(c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  const float value = static_cast<float>(static_cast<double>(mantissa) * kScales[decimals < 0 ? 0 : decimals]);
  return negative ? -value : value;
}

// Only one-character letters can be met in a program, so the map shrinks to a byte table.
void BuildLetterTable(ParseState& state, const config::AxisLetterMap& letters) {
  state.channelOfLetter.fill(-1);
  for (const auto& [letter, number] : letters)
    if (letter.size() == 1 && number >= 1 && number <= 8)
      state.channelOfLetter[static_cast<unsigned char>(letter[0])] = static_cast<int8_t>(number - 1);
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

// An F word: the feed of the mode in effect at this word, shaped by that mode's feed rule.
void HandleFeedWord(std::string_view word, ParseState& state, const config::MachineSettings& machine,
                    FeedStats& stats) {
  float feed = std::min(ReadNumber(word.substr(1)), machine.maxMachineFeed);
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

// An axis word of an enabled channel sets that axis' target and makes the line a motion point.
void HandleAxisWord(std::string_view word, ParseState& state, config::AxisChannels& channels,
                    ProgramLine& line) {
  const int channel = state.channelOfLetter[static_cast<unsigned char>(Upper(word[0]))];
  if (channel < 0 || channels[channel].limitCheck == 0) return;
  config::AxisChannel& axis = channels[channel];
  const float value = ReadNumber(word.substr(1)) * axis.stepsPerUnit;
  if (!state.keepRange) {
    axis.programMax = std::max(axis.programMax, value);
    axis.programMin = std::min(axis.programMin, value);
  }
  state.newTarget[channel] = value;
  line.state = kLineMotion;
}

// G0/G00, G1/G01, G53 and G54; false for any other G word, which is then read like an axis word.
bool HandleGWord(std::string_view word, ParseState& state, bool& g53) {
  const std::string_view digits = word.substr(1);
  if (digits == "0" || digits == "00") {
    state.motionMode = 0;
    state.currentFeed = state.rapidFeed;
  } else if (digits == "1" || digits == "01") {
    state.motionMode = 1;
    state.currentFeed = state.workingFeed;
  } else if (digits == "53") {
    g53 = true;
  } else if (digits != "54") {
    return false;
  }
  return true;
}

// Reads the words of one line left to right; returns whether the line carries G53.
bool ReadWords(ProgramLine& line, ParseState& state, config::Settings& settings, FeedStats& stats) {
  bool g53 = false;
  Tokenizer words(line.text);
  for (std::string_view word = words.NextWord(); !word.empty(); word = words.NextWord()) {
    const char first = Upper(word[0]);
    if (first == 'G' && HandleGWord(word, state, g53)) {
    } else if (first == '(') {
      words.SkipComment();
    } else if (first == 'F') {
      HandleFeedWord(word, state, settings.machine, stats);
    } else {
      HandleAxisWord(word, state, settings.channels, line);
    }
  }
  return g53;
}

// The move from the last accepted point to this line's targets goes into the pending point;
// returns the lead axis (largest step count, lowest index on a tie).
int MeasureMove(ParseState& state, ProgramLine& pending) {
  for (int i = 0; i < 8; ++i) {
    const float signedSteps = state.newTarget[i] - state.lastPosition[i];
    state.previousPosition[i] = state.lastPosition[i];
    state.lastPosition[i] = state.newTarget[i];
    // An axis that does not move keeps its sense.
    const int32_t direction = signedSteps < 0 ? -1 : signedSteps > 0 ? 1 : state.lastDirection[i];
    state.lastDirection[i] = direction;
    pending.direction[i] = direction;
    pending.delta[i] = std::fabs(signedSteps);
  }
  int lead = 0;
  for (int i = 1; i < 8; ++i)
    if (pending.delta[i] > pending.delta[lead]) lead = i;
  return lead;
}

// Feed in lead-axis steps per second and acceleration of the segment, both held within what
// every moving axis allows.
void CompleteSegment(ProgramLine& segment, int lead, const ParseState& state,
                     const config::Settings& settings) {
  const config::AxisChannel& leadChannel = settings.channels[lead];
  segment.accel = segment.motion == 0 ? leadChannel.traverseAccel : leadChannel.workAccel;
  segment.feed = state.currentFeed / settings.machine.feedTimeFactor * leadChannel.stepsPerUnit;
  segment.feed = std::min(segment.feed, leadChannel.maxSpeed);
  const float length = segment.delta[lead];
  const float planned = length / segment.feed;
  float time = planned;
  for (int i = 0; i < 8; ++i) {
    const float d = segment.delta[i];
    if (d <= 0) continue;
    const config::AxisChannel& channel = settings.channels[i];
    segment.accel = std::min(segment.accel, channel.accelLimit);
    if (d / time > channel.maxSpeed) time = d / channel.maxSpeed;  // faster than the axis can go
  }
  if (time != planned) segment.feed = length / time;
  segment.leadAxis = static_cast<uint8_t>(lead);
}

bool IsTooShort(const ProgramLine& segment, int lead, const config::Settings& settings) {
  const float length = segment.delta[lead];
  return length < 1.0f ||
         length < settings.machine.minSegmentLength * settings.channels[lead].stepsPerUnit;
}

// Steps 2 to 7 for one line after the start point.
void ParseLine(LineList& lines, std::size_t index, ParseState& state, config::Settings& settings,
               FeedStats& stats) {
  ProgramLine& line = lines[index];
  line.brakeFlag = 0;
  line.brakeSpeed = 0;
  line.brakeStart = 0;
  const bool g53 = ReadWords(line, state, settings, stats);
  line.target = state.newTarget;
  ProgramLine& pending = lines[state.pending];
  pending.feed = state.currentFeed;
  pending.motion = state.motionMode;
  if (g53) pending.flags |= 1;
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
void CompleteDroppedTail(LineList& lines, const ParseState& state, const config::Settings& settings) {
  ProgramLine& pending = lines[state.pending];
  int lead = 0;
  for (int i = 1; i < 8; ++i)
    if (pending.delta[i] > pending.delta[lead]) lead = i;
  CompleteSegment(pending, lead, state, settings);
}

}  // namespace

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
      base::Report(progress, static_cast<int32_t>(std::nearbyint(static_cast<float>(i) * 100 / size)),
                   kProgressText);
    } else {
      --countdown;
    }
    ParseLine(lines, i, state, settings, stats);
  }
  if (!stopped) {
    if (state.lastLineDropped && state.pending + 1 < lines.size()) CompleteDroppedTail(lines, state, settings);
    lines[state.pending].state = kLineLast;
  }
  ProgramLine& start = lines.front();
  start.entrySpeed = start.exitSpeed = settings.channels[start.leadAxis & 7].startSpeed;
}

}  // namespace zelvo::gcode
