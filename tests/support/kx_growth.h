#pragma once
// How the cost of a piece of work grows with its input, measured side by side on one machine: the
// work on a small and on a large input, each the best of a few runs taken in turn, so that a busy
// moment of a shared machine spoils neither size alone. Only the ratio of the two is ever judged.
// A ratio above the bound it is judged against is measured on for a few more rounds (the best of
// each size kept) before it counts: other tests running beside it can crowd the large size out of
// the caches for a while, which passes, where work of the square of the input stays far above.
#include <QString>
#include <QtGlobal>
#include <time.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace kxtest {

struct Growth {
  double small = 0;  // best time of the small input, in milliseconds
  double large = 0;  // best time of the large input
  double ratio() const { return large / std::max(small, 0.001); }
  QString text() const {
    return QStringLiteral("small %1 ms, large %2 ms, ratio %3")
        .arg(small, 0, 'f', 1)
        .arg(large, 0, 'f', 1)
        .arg(ratio(), 0, 'f', 2);
  }
};

// The milliseconds of processor time the process spends on work(), once: the time it waits while
// other programs have the processor does not count, so a crowded machine stretches neither size.
template <typename Work>
double milliseconds(Work&& work) {
  const auto now = [] {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
  };
  const double start = now();
  work();
  return now() - start;
}

// The best time of `runs` runs of the work, in milliseconds.
inline double bestMilliseconds(const std::function<void()>& work, int runs = 3) {
  double best = std::numeric_limits<double>::max();
  for (int run = 0; run < runs; ++run) best = std::min(best, milliseconds(work));
  return best;
}

// The bound the tests judge growth by: four times the input costs at most about six times the time.
inline constexpr double kGrowthBound = 6.0;

// Runs measure(small), then measure(large), `runs` times in turn, and as many rounds again at most
// while the ratio stays above kGrowthBound; each call returns the milliseconds of the part under test,
// so that building a fresh input for each run stays outside the figure.
//
// In each round the small input is measured as many times as the large one is larger, and its
// figure is their mean: both sizes are timed over about as long a span. What a crowded machine does
// to processor time (a busy sibling hyper-thread, caches shared with other programs) comes and
// goes; the best of short spans alone would find its quiet moments more often than the best of
// long ones, and favour the small size.
inline Growth measureTimedGrowth(int small, int large, const std::function<double(int)>& measure, int runs = 3) {
  const int repeats = std::max(1, (large + small / 2) / std::max(small, 1));
  Growth growth{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (int run = 0; run < 2 * runs && (run < runs || growth.ratio() > kGrowthBound); ++run) {
    double smallTotal = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) smallTotal += measure(small);
    growth.small = std::min(growth.small, smallTotal / repeats);
    growth.large = std::min(growth.large, measure(large));
  }
  return growth;
}

// Runs work(small), then work(large), as above; each call must do the whole work that is measured
// (building the input goes outside it, or is the same share of both sizes).
inline Growth measureGrowth(int small, int large, const std::function<void(int)>& work, int runs = 3) {
  return measureTimedGrowth(small, large, [&](int size) { return milliseconds([&] { work(size); }); }, runs);
}

}  // namespace kxtest
