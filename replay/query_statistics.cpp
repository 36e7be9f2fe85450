#include "replay/query_statistics.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <limits>

namespace kestrix {

namespace {

// The statistics of one node, fed with that node's transitions in log order.
struct NodeTally {
  QueryStatistics statistics;
  std::ptrdiff_t openRunning = -1;  // the RUNNING event waiting for the node's next transition

  void take(const LogTransition& transition) {
    if (openRunning >= 0) {
      QueryEvent& running = statistics.events[std::size_t(openRunning)];
      running.duration = transition.timestamp - running.transition.timestamp;
      statistics.runningTime += running.duration;
      openRunning = -1;
    }
    switch (transition.status) {
      case BT::NodeStatus::RUNNING:
        openRunning = static_cast<std::ptrdiff_t>(statistics.events.size());
        statistics.events.push_back(QueryEvent{transition, 0});
        break;
      case BT::NodeStatus::SUCCESS:
        ++statistics.successCount;
        statistics.events.push_back(QueryEvent{transition, 0});
        break;
      case BT::NodeStatus::FAILURE:
        ++statistics.failureCount;
        statistics.events.push_back(QueryEvent{transition, 0});
        break;
      default:
        break;
    }
  }
};

constexpr std::int32_t kNone = -1;
constexpr Microseconds kNoTime = std::numeric_limits<Microseconds>::min();

// One range of the transitions with the tallies of every node of the query in it, and the time
// of each node's first transition there, which ends a RUNNING left open by the range before.
struct Part {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<NodeTally> tallies;
  std::vector<Microseconds> firstTime;
};

void walk(const std::vector<LogTransition>& transitions, const std::int32_t* slotOf, Part& part) {
  // Every transition is copied into a small buffer and kept only when its uid is listed: a
  // query's nodes are a small, scattered share of the log, and a branch on each transition would
  // be mispredicted at every one of them.
  constexpr std::size_t kChunk = 256;
  std::uint32_t kept[kChunk];
  const LogTransition* data = transitions.data();
  for (std::size_t first = part.begin; first < part.end; first += kChunk) {
    const LogTransition* chunk = data + first;
    const std::size_t length = std::min(kChunk, part.end - first);
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
      kept[count] = static_cast<std::uint32_t>(i);
      count += slotOf[chunk[i].uid] != kNone;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const LogTransition& transition = chunk[kept[k]];
      const auto slot = std::size_t(slotOf[transition.uid]);
      if (part.firstTime[slot] == kNoTime) part.firstTime[slot] = transition.timestamp;
      part.tallies[slot].take(transition);
    }
  }
}

}  // namespace

QueryStatistics nodeStatistics(const std::vector<LogTransition>& transitions, std::uint16_t uid) {
  NodeTally tally;
  for (const LogTransition& transition : transitions)
    if (transition.uid == uid) tally.take(transition);
  return std::move(tally.statistics);
}

int queryStatisticsParts(std::size_t transitions) {
  // Ranges of at least a million transitions, on at most four threads: the walk is bound by
  // memory, which more threads do not widen.
  constexpr std::size_t kLeast = std::size_t(1) << 20;
  const int threads = std::clamp(QThread::idealThreadCount(), 1, 4);
  return int(std::clamp<std::size_t>(transitions / kLeast, 1, std::size_t(threads)));
}

QueryStatistics queryStatistics(const std::vector<LogTransition>& transitions, const std::vector<std::uint16_t>& uids,
                                int parts) {
  QueryStatistics merged;
  if (uids.empty()) return merged;
  // Each distinct uid gets a slot, found through a table over the whole uid range.
  std::vector<std::int32_t> slotOf(std::size_t(1) << 16, kNone);
  std::size_t nodes = 0;
  for (std::uint16_t uid : uids)
    if (slotOf[uid] == kNone) slotOf[uid] = static_cast<std::int32_t>(nodes++);

  const std::size_t count = std::clamp<std::size_t>(std::size_t(std::max(parts, 1)), 1,
                                                    std::max<std::size_t>(transitions.size(), 1));
  std::vector<Part> split(count);
  for (std::size_t p = 0; p < count; ++p) {
    split[p].begin = transitions.size() * p / count;
    split[p].end = transitions.size() * (p + 1) / count;
    split[p].tallies.resize(nodes);
    split[p].firstTime.assign(nodes, kNoTime);
  }
  const auto walkPart = [&](Part& part) { walk(transitions, slotOf.data(), part); };
  if (count == 1)
    walkPart(split.front());
  else
    QtConcurrent::blockingMap(split, walkPart);

  std::size_t total = 0;
  for (std::uint16_t uid : uids)
    for (const Part& part : split) total += part.tallies[std::size_t(slotOf[uid])].statistics.events.size();
  merged.events.reserve(total);
  // Each listing of a uid appends its node's events range by range. A RUNNING left open at the end
  // of a range lasts until the node's first transition in a later range (0 when there is none).
  for (std::uint16_t uid : uids) {
    const auto slot = std::size_t(slotOf[uid]);
    std::ptrdiff_t open = -1;
    for (const Part& part : split) {
      if (open >= 0 && part.firstTime[slot] != kNoTime) {
        QueryEvent& running = merged.events[std::size_t(open)];
        running.duration = part.firstTime[slot] - running.transition.timestamp;
        merged.runningTime += running.duration;
        open = -1;
      }
      const NodeTally& tally = part.tallies[slot];
      const auto base = static_cast<std::ptrdiff_t>(merged.events.size());
      merged.merge(tally.statistics);
      if (tally.openRunning >= 0) open = base + tally.openRunning;
    }
  }
  return merged;
}

}  // namespace kestrix
