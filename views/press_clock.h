#pragma once
// The clock that pairs mouse presses into double presses. Monotonic, so a change of the wall
// clock never makes or breaks a pair; tests put a clock of their own in its place.
#include <QtGlobal>
#include <functional>

// Milliseconds of the current clock.
qint64 pressClockMs();

// Replaces the clock; an empty function puts the monotonic clock back.
void setPressClock(std::function<qint64()> clock);
