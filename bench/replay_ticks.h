#pragma once
// Playback ticks timed as the replay benchmarks time them: from the middle of the log, each tick
// sent through the controls as their playback timer sends it, the figure the median tick.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <vector>

#include "replay/LogPlayer.h"
#include "replay/ReplayControlsWidget.h"
#include "tests/support/kx_replay_controls_peer.h"

namespace replayticks {

// Seeks the player to the middle of its log; `settle` lets the event loop finish what that started.
template <typename Settle>
void seekToMiddle(LogPlayer& player, Settle&& settle) {
  const auto& transitions = player.transitions();
  player.seek((transitions.front().timestamp + transitions.back().timestamp) / 2);
  settle();
}

// The median of `ticks` ticks, in nanoseconds: each timed from the tick through `timedAfter` (what
// the tick must have finished to count as done), then `untimedAfter` runs outside the timing.
template <typename Timed, typename Untimed>
double medianTickNs(LogPlayer& player, ReplayControlsWidget& controls, int ticks, Timed&& timedAfter,
                    Untimed&& untimedAfter) {
  std::vector<double> times;
  times.reserve(std::size_t(ticks));
  for (int i = 0; i < ticks; ++i) {
    const int before = player.currentIndex();
    const auto start = std::chrono::steady_clock::now();
    kxtest::ReplayControlsPeer::tick(controls);
    timedAfter();
    times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    if (player.currentIndex() < before) qFatal("playback stopped before its ticks");
    untimedAfter();
  }
  std::nth_element(times.begin(), times.begin() + ticks / 2, times.end());
  return times[std::size_t(ticks / 2)];
}

}  // namespace replayticks
