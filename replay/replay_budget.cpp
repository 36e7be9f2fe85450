/*
 * Estimates the memory a log's replay would take and compares it with what is free. replaySize
 * reduces the log to four counts, replayBytes turns these into one byte total, and replayRefusal
 * sets that total against the room left after a margin. Nothing is kept between calls, so the same
 * figures give the same answer.
 */
#include "replay/replay_budget.h"

#include <algorithm>
#include <vector>

#include "graph/canvas_budget.h"
#include "model/log_types.h"
#include "model/memory_budget.h"
#include "views/display_text.h"

namespace {

// A history entry of a node outside the uid list: its index and its status, in vectors that grow
// by doubling.
constexpr std::uint64_t kUnlistedBytesPerTransition = 24;

}  // namespace

ReplaySize replaySize(const kestrix::LogInfo& log, std::size_t treeNodes) {
  std::vector<bool> listed(std::size_t(1) << 16, false);
  // Without a uid list the table stays all false, so every transition counts as unlisted.
  if (log.uids)
    for (std::uint16_t uid : *log.uids) listed[uid] = true;
  const auto unlisted = std::count_if(log.transitions.begin(), log.transitions.end(),
                                      [&listed](const kestrix::LogTransition& t) { return !listed[t.uid]; });
  return {log.transitions.size(), std::size_t(unlisted), log.uids ? log.uids->size() : 0, treeNodes};
}

// A step of 0 counts as 1, which avoids a division by zero. With 1,000 transitions and a step of
// 100, 1000 / 100 + 2 gives 12 snapshots, and the table takes 48,000 bytes.
std::uint64_t replayBytes(const ReplaySize& size, unsigned step) {
  const std::uint64_t table = std::uint64_t(size.transitions) * kReplayTableBytesPerTransition;
  // As many snapshots as BuildLogSnapshots reserves, each its record and a status per uid.
  const std::uint64_t snapshots = (std::uint64_t(size.transitions) / std::max(step, 1U) + 2) *
                                  (sizeof(LogSnapshot) + 16 + std::uint64_t(size.uids) * sizeof(std::int32_t));
  return table + snapshots + std::uint64_t(size.unlisted) * kUnlistedBytesPerTransition +
         std::uint64_t(size.treeNodes) * kCanvasBytesPerNode;
}

std::optional<QString> replayRefusal(std::uint64_t atHand, const QString& logName, const QString& treeName,
                                     const ReplaySize& size, unsigned step) {
  // Asked first because the total below includes the tree's bytes: a tree too large by itself
  // would otherwise be blamed on the log.
  if (auto tree = canvasRefusal(atHand, treeName, size.treeNodes)) return tree;
  const std::uint64_t needed = replayBytes(size, step);
  const std::uint64_t room = kestrix::roomBeyondMargin(atHand);
  if (needed <= room) return std::nullopt;
  return QStringLiteral(
             "The log [%1] cannot be replayed: its %L2 transitions need some %3 of memory, and only %4 of the memory "
             "at hand is free for them.")
      .arg(displayText(logName))
      .arg(qulonglong(size.transitions))
      .arg(kestrix::megabytesText(needed))
      .arg(kestrix::megabytesText(room));
}
