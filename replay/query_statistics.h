#pragma once
// Statistics of one node, or merged of all nodes of a query: the raw material of replay queries,
// the timeline's lanes and the statistics export.
#include <cstdint>
#include <vector>

#include "model/log_types.h"

// One counted transition (RUNNING, SUCCESS or FAILURE).
struct QueryEvent {
  kestrix::LogTransition transition;
  // RUNNING: time until the node's next transition, 0 when none follows; 0 for SUCCESS and FAILURE.
  Microseconds duration = 0;
};

struct QueryStatistics {
  std::vector<QueryEvent> events;  // in the order they were collected
  Microseconds runningTime = 0;    // sum of the durations of the RUNNING events
  std::int32_t successCount = 0;
  std::int32_t failureCount = 0;

  // Appends the other's events after these, in its order, and adds its totals.
  void merge(const QueryStatistics& other) {
    events.insert(events.end(), other.events.begin(), other.events.end());
    runningTime += other.runningTime;
    successCount += other.successCount;
    failureCount += other.failureCount;
  }
};

namespace kestrix {

// The statistics of one node over the transitions (in time order).
QueryStatistics nodeStatistics(const std::vector<LogTransition>& transitions, std::uint16_t uid);

// The statistics of a query's nodes: the same as merging nodeStatistics of each uid in list order (a
// uid listed twice counts twice), made in one pass over the transitions. The pass is split into
// `parts` consecutive ranges walked at the same time on the thread pool (1: on the calling thread
// alone); the result does not depend on the split.
QueryStatistics queryStatistics(const std::vector<LogTransition>& transitions, const std::vector<std::uint16_t>& uids,
                                int parts);

// The split queryStatistics uses for a log of this length on this machine.
int queryStatisticsParts(std::size_t transitions);

}  // namespace kestrix
