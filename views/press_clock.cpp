/*
 * Reads milliseconds from a replaceable function in one process-wide slot, or from a monotonic
 * timer while that slot is empty.
 */
#include "views/press_clock.h"

#include <QElapsedTimer>

namespace {

std::function<qint64()>& replacement() {
  static std::function<qint64()> clock;
  return clock;
}

qint64 monotonicMs() {
  // Starts at the first call, so only differences between readings mean anything.
  static const QElapsedTimer started = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  return started.elapsed();
}

}  // namespace

qint64 pressClockMs() {
  const auto& clock = replacement();
  return clock ? clock() : monotonicMs();
}

void setPressClock(std::function<qint64()> clock) {
  replacement() = std::move(clock);
}
