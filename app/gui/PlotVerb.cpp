// `zelvo plot FILE -o OUT.png`: loads, parses and plans FILE as the window would, and writes
// the toolpath plot as it would appear in a plot area of the given size; with --segment, also
// marks that row's segment and writes its speed chart beside the plot as OUT-speed.png.
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/cli/MachineFolder.h"
#include "app/cli/TerminalShell.h"
#include "app/cli/Verbs.h"
#include "base/Numbers.h"
#include "ops/Host.h"
#include "ops/JobControl.h"
#include "views/Chart.h"
#include "views/Plot.h"
#include "views/SpeedProfile.h"

namespace zelvo::app {

constexpr OptionHelp kPlotOptions[] = {
    {"FILE", "the G-code program", true},
    {"-o OUT.png", "the picture to write", true},
    {"--dir DIR", "the machine folder (default: the current folder)"},
    {"--mode 1|2|3|4",
     "1 one pixel per step, 2 fit all (default), 3 fit the width, 4 fit the height"},
    {"--colour white|grey|depth", "the path's colours (default white)"},
    {"--no-field", "leave the working field out"},
    {"--size WIDTHxHEIGHT", "the plot area's size in pixels (default 900x700)"},
    {"--segment LINE",
     "mark the segment ending at that row of the program list and write its speed "
     "chart as OUT-speed.png"},
    {"--add-percent",
     "open a file whose first line is not \"%\" as if a \"%\" line stood in front"},
};

const VerbHelp kPlotHelp{
    "plot", "FILE -o OUT.png",
    "Loads, parses and plans FILE and writes the toolpath plot as a plot area of that size shows "
    "it.",
    kPlotOptions,
    "0 written, 2 usage, 3 machine folder unusable, 5 file refused, 6 nothing to draw, 7 a "
    "picture not written"};

namespace {

enum : int {
  kWritten = 0,
  kUsage = 2,
  kMachineFolder = 3,  // code.cfg or Motor.set unusable
  kNotLoaded = 5,      // the program file was refused
  kNothingDrawn = 6,   // no X, Y or Z axis, or nothing with a size to draw
  kNotWritten = 7,     // a PNG could not be written
};

struct PlotVerbOptions {
  std::string file;
  std::string dir = ".";
  std::string output;
  int32_t mode = 2;
  views::PathColour colour = views::PathColour::White;
  bool field = true;
  int32_t width = 900;
  int32_t height = 700;
  int32_t segment = -1;  // program list row, -1 = none
  gcode::LoadOptions load;
};

int Usage(const std::string& error) {
  return UsageError(kPlotHelp, error);
}

constexpr int32_t kSmallestSide = 36;  // something is left to draw in
// 8192 x 8192 is 64 megapixels, a quarter of a gigabyte at four bytes each: a poster, not a
// size that takes the machine's memory.
constexpr int32_t kLargestSide = 8192;

bool IsSide(int32_t pixels) {
  return pixels >= kSmallestSide && pixels <= kLargestSide;
}

// "900x700" -> 900, 700, nothing before, between or after the two numbers.
bool ReadSize(const std::string& text, int32_t& width, int32_t& height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const std::string_view all(text);
  return ReadWholeNumber(all.substr(0, x), width) && ReadWholeNumber(all.substr(x + 1), height) &&
         IsSide(width) && IsSide(height);
}

bool ReadColour(const std::string& text, views::PathColour& colour) {
  if (text == "white")
    colour = views::PathColour::White;
  else if (text == "grey")
    colour = views::PathColour::Grey;
  else if (text == "depth")
    colour = views::PathColour::Depth;
  else
    return false;
  return true;
}

// Reads the options; an empty text when they make sense, else the complaint.
std::string ReadOptions(Args args, PlotVerbOptions& o) {
  for (std::string& word : args)
    if (word == "-o") word = "--output";
  const CommandLine line = ParseCommandLine(
      args, {"dir", "mode", "colour", "size", "segment", "output"}, {"no-field", "add-percent"});
  if (!line.error.empty()) return line.error;
  if (line.positional.size() != 1) return "one program file is needed";
  o.file = line.positional[0];
  o.dir = line.GetOr("dir", ".");
  o.output = line.GetOr("output", "");
  if (o.output.empty()) return "-o OUT.png is needed";
  o.field = !line.Has("no-field");
  o.load.addStartLine = line.Has("add-percent");
  if (auto mode = line.Get("mode")) {
    bool ok = false;
    o.mode = base::ParseLeadingInt(*mode, &ok);
    if (!ok || o.mode < 1 || o.mode > 4 || mode->size() != 1) return "--mode is 1, 2, 3 or 4";
  }
  if (auto colour = line.Get("colour"); colour && !ReadColour(*colour, o.colour))
    return "--colour is white, grey or depth";
  if (auto size = line.Get("size"); size && !ReadSize(*size, o.width, o.height))
    return "--size is WIDTHxHEIGHT, each " + std::to_string(kSmallestSide) + " to " +
           std::to_string(kLargestSide) + " pixels";
  if (!ReadLineNumber(line, "segment", o.segment)) return "--segment needs a line number";
  return {};
}

// OUT.png -> OUT-speed.png, beside it.
std::string SpeedChartPath(const std::string& output) {
  std::filesystem::path path(output);
  const std::string extension = path.has_extension() ? path.extension().string() : ".png";
  path.replace_filename(path.stem().string() + "-speed" + extension);
  return path.string();
}

bool SavePng(const QImage& image, const std::string& path) {
  return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

int WritePlot(const PlotVerbOptions& o, ops::Host& host, TerminalShell& shell) {
  if (!LoadMachineFolder(host, o.dir, shell.Boxes())) return kMachineFolder;
  if (!ops::LoadProgram(host, shell, o.file, o.load)) return kNotLoaded;
  views::Plot plot;
  views::PlotOptions options;
  options.field = o.field;
  options.colour = o.colour;
  options.areaWidth = o.width;
  options.areaHeight = o.height;
  views::DrawPlot(plot, o.mode, host.settings, host.programLines, options, host.shell);
  if (plot.image.isNull()) {
    std::fprintf(stderr, "zelvo plot: nothing to draw (an X, Y or Z axis missing, or no extent)\n");
    return kNothingDrawn;
  }
  if (o.segment >= 0) {
    views::ChartList charts;
    const int32_t canvas = views::CreateChart(charts, -1, 5, 297, 180, 120, 0);
    if (!views::ShowSegmentProfile(charts, canvas, plot, o.segment, host.settings,
                                   host.programLines)) {
      std::fprintf(stderr, "zelvo plot: no segment at line %d\n", o.segment);
      return kNothingDrawn;
    }
    const std::string chartPath = SpeedChartPath(o.output);
    if (!SavePng(views::FindChart(charts, canvas)->image, chartPath)) {
      std::fprintf(stderr, "zelvo plot: cannot write %s\n", chartPath.c_str());
      return kNotWritten;
    }
    shell.PrintLine("speed chart: " + chartPath);
  }
  if (!SavePng(plot.image, o.output)) {
    std::fprintf(stderr, "zelvo plot: cannot write %s\n", o.output.c_str());
    return kNotWritten;
  }
  shell.PrintLine("plot: " + o.output + " (" + std::to_string(plot.image.width()) + " x " +
                  std::to_string(plot.image.height()) + ")");
  return kWritten;
}

}  // namespace

int RunPlotVerb(const Args& args) {
  PlotVerbOptions options;
  if (std::string error = ReadOptions(args, options); !error.empty()) return Usage(error);
  // Only images are drawn: no display is needed, whatever the terminal has.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "zelvo";
  static char* argv[] = {name, nullptr};
  std::optional<QGuiApplication> app;  // fonts for the chart's labels; a test may have one already
  if (QGuiApplication::instance() == nullptr) app.emplace(argc, argv);
  TerminalShell shell(stdout, isatty(fileno(stdout)) == 1);
  auto host = std::make_unique<ops::Host>();
  host->log.SetObserver([&shell](const std::string& line) { shell.PrintLine(line); });
  const int result = WritePlot(options, *host, shell);
  shell.EndProgressLine();
  host->log.SetObserver(nullptr);
  return result;
}

}  // namespace zelvo::app
