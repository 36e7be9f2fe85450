/*
 * Sorts a lane's events by span start and builds a tree of latest span ends over blocks of them.
 * Both binary searches depend on that order, and window visits use the tree to pass over blocks
 * that end too early.
 */
#include "replay/TimelineLaneIndex.h"

#include <algorithm>
#include <bit>

TimelineLaneIndex::TimelineLaneIndex(const QueryStatistics& statistics) {
  events.reserve(statistics.events.size());
  for (const QueryEvent& e : statistics.events)
    events.push_back(Event{e.transition.timestamp, e.duration,
                           e.transition.status == BT::NodeStatus::SUCCESS ||
                               e.transition.status == BT::NodeStatus::FAILURE});
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return low(a) < low(b); });

  const std::size_t blocks = (events.size() + kBlock - 1) / kBlock;
  // 70 events make 3 blocks and 4 leaves: nodes 4 to 6 hold block ends, node 7 keeps the lowest
  // value.
  leaves = std::bit_ceil(std::max<std::size_t>(blocks, 1));
  latestEnd.assign(2 * leaves, std::numeric_limits<Microseconds>::min());
  for (std::size_t i = 0; i < events.size(); ++i) {
    Microseconds& leaf = latestEnd[leaves + i / kBlock];
    leaf = std::max(leaf, high(events[i]));
  }
  // Children have higher indexes than their parent, so counting down completes them first; a
  // single leaf is already the root.
  for (std::size_t node = leaves - 1; node >= 1; --node)
    latestEnd[node] = std::max(latestEnd[2 * node], latestEnd[2 * node + 1]);
}

std::size_t TimelineLaneIndex::firstStartingAfter(Microseconds t) const {
  return std::size_t(
      std::partition_point(events.begin(), events.end(), [t](const Event& e) { return low(e) <= t; }) - events.begin());
}

std::size_t TimelineLaneIndex::firstStartingAtOrAfter(Microseconds t) const {
  return std::size_t(
      std::partition_point(events.begin(), events.end(), [t](const Event& e) { return low(e) < t; }) - events.begin());
}
