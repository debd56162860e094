/*
 * Adds up the planned segment durations of a program and announces the total as a clock-style
 * text, in the message log and as the final progress text. Both entry points share one summing
 * loop and one report, and differ in where the sum begins and how the caller gets the total. The
 * durations are only read here, so planning must have filled segmentTime first.
 */
#include "gcode/RunTime.h"

#include <fmt/format.h>

#include <cmath>

namespace zelvo::gcode {
namespace {

constexpr const char* kProgressText = "Определение времени выполнения...";

// Sums the planned durations from lines[first] on, reporting about ten times over the list.
// The sum is kept in double: millions of short segments added in float lose minutes, because
// each addition rounds to the total's precision, not the segment's.
float SumFrom(const LineList& lines, std::size_t first, const base::ProgressCallback& progress) {
  const float every = static_cast<float>(lines.size()) / 10;
  // Up to five records this rounds to 0 and each record reports; 100 records give 10, a report at
  // every 11th.
  const float reload = std::nearbyint(every);
  float countdown = 0;
  double total = 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (countdown == 0) {
      countdown = reload;
      base::Report(progress,
                   static_cast<int32_t>(std::nearbyint(static_cast<float>(i) / every * 10)),
                   kProgressText);
    } else {
      --countdown;
    }
    // The start point (4) passes too, since the first segment lives in its record; states 1 and 2
    // are left out.
    if (lines[i].state >= kLineMotion) total += lines[i].segmentTime;
  }
  return static_cast<float>(total);
}

void ReportTotal(float total, base::MessageLog& log, const base::ProgressCallback& progress) {
  const std::string text = FormatRunTime(total);
  base::AddLogMessage(log, "Время отработки G-кода - " + text);
  base::Report(progress, 100, "Время " + text);
}

}  // namespace

std::string FormatRunTime(float seconds) {
  // Fractions are cut off, not rounded: 3725.9 gives 1, 2 and 5, shown as "01:02:05".
  const double t = seconds;
  const double h = std::floor(t / 3600);
  const double m = std::floor((t - h * 3600) / 60);
  const double s = std::floor(t - h * 3600 - m * 60);
  std::string text;
  if (h != 0) text += fmt::format("{:02.0f}:", h);
  // Zero minutes stay once hours are shown: 3605 s gives "01:00:05".
  if (h != 0 || m != 0) text += fmt::format("{:02.0f}:", m);
  text += fmt::format("{:02.0f}", s);
  return text;
}

float EstimateRunTime(const LineList& lines, base::MessageLog& log,
                      const base::ProgressCallback& progress) {
  const float total = SumFrom(lines, 0, progress);
  ReportTotal(total, log, progress);
  return total;
}

void EstimateRunTimeFrom(const LineList& lines, int32_t startLine, float& RunTimeTotal,
                         base::MessageLog& log, const base::ProgressCallback& progress) {
  std::size_t first = 0;
  if (startLine > 0) {
    while (first < lines.size() && lines[first].lineIndex != startLine) ++first;
    // Without a record of exactly that lineIndex the caller's total stays as it was, and nothing
    // is logged or reported.
    if (first == lines.size()) return;
  }
  RunTimeTotal = SumFrom(lines, first, progress);
  ReportTotal(RunTimeTotal, log, progress);
}

}  // namespace zelvo::gcode
