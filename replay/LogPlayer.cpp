/*
 * Rebuilds node statuses for a replay time from two sources: snapshots for the listed uids and
 * per-uid histories for the others, followed by the transitions the chosen snapshot does not
 * cover. Seeking restores such a base and replays from it, while playback and forward steps skip
 * the restore and continue from cursor. Both paths share statusMap, cursor, current and pos, so
 * these must change together. Running past the range end rewinds first and reports the stop
 * afterwards, so listeners of stopped already see the rewound state.
 */
#include "replay/LogPlayer.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "replay/replay_time.h"

using kestrix::LogTransition;

LogPlayer::LogPlayer(QObject* parent) : QObject(parent) {}

LogPlayer::~LogPlayer() = default;

void LogPlayer::reset() {
  log.reset();
  statusMap.clear();
  // Must go together with the map: these pointers lead to its values, which clearing the map
  // destroys.
  listedSlots.clear();
  unlisted.clear();
  pos = rStart = rDuration = t0 = 0;
  rBegin = rEnd = 0;
  current = -1;
  cursor = 0;
}

void LogPlayer::clear() {
  reset();
}

void LogPlayer::load(std::shared_ptr<kestrix::LogInfo> info) {
  UnlistedHistories histories;
  // Collected before info is moved from below; a null log leaves the histories empty.
  if (info) histories = collectUnlisted(*info);
  load(std::move(info), std::move(histories));
}

void LogPlayer::load(std::shared_ptr<kestrix::LogInfo> info, UnlistedHistories histories) {
  reset();
  log = std::move(info);
  if (!hasTransitions()) return;
  const auto& transitions = log->transitions;
  assert(std::is_sorted(transitions.begin(), transitions.end(),
                        [](const LogTransition& a, const LogTransition& b) { return a.timestamp < b.timestamp; }));
  t0 = transitions.front().timestamp;
  rBegin = 0;
  rEnd = transitions.size();
  rStart = t0;
  rDuration = transitions.back().timestamp - t0;
  unlisted = std::move(histories);
  statusMap.reserve((log->uids ? log->uids->size() : 0) + unlisted.size());
  // Without snapshots the map stays empty, current stays -1 and no signal comes; next and advance
  // can still work from cursor 0.
  if (!canSeek()) return;
  current = 0;
  // Even when the position already equals the first time (a log starting at 0): the first
  // statuses must show at once.
  seekTo(t0, true);
}

LogPlayer::UnlistedHistories LogPlayer::collectUnlisted(const kestrix::LogInfo& log) {
  UnlistedHistories unlisted;
  // One flag for each possible 16-bit uid, so no lookup needs a bounds check.
  std::vector<bool> listed(std::size_t(1) << 16, false);
  if (log.uids)
    for (std::uint16_t uid : *log.uids) listed[uid] = true;
  std::vector<std::int32_t> slotOf;  // uid -> index into unlisted, made on the first stranger
  const auto& transitions = log.transitions;
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    const LogTransition& transition = transitions[i];
    if (listed[transition.uid]) continue;
    if (slotOf.empty()) slotOf.assign(std::size_t(1) << 16, -1);
    std::int32_t& slot = slotOf[transition.uid];
    if (slot < 0) {
      slot = static_cast<std::int32_t>(unlisted.size());
      unlisted.push_back(UnlistedHistory{transition.uid, {}, {}});
    }
    UnlistedHistory& history = unlisted[std::size_t(slot)];
    // Folds like apply does, starting from IDLE. A uid logged at indices 3 and 7 gets indices {3,
    // 7} and the value held after each; the indices ascend, as the binary search in
    // restoreUnlisted requires.
    const BT::NodeStatus held = history.values.empty() ? BT::NodeStatus::IDLE : history.values.back();
    history.indices.push_back(i);
    history.values.push_back(kestrix::statusAfterTransition(held, transition.status));
  }
  return unlisted;
}

int LogPlayer::currentIndex() const {
  return log ? static_cast<int>(current) : -1;
}

// The reference leads into the loaded log, so it must not outlive the player's hold on it unless
// the caller shares ownership.
const std::vector<LogTransition>& LogPlayer::transitions() const {
  if (!log) throw std::runtime_error("invalid access to transitions");
  return log->transitions;
}

bool LogPlayer::isAfter(Microseconds a, Microseconds b) const {
  return kestrix::millisecondIndex(a, t0) > kestrix::millisecondIndex(b, t0);
}

Microseconds LogPlayer::rangeEnd() const {
  return kestrix::rangeEndTime(rStart, rDuration);
}

// Needs a log with at least one transition; callers check this first.
Microseconds LogPlayer::clampToLog(Microseconds t) const {
  const auto& transitions = log->transitions;
  return std::clamp(t, transitions.front().timestamp, transitions.back().timestamp);
}

// Each result depends on the status held before, so transitions must go in order and once each;
// the callers move cursor.
void LogPlayer::apply(std::size_t index) {
  const LogTransition& transition = log->transitions[index];
  BT::NodeStatus& held = statusMap[transition.uid];
  held = kestrix::statusAfterTransition(held, transition.status);
}

void LogPlayer::applyUpTo(Microseconds t) {
  const auto& transitions = log->transitions;
  // Takes in the whole group that shares time t, but nothing from rEnd on, even when its time
  // would qualify.
  while (cursor < rEnd && transitions[cursor].timestamp <= t) {
    apply(cursor);
    current = static_cast<std::ptrdiff_t>(cursor);
    ++cursor;
  }
}

void LogPlayer::seek(Microseconds t) {
  seekTo(t, false);
}

void LogPlayer::seekTo(Microseconds t, bool force) {
  if (!force && t == pos) return;
  if (!canSeek()) return;
  // The rewind seeks to rStart, which is not past the end because the duration is never negative,
  // so this recursion goes one level deep.
  if (isAfter(t, rangeEnd())) {
    rewind();
    emit stopped();
    return;
  }
  const Microseconds u = std::max(t, t0);
  // With times 10, 20, 20, 30 and a snapshot after index 1, a seek to 20 restores that snapshot,
  // sets cursor to 2, and applyUpTo then adds index 2.
  restoreAtOrBefore(u);
  applyUpTo(u);
  pos = clampToLog(u);
  emit snapshotIsReady();
}

void LogPlayer::restoreAtOrBefore(Microseconds u) {
  const auto& snapshots = log->snapshots;
  // The last snapshot not after u that lies inside the range; a snapshot that absorbed a later
  // IDLE run can be after u even when it is the first one.
  const auto byTime = std::upper_bound(snapshots.begin(), snapshots.end(), u,
                                       [](Microseconds t, const LogSnapshot& s) { return t < s.timestamp; });
  // Becomes -1 when every snapshot lies after u.
  std::ptrdiff_t chosen = byTime - snapshots.begin() - 1;
  if (chosen >= 0 && snapshots[std::size_t(chosen)].lastIndex >= rEnd) {
    // Only a range that ends before u, or snapshots made from another list, gets here.
    const auto byIndex = std::lower_bound(snapshots.begin(), snapshots.end(), rEnd,
                                          [](const LogSnapshot& s, std::size_t end) { return s.lastIndex < end; });
    chosen = byIndex - snapshots.begin() - 1;
  }
  if (chosen < 0) {
    writeListed(nullptr);
    restoreUnlisted(-1);
    cursor = 0;  // the current transition stays until one is applied
    return;
  }
  const LogSnapshot& snapshot = snapshots[std::size_t(chosen)];
  assert(snapshot.lastIndex < log->transitions.size());
  assert(snapshot.timestamp == log->transitions[snapshot.lastIndex].timestamp);
  writeListed(&snapshot.statuses);
  restoreUnlisted(static_cast<std::ptrdiff_t>(snapshot.lastIndex));
  // The snapshot already contains lastIndex, so replay resumes one past it.
  cursor = snapshot.lastIndex + 1;
  current = static_cast<std::ptrdiff_t>(snapshot.lastIndex);
}

void LogPlayer::writeListed(const std::vector<std::int32_t>* statuses) {
  if (!log->uids) return;
  const auto& uids = *log->uids;
  // Filled on the first restore after a load. The pointers stay good because restoreUnlisted
  // erases only uids outside this list.
  if (listedSlots.size() != uids.size()) {
    listedSlots.clear();
    listedSlots.reserve(uids.size());
    for (std::uint16_t uid : uids) listedSlots.push_back(&statusMap[uid]);
  }
  // Listed uids without a stored status fall back to IDLE: three uids with two statuses copy slots
  // 0 and 1 and set slot 2 to IDLE.
  const std::size_t given = statuses ? std::min(statuses->size(), uids.size()) : 0;
  for (std::size_t i = 0; i < given; ++i) *listedSlots[i] = static_cast<BT::NodeStatus>((*statuses)[i]);
  for (std::size_t i = given; i < uids.size(); ++i) *listedSlots[i] = BT::NodeStatus::IDLE;
}

void LogPlayer::restoreUnlisted(std::ptrdiff_t lastIndex) {
  for (const UnlistedHistory& history : unlisted) {
    // The uid's value after its last transition at or before lastIndex; absent before its first.
    const auto after = lastIndex < 0 ? history.indices.begin()
                                     : std::upper_bound(history.indices.begin(), history.indices.end(),
                                                        static_cast<std::size_t>(lastIndex));
    // With indices {3, 7}, lastIndex 5 takes the value stored for 3, while lastIndex 2 erases the
    // entry so that no later status survives a backward seek.
    if (after == history.indices.begin())
      statusMap.erase(history.uid);
    else
      statusMap[history.uid] = history.values[std::size_t(after - history.indices.begin() - 1)];
  }
}

void LogPlayer::advance(Microseconds t) {
  if (!hasTransitions()) return;
  // Backwards, nothing is to be applied but later statuses would stay: rebuild as a seek does.
  if (t < pos && canSeek()) {
    seekTo(t, true);
    return;
  }
  if (isAfter(t, rangeEnd())) {
    rewind();
    emit stopped();
    return;
  }
  // No restore is needed going forward, so a tick costs only the transitions it passes.
  applyUpTo(t);
  pos = clampToLog(t);
  emit snapshotIsReady();
}

void LogPlayer::next(bool skipIdle) {
  if (!hasTransitions()) return;
  const auto& transitions = log->transitions;
  std::ptrdiff_t index = current;
  for (;;) {
    ++index;
    if (static_cast<std::size_t>(index) >= rEnd) {
      rewind();
      emit stopped();
      return;
    }
    current = index;
    // Everything up to the new current transition; nothing when a step back inside an equal-time
    // group left the cursor beyond it.
    while (cursor <= static_cast<std::size_t>(index)) apply(cursor++);
    if (!(skipIdle && transitions[std::size_t(index)].status == BT::NodeStatus::IDLE)) break;
  }
  // A step can split an equal-time group: with times 10, 20, 20, stepping from index 0 gives
  // position 20 with index 2 unapplied, and cursor makes a later advance pick it up.
  pos = transitions[std::size_t(current)].timestamp;
  emit snapshotIsReady();
}

void LogPlayer::previous(bool skipIdle) {
  // At the first transition there is nothing before, even when the range starts later.
  if (!hasTransitions() || current <= 0 || static_cast<std::size_t>(current) == rBegin) return;
  const auto& transitions = log->transitions;
  std::ptrdiff_t index = current - 1;
  while (skipIdle && transitions[std::size_t(index)].status == BT::NodeStatus::IDLE && index > 0) --index;
  // Set before the seek, which returns at once inside an equal-time group. With times 10, 20, 20,
  // 30, going back from index 2 moves only current to 1; the map keeps both transitions and no
  // signal comes.
  current = index;
  seekTo(transitions[std::size_t(index)].timestamp, false);
}

void LogPlayer::rewind() {
  if (!canSeek()) return;
  // rBegin equals the transition count when the range starts after the last one, hence the limit
  // to a valid index.
  current = static_cast<std::ptrdiff_t>(std::min(rBegin, log->transitions.size() - 1));
  seekTo(rStart, false);
}

void LogPlayer::setTimeRange(Microseconds start, Microseconds duration) {
  rStart = start;
  rDuration = std::max<Microseconds>(duration, 0);  // a negative length would make every time past the end
  if (!hasTransitions()) return;
  const auto& transitions = log->transitions;
  const auto begin = std::lower_bound(transitions.begin(), transitions.end(), start,
                                      [](const LogTransition& t, Microseconds s) { return t.timestamp < s; });
  const Microseconds endMs = kestrix::millisecondIndex(rangeEnd(), t0);
  // Searching from begin keeps rEnd at or above rBegin. Transitions in the same millisecond as the
  // range end still belong to the range.
  const auto end = std::upper_bound(begin, transitions.end(), endMs, [this](Microseconds ms, const LogTransition& t) {
    return ms < kestrix::millisecondIndex(t.timestamp, t0);
  });
  // Both bounds must be new before the seeks below, which use rEnd to choose a snapshot and to
  // stop replaying.
  rBegin = std::size_t(begin - transitions.begin());
  rEnd = std::size_t(end - transitions.begin());
  if (pos < start) {
    seekTo(start, false);
    return;
  }
  // A position still inside the new range keeps its statuses, and nothing is emitted.
  if (!isAfter(pos, rangeEnd())) return;
  if (canSeek()) {
    current = static_cast<std::ptrdiff_t>(std::min(rBegin, transitions.size() - 1));
    seekTo(start, false);
  }
  emit stopped();
}

QueryStatistics LogPlayer::nodeStatistics(std::uint16_t uid) const {
  return log ? kestrix::nodeStatistics(log->transitions, uid) : QueryStatistics();
}

QueryStatistics LogPlayer::queryStatistics(const std::vector<std::uint16_t>& uids) const {
  if (!log) return {};
  // The number of parts depends on the log's length alone, not on how many uids are asked for.
  return kestrix::queryStatistics(log->transitions, uids, kestrix::queryStatisticsParts(log->transitions.size()));
}
