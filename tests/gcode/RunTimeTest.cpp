/*
 * Checks how the planned durations of program lines are added up into a run time, written as text
 * and reported as progress. The estimate tests build lists in which the records share one
 * duration, so an expected total is a line count times that duration. The whole-list estimate
 * returns its total, while the one with a start line writes it into the caller's variable.
 * Progress values and texts are captured through a callback and compared as whole sequences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gcode/RunTime.h"

namespace zelvo::gcode {
namespace {

TEST(FormatRunTime, WritesOnlyTheFieldsThatAreNeeded) {
  struct Row {
    float seconds;
    const char* text;
  };
  // Fractions are cut, not rounded, so 59.9 stays "59". Hours do not wrap into days: 443000 s is
  // 123 hours (442800 s) and 200 s, hence "123:03:20".
  const Row rows[] = {{5, "05"}, {65, "01:05"}, {3725, "01:02:05"}, {3600, "01:00:00"},
                      {0, "00"}, {59.9f, "59"}, {3599.5f, "59:59"}, {443000, "123:03:20"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FormatRunTime(row.seconds), row.text);
  }
}

// The line index equals the position in the list, so a start line passed to the estimate is also
// the number of records skipped.
LineList Timed(std::size_t count, uint8_t state, float seconds) {
  LineList lines(count);
  for (std::size_t i = 0; i < count; ++i) {
    lines[i].lineIndex = static_cast<int32_t>(i);
    lines[i].state = state;
    lines[i].segmentTime = seconds;
  }
  return lines;
}

struct Reports {
  std::vector<int32_t> values;
  std::vector<std::string> texts;
  // The callback holds a pointer to this object, which must outlive it. Texts are copied because a
  // string_view does not own its characters.
  base::ProgressCallback Callback() {
    return [this](int32_t value, std::string_view text) {
      values.push_back(value);
      texts.emplace_back(text);
    };
  }
};

TEST(EstimateRunTime, SumsMotionLinesAndReportsTenTimes) {
  LineList lines = Timed(100, kLinePlanned, 1.5f);
  lines[3].state = kLineNoMotion;  // a stored duration on a line without motion does not count
  lines[3].segmentTime = 1000;
  base::MessageLog log;
  Reports reports;
  EXPECT_FLOAT_EQ(EstimateRunTime(lines, log, reports.Callback()), 99 * 1.5f);
  // With 100 lines a report falls on every 11th line from 0 to 99, which makes ten, and a closing
  // 100 follows.
  EXPECT_EQ(reports.values, (std::vector<int32_t>{0, 11, 22, 33, 44, 55, 66, 77, 88, 99, 100}));
  EXPECT_EQ(reports.texts.front(), "Определение времени выполнения...");
  EXPECT_EQ(reports.texts.back(), "Время 02:28");
  EXPECT_NE(log.Last().find("Время отработки G-кода - 02:28"), std::string::npos);
}

// A long program of short segments: summed in float, each addition rounds to the total's
// precision and the estimate falls seconds short (2735.5 s here); the records stay float.
TEST(EstimateRunTime, ManyShortSegmentsAddUpWithoutLoss) {
  const float segment = 0.0137f;
  const LineList lines = Timed(200000, kLinePlanned, segment);
  base::MessageLog log;
  // The expected value widens the float segment first, so the rounding of 0.0137 itself is not
  // counted as an error. The sum is about 2740 s, or 45:40.
  EXPECT_NEAR(EstimateRunTime(lines, log, {}), 200000 * static_cast<double>(segment), 1e-3);
  EXPECT_NE(log.Last().find("Время отработки G-кода - 45:40"), std::string::npos) << log.Last();
  float total = 0;
  EstimateRunTimeFrom(lines, 100000, total, log, {});
  EXPECT_NEAR(total, 100000 * static_cast<double>(segment), 1e-3);
}

TEST(EstimateRunTime, ShortListsReportEveryLine) {
  const LineList lines = Timed(5, kLinePlanned, 1);
  base::MessageLog log;
  Reports reports;
  EstimateRunTime(lines, log, reports.Callback());
  EXPECT_EQ(reports.values, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));

  // An empty list has no line to report, yet the closing 100 still comes, with a zero time.
  Reports empty;
  EXPECT_FLOAT_EQ(EstimateRunTime({}, log, empty.Callback()), 0);
  EXPECT_EQ(empty.values, (std::vector<int32_t>{100}));
  EXPECT_EQ(empty.texts, (std::vector<std::string>{"Время 00"}));
}

TEST(EstimateRunTimeFrom, CountsFromTheStartLineAndKeepsTheTotal) {
  const LineList lines = Timed(20, kLinePlanned, 2);
  base::MessageLog log;
  // The 7 must be overwritten, not added to: five lines of 2 s give 10, and the next call gives
  // 40, not 50.
  float total = 7;
  EstimateRunTimeFrom(lines, 15, total, log, {});
  EXPECT_FLOAT_EQ(total, 10);  // lines 15..19
  EstimateRunTimeFrom(lines, 0, total, log, {});
  EXPECT_FLOAT_EQ(total, 40);
  const std::size_t logged = log.Count();
  Reports reports;
  EstimateRunTimeFrom(lines, 99, total, log, reports.Callback());
  EXPECT_FLOAT_EQ(total, 40);  // a start line that is not there changes nothing
  EXPECT_EQ(log.Count(), logged);
  EXPECT_TRUE(reports.values.empty());
}

TEST(EstimateRunTimeFrom, ProgressCountsFromTheHeadOfTheList) {
  const LineList lines = Timed(100, kLinePlanned, 1);
  base::MessageLog log;
  float total = 0;
  Reports reports;
  EstimateRunTimeFrom(lines, 50, total, log, reports.Callback());
  // The value is the position in the whole list, so it opens at 50. After 94 the next step would
  // be 105, past the end, and the closing 100 follows.
  EXPECT_EQ(reports.values, (std::vector<int32_t>{50, 61, 72, 83, 94, 100}));
}

}  // namespace
}  // namespace zelvo::gcode
