#pragma once
// Console reporter that also keeps each benchmark's real time, for the ratio checks that the
// GUI benchmarks make after their runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "model/allocator.h"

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

// Median real time of a benchmark registered with Iterations(iterations) and Repetitions(runs);
// -1 when it did not run.
inline double medianTime(const RatioReporter& reporter, const std::string& name, int iterations, int runs) {
  const auto it = reporter.times.find(name + "/iterations:" + std::to_string(iterations) +
                                      "/repeats:" + std::to_string(runs) + "/real_time_median");
  return it == reporter.times.end() ? -1.0 : it->second;
}

// Prints a benchmark's time against its floor's, under the label or else as "name / floor", and
// tells whether the ratio is within the limit; a run that left either out (a filtered run) passes.
inline bool withinRatio(const RatioReporter& reporter, const std::string& name, const std::string& floor, double limit,
                        const char* label = nullptr) {
  const auto a = reporter.times.find(name), b = reporter.times.find(floor);
  if (a == reporter.times.end() || b == reporter.times.end()) return true;
  const double r = a->second / b->second;
  std::printf("%s: %.3fx (limit %.2fx)\n", label ? label : (name + " / " + floor).c_str(), r, limit);
  return r <= limit;
}
