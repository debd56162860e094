// ReadProgramFile on a generated 1,000,000-line program, beside a plain std::getline loop over
// the same file: the loader should stay within twice the time of the bare loop.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gcode/Loader.h"

namespace {

constexpr int kLines = 1'000'000;

class SilentBoxes : public zelvo::base::MessageBoxes {
 public:
  void Show(std::string_view, std::string_view, zelvo::base::MessageIcon) override {}
};

// A contour-like program written once per process into the temporary folder.
class ProgramFile {
 public:
  ProgramFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? pattern : std::string(".");
    path_ = dir_ + "/million.nc";
    std::ofstream out(path_, std::ios::binary);
    out << "%\r\nG0 Z-2\r\nG1 Z-6 F300\r\nG1 F1800\r\n";
    for (int i = 4; i < kLines; ++i)
      out << fmt::format("X{:.3f} Y{:.3f} Z-6.{}\r\n", (i % 30000) * 0.01, (i % 20000) * 0.01,
                         i % 10);
  }
  ~ProgramFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

const ProgramFile& File() {
  static ProgramFile file;
  return file;
}

// On a shared machine the fastest repetition is the one least disturbed by other work, so
// with --benchmark_repetitions=N compare the "min" rows.
double Fastest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The first load into a fresh list, as at start-up.
void BM_ReadProgramFile(benchmark::State& state) {
  const std::string& path = File().path();
  SilentBoxes boxes;
  for (auto _ : state) {
    zelvo::gcode::LineList lines;
    const bool ok = zelvo::gcode::ReadProgramFile(lines, path, nullptr, boxes);
    if (!ok || lines.size() != kLines) state.SkipWithError("the program did not load");
    benchmark::DoNotOptimize(lines.data());
    state.PauseTiming();  // freeing the list is not part of the load
    lines = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadProgramFile)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

// The loader reused one list, as the window does from one program to the next.
void BM_ReadProgramFileReusedList(benchmark::State& state) {
  const std::string& path = File().path();
  SilentBoxes boxes;
  zelvo::gcode::LineList lines;
  for (auto _ : state) {
    const bool ok = zelvo::gcode::ReadProgramFile(lines, path, nullptr, boxes);
    if (!ok || lines.size() != kLines) state.SkipWithError("the program did not load");
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadProgramFileReusedList)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);

// What a first load cannot avoid beyond reading: a fresh list of a million blank records, whose
// memory the system hands out zeroed page by page, and a text block per line longer than the
// string's inner buffer. Set beside BM_ReadProgramFile and BM_GetlineLoop, it shows how much of
// the first load is the memory of the records rather than the reading.
void BM_FreshRecords(benchmark::State& state) {
  const std::string text(22, 'X');  // the length of a typical line of the program above
  for (auto _ : state) {
    zelvo::gcode::LineList lines;
    lines.reserve(kLines);
    zelvo::gcode::AskForLargePages(lines);  // as the loader does for a fresh list
    for (int i = 0; i < kLines; ++i) lines.emplace_back().text = std::string(text);
    benchmark::DoNotOptimize(lines.data());
    state.PauseTiming();
    lines = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FreshRecords)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

void BM_GetlineLoop(benchmark::State& state) {
  const std::string& path = File().path();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int64_t count = 0, bytes = 0;
    while (std::getline(in, line)) {
      ++count;
      bytes += static_cast<int64_t>(line.size());
    }
    if (count != kLines) state.SkipWithError("the loop lost lines");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_GetlineLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);

}  // namespace
