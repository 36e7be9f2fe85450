#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/log_types.h"
#include "replay/query_statistics.h"

// The events of one timeline lane in time order, with the latest end of each block of events in a
// tree, so that a paint finds the events of its time window from a binary search instead of
// walking the whole lane. Built once per lane: a listed query's results never change.
class TimelineLaneIndex {
 public:
  // What a paint needs of one event.
  struct Event {
    Microseconds time = 0;
    Microseconds duration = 0;
    bool mark = false;  // SUCCESS or FAILURE: the lane draws a mark at its end
  };

  explicit TimelineLaneIndex(const QueryStatistics& statistics);

  std::size_t size() const { return events.size(); }

  // Calls visit(const Event&) for exactly the events whose span, from the time to the time plus
  // the duration, meets [from, to]. Of the events that start before from it looks only into the
  // blocks (kBlock events each) whose latest end reaches from.
  template <typename Visit>
  void forEachMeeting(Microseconds from, Microseconds to, Visit&& visit) const {
    forEachMeetingPart(from, to, 0, 1, visit);
  }

  // The same events in `parts` pieces that can be visited at once from different threads: piece 0
  // holds the events that start before from and reach into the window, and every piece an equal
  // share of those that start inside it. Together the pieces visit each event forEachMeeting
  // visits, once.
  template <typename Visit>
  void forEachMeetingPart(Microseconds from, Microseconds to, std::size_t part, std::size_t parts, Visit&& visit) const;

  // How many events start inside [from, to]: the share of a window's events that can be split.
  std::size_t countStartingInside(Microseconds from, Microseconds to) const {
    return from > to ? 0 : firstStartingAfter(to) - firstStartingAtOrAfter(from);
  }

  static constexpr std::size_t kBlock = 32;

 private:
  static Microseconds low(const Event& e) { return e.duration >= 0 ? e.time : e.time + e.duration; }
  static Microseconds high(const Event& e) { return e.duration >= 0 ? e.time + e.duration : e.time; }
  std::size_t firstStartingAfter(Microseconds t) const;
  std::size_t firstStartingAtOrAfter(Microseconds t) const;

  std::vector<Event> events;  // by the start of their span, stably
  // A complete binary tree over the blocks (leaves from index `leaves` on): the latest span end
  // below each node; the lowest value for leaves beyond the last block.
  std::vector<Microseconds> latestEnd;
  std::size_t leaves = 0;
};

template <typename Visit>
void TimelineLaneIndex::forEachMeetingPart(Microseconds from, Microseconds to, std::size_t part, std::size_t parts,
                                           Visit&& visit) const {
  if (events.empty() || from > to || part >= parts) return;
  const std::size_t startsInside = firstStartingAtOrAfter(from);
  const std::size_t startsAfter = firstStartingAfter(to);
  // Events that start before the window and reach into it: the blocks whose latest end reaches
  // from, found by descending the tree over the blocks that hold events before startsInside.
  if (part == 0 && startsInside > 0) {
    const std::size_t blocks = (startsInside + kBlock - 1) / kBlock;
    struct Node {
      std::size_t node, first, count;  // the blocks [first, first + count) below node
    };
    Node stack[64];
    int depth = 0;
    stack[depth++] = {1, 0, leaves};
    while (depth > 0) {
      const Node n = stack[--depth];
      if (n.first >= blocks || latestEnd[n.node] < from) continue;
      if (n.count == 1) {
        const std::size_t end = std::min(startsInside, (n.first + 1) * kBlock);
        for (std::size_t i = n.first * kBlock; i < end; ++i)
          if (high(events[i]) >= from) visit(events[i]);
        continue;
      }
      const std::size_t half = n.count / 2;
      stack[depth++] = {2 * n.node + 1, n.first + half, half};  // right after left: left comes out first
      stack[depth++] = {2 * n.node, n.first, half};
    }
  }
  // This piece's share of the events that start inside the window.
  const std::size_t inside = startsAfter - startsInside;
  const std::size_t first = startsInside + inside * part / parts;
  const std::size_t last = startsInside + inside * (part + 1) / parts;
  for (std::size_t i = first; i < last; ++i) visit(events[i]);
}
