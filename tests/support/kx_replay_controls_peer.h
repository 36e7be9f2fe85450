#pragma once
// Reaches into the replay controls for tests and benchmarks: one tick without waiting for the
// play timer, and the state that no widget shows exactly. Only for code that links kestrix2_lib.
#include <cstdint>

#include "replay/ReplayControlsWidget.h"

namespace kxtest {

class ReplayControlsPeer {
 public:
  static void tick(ReplayControlsWidget& controls) { controls.tick(); }
  static bool playing(const ReplayControlsWidget& controls) { return controls.playing; }
  static bool timerActive(const ReplayControlsWidget& controls) { return controls.playTimer.isActive(); }
  // Whole milliseconds from the range start.
  static std::int64_t sliderTime(const ReplayControlsWidget& controls) { return controls.sliderTime; }
  static std::int64_t msPerStep(const ReplayControlsWidget& controls) { return controls.msPerStep; }
};

}  // namespace kxtest
