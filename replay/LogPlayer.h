#pragma once
#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/bt_enums.h"
#include "model/log_types.h"
#include "replay/query_statistics.h"

// The replay engine: the status of every node of a loaded log at the replay position. It seeks,
// advances (playback), steps one transition at a time, keeps playback inside a time range and
// computes one node's statistics. Every transition is applied with kestrix::statusAfterTransition,
// as the snapshot builder does.
//
// The player keeps a resume cursor, the first transition not yet applied to its map: advancing and
// stepping forward go on from there, so transitions that share a time are never skipped, whether a
// snapshot or a step split their group. After load, after a seek that moves the position and after
// an advance that does not stop, the map equals a plain replay of every transition up to the
// position.
//
// The log must be in time order (Log-replay mode sorts it first) with its snapshots built; the
// player only reads it. GUI thread only.
class LogPlayer : public QObject {
  Q_OBJECT
 public:
  explicit LogPlayer(QObject* parent = nullptr);
  ~LogPlayer() override;

  // The values a uid outside the log's uid list takes, transition by transition: snapshots hold
  // listed uids only, so a restore takes these from here.
  struct UnlistedHistory {
    std::uint16_t uid = 0;
    std::vector<std::size_t> indices;
    std::vector<BT::NodeStatus> values;
  };
  using UnlistedHistories = std::vector<UnlistedHistory>;

  // What load needs of the log besides its snapshots: one pass over every transition. It only
  // reads the log, so a caller may run it on a worker thread beside the snapshots.
  static UnlistedHistories collectUnlisted(const kestrix::LogInfo& log);

  // Takes the log, sets the range to the whole log and seeks to its first time: the map then holds
  // every transition of that time, and snapshotIsReady has come once.
  void load(std::shared_ptr<kestrix::LogInfo> log);
  // The same with the histories collectUnlisted made of this very log (in its present order).
  void load(std::shared_ptr<kestrix::LogInfo> log, UnlistedHistories unlisted);
  // Back to the state of a new player.
  void clear();

  // Jumps to time t; nothing when t is the position. The position ends at the later of t and the
  // first transition's time (at most the last one's). A t past the range end rewinds and stops.
  void seek(Microseconds t);
  // Moves forward to t: applies the transitions not yet applied up to t, or rewinds and stops when
  // t lies past the range end. A t before the position is taken as a seek.
  void advance(Microseconds t);
  // Steps to the next transition (with skipIdle, to the next that is not IDLE, applying the ones
  // passed); rewinds and stops at the range end.
  void next(bool skipIdle);
  // Steps back one transition (with skipIdle, over IDLE ones) and seeks to its time.
  void previous(bool skipIdle);
  // Back to the range start.
  void rewind();
  // Confines playback to [start, start + duration], the end compared in whole milliseconds.
  void setTimeRange(Microseconds start, Microseconds duration);

  const BT::NodeStatusMap& statuses() const { return statusMap; }
  Microseconds position() const { return pos; }
  Microseconds rangeStart() const { return rStart; }
  Microseconds rangeDuration() const { return rDuration; }
  // Index of the current transition: the last applied, or the one a step moved to; -1 without one.
  int currentIndex() const;
  // Throws std::runtime_error "invalid access to transitions" when no log is loaded.
  const std::vector<kestrix::LogTransition>& transitions() const;
  // Whether a lies in a later whole millisecond (counted from the first transition) than b.
  bool isAfter(Microseconds a, Microseconds b) const;
  // Statistics of one node over the whole log, whatever the range.
  QueryStatistics nodeStatistics(std::uint16_t uid) const;
  // Statistics of a query's nodes over the whole log: the same as merging nodeStatistics of each
  // uid in list order (a uid listed twice counts twice), made in one pass over the log.
  QueryStatistics queryStatistics(const std::vector<std::uint16_t>& uids) const;

 signals:
  void treeIsReady(QString path);  // declared for the mode's interface; never emitted
  void loaded();                   // declared for the mode's interface; never emitted
  // The status map and the position are new (every advance, completed step forward and seek).
  void snapshotIsReady();
  // Playback ran past the range end and rewound, or a new range ended before the position.
  void stopped();

 private:
  void reset();
  void seekTo(Microseconds t, bool force);
  void restoreAtOrBefore(Microseconds u);
  void writeListed(const std::vector<std::int32_t>* statuses);
  void restoreUnlisted(std::ptrdiff_t lastIndex);
  void apply(std::size_t index);
  void applyUpTo(Microseconds t);
  bool hasTransitions() const { return log && !log->transitions.empty(); }
  bool canSeek() const { return hasTransitions() && !log->snapshots.empty(); }
  Microseconds rangeEnd() const;
  Microseconds clampToLog(Microseconds t) const;

  std::shared_ptr<kestrix::LogInfo> log;
  BT::NodeStatusMap statusMap;
  Microseconds pos = 0;
  Microseconds rStart = 0;
  Microseconds rDuration = 0;
  Microseconds t0 = 0;          // the first transition's time: the millisecond reference
  std::size_t rBegin = 0;       // first transition not before the range start
  std::size_t rEnd = 0;         // one past the range's last transition
  std::ptrdiff_t current = -1;  // -1: none
  std::size_t cursor = 0;       // first transition not yet applied to the map
  // Where each listed uid's value lives in the map (stable: the map is node-based), so a restore
  // writes values in place instead of rebuilding the map.
  std::vector<BT::NodeStatus*> listedSlots;
  UnlistedHistories unlisted;
};
