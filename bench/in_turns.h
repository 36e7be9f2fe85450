#pragma once
// Ratios of times measured in turns, for figures that must come out the same from one run of a
// benchmark to the next. The sides of a ratio (a job and its baseline, or one job at two sizes) run
// one after the other, round after round, each round starting with the next side: whatever changes
// on the machine meanwhile (another process, the processor's clock, the state of the allocator and
// of the caches) falls on every side alike, and no side always runs right after the same other. The
// first rounds, which make lazily built state, map memory and fill caches, are left out. A ratio is
// the median of its rounds' ratios, so that one slow or fast round moves it no more than any other.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

namespace inturns {

// Runs `warmUps` + `rounds` rounds of every side and returns each side's samples of the kept
// rounds, in round order: samples[side][round].
template <typename Sample>
std::vector<std::vector<Sample>> run(std::span<const std::function<Sample()>> sides, int warmUps, int rounds) {
  std::vector<std::vector<Sample>> samples(sides.size());
  for (int round = 0; round < warmUps + rounds; ++round) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t side = (std::size_t(round) + k) % sides.size();
      Sample sample = sides[side]();
      if (round >= warmUps) samples[side].push_back(std::move(sample));
    }
  }
  return samples;
}

// The milliseconds of one of `times` runs of the job, timed together: a side of a figure made of
// runs too short to time one by one.
template <typename Job>
double millisecondsEach(int times, Job&& job) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) job();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / times;
}

// The middle value; the mean of the two middle ones for an even count; -1 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return -1;
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2) return *middle;
  return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

// One figure: the times of the measured side and of its baseline in the kept rounds, in the unit
// shown.
struct Figure {
  std::string what;
  std::vector<double> measured;
  std::vector<double> baseline;
  double limit;  // 0: shown for comparison only
  const char* unit = "ms";
};

// Prints the figure as reportFigures does, with the range of its rounds' ratios, and its target
// line; false when the median ratio misses the limit.
inline bool report(const Figure& figure, int width) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(figure.measured.size(), figure.baseline.size()); ++i)
    ratios.push_back(figure.measured[i] / figure.baseline[i]);
  if (ratios.empty()) return true;
  const double ratio = median(ratios);
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%-*s %10.3f %s  baseline %10.3f %s  ratio %5.2fx  (%zu rounds: %.2f-%.2fx)\n", width,
              figure.what.c_str(), median(figure.measured), figure.unit, median(figure.baseline), figure.unit, ratio,
              ratios.size(), *low, *high);
  return figure.limit > 0 ? reportTarget(figure.what, ratio, figure.limit) : true;
}

}  // namespace inturns
