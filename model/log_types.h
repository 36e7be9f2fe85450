#pragma once
// Types of a recorded log. Header-only: the log-parser plug-ins use them without linking the
// model library.
#include <QMetaType>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/bt_enums.h"

// A log time, position, range or duration. Logs count from the epoch, so 32 bits would not do.
using Microseconds = std::int64_t;

namespace kestrix {

// One status change of one node.
struct LogTransition {
  Microseconds timestamp = 0;
  std::uint16_t uid = 0;  // the node's uid as logged
  BT::NodeStatus status = BT::NodeStatus::IDLE;
};

}  // namespace kestrix

// The statuses of all logged nodes at one moment.
struct LogSnapshot {
  Microseconds timestamp = 0;                        // time of the last transition applied before the snapshot
  std::shared_ptr<std::vector<std::uint16_t>> uids;  // the log's uid list, shared, never copied
  std::vector<std::int32_t> statuses;                // one per uid, in the order of uids
  // Index of that last transition: a replay that restores the snapshot goes on right after it, so
  // the rest of an equal-time group that the snapshot split is not lost.
  std::size_t lastIndex = 0;
};

namespace kestrix {

// A parsed log. Parsers fill uids and transitions; the replay fills snapshots.
struct LogInfo {
  std::shared_ptr<std::vector<std::uint16_t>> uids;
  std::vector<LogSnapshot> snapshots;
  // In non-decreasing time order: a parser sorts a log whose times go back, stably, so equal times
  // keep file order. The transitions table, the snapshots and the replay step through it by time.
  std::vector<LogTransition> transitions;
};

}  // namespace kestrix

Q_DECLARE_METATYPE(kestrix::LogTransition)
