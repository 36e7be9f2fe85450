#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "model/log_types.h"

namespace kestrix {

// The status of every listed uid after transition 0 and after every step-th transition (a run of
// IDLE transitions that follows is taken in first). Statuses follow statusAfterTransition; each
// snapshot carries the time and index of the last transition it includes. A step of 0 gives no
// snapshots. Only reads its inputs, so it may run on a worker thread.
std::vector<LogSnapshot> BuildLogSnapshots(const std::shared_ptr<std::vector<std::uint16_t>>& uids,
                                           const std::vector<LogTransition>& transitions, unsigned step);

// Registers the log types with Qt's meta-type system (idempotent). Runs by itself when the
// application object starts in a program that links this file.
void registerLogTypes();

}  // namespace kestrix
