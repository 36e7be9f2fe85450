#pragma once
// Millisecond arithmetic of the replay: range ends and the table's range compare whole
// milliseconds counted from the log's first transition.
#include <limits>

#include "model/log_types.h"

namespace kestrix {

// Whole milliseconds from t0 to t, truncated toward zero. Saturates instead of overflowing on
// times at the ends of the 64-bit range.
inline Microseconds millisecondIndex(Microseconds t, Microseconds t0) {
  Microseconds difference = 0;
  if (__builtin_sub_overflow(t, t0, &difference))
    difference = t < t0 ? std::numeric_limits<Microseconds>::min() : std::numeric_limits<Microseconds>::max();
  return difference / 1000;
}

// start + duration, held inside the 64-bit range.
inline Microseconds rangeEndTime(Microseconds start, Microseconds duration) {
  Microseconds end = 0;
  if (__builtin_add_overflow(start, duration, &end))
    end = duration < 0 ? std::numeric_limits<Microseconds>::min() : std::numeric_limits<Microseconds>::max();
  return end;
}

}  // namespace kestrix
