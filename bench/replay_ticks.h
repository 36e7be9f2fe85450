#pragma once
// Playback ticks timed as the replay benchmarks time them: from the middle of the log, each tick
// sent through the controls as their playback timer sends it, the figure the median tick.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/in_turns.h"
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

// One tick in nanoseconds, timed from the tick through `timedAfter` (what the tick must have
// finished to count as done).
template <typename Timed>
double timedTickNs(LogPlayer& player, ReplayControlsWidget& controls, Timed&& timedAfter) {
  const int before = player.currentIndex();
  const auto start = std::chrono::steady_clock::now();
  kxtest::ReplayControlsPeer::tick(controls);
  timedAfter();
  const double taken = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  if (player.currentIndex() < before) qFatal("playback stopped before its ticks");
  return taken;
}

// The median of `ticks` ticks, in nanoseconds, each timed as timedTickNs times it; `untimedAfter`
// runs after each tick outside the timing.
template <typename Timed, typename Untimed>
double medianTickNs(LogPlayer& player, ReplayControlsWidget& controls, int ticks, Timed&& timedAfter,
                    Untimed&& untimedAfter) {
  std::vector<double> times;
  times.reserve(std::size_t(ticks));
  for (int i = 0; i < ticks; ++i) {
    times.push_back(timedTickNs(player, controls, timedAfter));
    untimedAfter();
  }
  return inturns::median(std::move(times));
}

}  // namespace replayticks
