#pragma once
// How a job's time grows with its input, for tests that catch work done once per item over all
// items. The two sizes are measured side by side, alternately, and the best time of each is kept:
// a loaded machine only ever adds time, so the best of a few runs is the steadiest figure.
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <limits>

namespace kxtest {

// The nanoseconds work() takes.
template <typename Work>
qint64 nanoseconds(Work&& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return timer.nsecsElapsed();
}

struct Growth {
  int small = 0;
  int large = 0;
  qint64 smallTime = std::numeric_limits<qint64>::max();  // best of the runs, in nanoseconds
  qint64 largeTime = std::numeric_limits<qint64>::max();

  double ratio() const { return double(largeTime) / double(std::max<qint64>(smallTime, 1)); }
  QString describe() const {
    return QStringLiteral("%1 items: %2 ms, %3 items: %4 ms, ratio %5")
        .arg(small)
        .arg(double(smallTime) / 1e6, 0, 'f', 1)
        .arg(large)
        .arg(double(largeTime) / 1e6, 0, 'f', 1)
        .arg(ratio(), 0, 'f', 2);
  }
};

// measure(n) runs the job on an input of n items and returns the nanoseconds of the part under
// test (its set-up left out).
template <typename Measure>
Growth growth(Measure&& measure, int small, int large, int runs = 3) {
  Growth result;
  result.small = small;
  result.large = large;
  for (int run = 0; run < runs; ++run) {
    result.smallTime = std::min(result.smallTime, qint64(measure(small)));
    result.largeTime = std::min(result.largeTime, qint64(measure(large)));
  }
  return result;
}

}  // namespace kxtest
