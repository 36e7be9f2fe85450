#pragma once
// Console reporter that also keeps each benchmark's real time, for the ratio checks that the
// GUI benchmarks make after their runs, and the one line format in which every benchmark states
// its targets (bench/run_all.sh collects those lines into one table).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "model/allocator.h"

// Prints one target of a benchmark as the line bench/run_all.sh collects,
//   target | WHAT | FIGURE | LIMIT | met      (or "missed")
// the figure and the limit in `unit` ("x" for a ratio); true when the figure is at most the limit.
// WHAT holds no '|'.
inline bool reportTarget(const std::string& what, double figure, double limit, const char* unit = "x") {
  const bool met = figure >= 0 && figure <= limit;
  const std::size_t start = what.find_first_not_of(' ');
  const char* space = unit[0] == 'x' && unit[1] == 0 ? "" : " ";
  std::printf("target | %s | %.2f%s%s | %.2f%s%s | %s\n",
              what.c_str() + (start == std::string::npos ? what.size() : start), figure, space, unit, limit, space,
              unit, met ? "met" : "missed");
  std::fflush(stdout);
  return met;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// Runs the benchmarks that the command line selects into the reporter; false when the command line
// holds an argument that no benchmark option knows.
inline bool runBenchmarks(int& argc, char** argv, RatioReporter& reporter) {
  kestrix::tuneAllocator();  // as the program does
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

// Median time of a benchmark registered with Iterations(iterations) and Repetitions(runs), real
// time unless the benchmark times itself ("manual_time"); -1 when it did not run.
inline double medianTime(const RatioReporter& reporter, const std::string& name, int iterations, int runs,
                         const char* clock = "real_time") {
  const auto it = reporter.times.find(name + "/iterations:" + std::to_string(iterations) +
                                      "/repeats:" + std::to_string(runs) + "/" + clock + "_median");
  return it == reporter.times.end() ? -1.0 : it->second;
}

// Registers a benchmark whose figure is the median real time of `runs` runs of `iterations`
// iterations each, in milliseconds.
template <typename Function>
void registerMedian(const char* name, Function function, int iterations, int runs) {
  benchmark::RegisterBenchmark(name, function)
      ->Iterations(iterations)
      ->Repetitions(runs)
      ->ReportAggregatesOnly(true)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

// One line of a report: a benchmark's median against the median of its baseline.
struct RatioFigure {
  std::string what;
  std::string measured;
  std::string baseline;
  double limit;      // 0: shown for comparison only
  double scale = 1;  // from the run's time unit to the unit shown
  const char* unit = "ms";
};

// Prints each figure, its baseline and their ratio, `median` giving a benchmark's median by name,
// and a target line for each figure with a limit; false when a ratio misses its limit. A figure
// whose benchmarks did not run (a filtered run) is left out.
inline bool reportFigures(std::span<const RatioFigure> figures, const std::function<double(const std::string&)>& median,
                          int width) {
  bool within = true;
  for (const RatioFigure& figure : figures) {
    const double measured = median(figure.measured);
    const double baseline = median(figure.baseline);
    if (measured < 0 || baseline < 0) continue;
    const double ratio = measured / baseline;
    std::printf("%-*s %10.3f %s  baseline %10.3f %s  ratio %5.2fx\n", width, figure.what.c_str(),
                measured * figure.scale, figure.unit, baseline * figure.scale, figure.unit, ratio);
    if (figure.limit > 0) within = reportTarget(figure.what, ratio, figure.limit) && within;
  }
  return within;
}

// The process's peak resident memory so far.
inline double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Prints a benchmark's time against its floor's, under the label or else as "name / floor", and
// tells whether the ratio is within the limit; a run that left either out (a filtered run) passes.
inline bool withinRatio(const RatioReporter& reporter, const std::string& name, const std::string& floor, double limit,
                        const char* label = nullptr) {
  const auto a = reporter.times.find(name), b = reporter.times.find(floor);
  if (a == reporter.times.end() || b == reporter.times.end()) return true;
  return reportTarget(label ? label : name + " / " + floor, a->second / b->second, limit);
}
