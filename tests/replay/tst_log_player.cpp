/*
 * Tests LogPlayer against a second, much simpler player and against fixed examples. The random
 * test makes logs with awkward times, then applies the same operation to both players and compares
 * statuses, position, current transition, range and signals after each step; where the statuses
 * must be complete, it also holds them to a plain replay from the first transition. The example
 * tests start from small logs written out in code, bring a player to a known state, perform one
 * action and check the outcome. In both, the signals caused by an operation must be taken before
 * the next one runs, or they blur together.
 */
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "kx_replay_workload.h"
#include "kx_test.h"
#include "replay/LogPlayer.h"
#include "replay_fixtures.h"

using kestrix::LogInfo;
using kestrix::LogTransition;
using kxtest::replay::describe;
using kxtest::replay::logOf;
using kxtest::replay::Statuses;
using S = BT::NodeStatus;

namespace {

// Records the player's signals in order.
struct SignalTrail {
  QStringList emitted;
  // The lambdas capture this, so the trail must stay where it was built for as long as the player
  // may emit.
  explicit SignalTrail(LogPlayer& player) {
    QObject::connect(&player, &LogPlayer::snapshotIsReady, [this] { emitted << "ready"; });
    QObject::connect(&player, &LogPlayer::stopped, [this] { emitted << "stopped"; });
  }
  // Hands out what was gathered and leaves the list empty, so the next check sees just the signals
  // of the next operation.
  QStringList take() { return std::exchange(emitted, {}); }
};

// The engine's rules without snapshots: every seek starts from every listed uid at IDLE and
// replays from the first transition; ranges are found by walking the list.
class NaivePlayer {
 public:
  // The signals the player is expected to emit, in order. Neither clear() nor load() empties it;
  // the test does so after comparing.
  QStringList emitted;

  // Takes the whole log as the range. Without snapshots it ends there: position 0, current
  // transition -1, no statuses, nothing emitted. With them it seeks to the first time, and that
  // seek is forced because clear() has just set pos to 0: a log starting at 0 would otherwise
  // count as already reached and show no statuses.
  void load(std::shared_ptr<LogInfo> info) {
    clear();
    log = std::move(info);
    if (!has()) return;
    t0 = first();
    rStart = first();
    rDuration = last() - first();
    rBegin = 0;
    rEnd = count();
    if (log->snapshots.empty()) return;
    current = 0;
    seek(first(), true);
  }
  void clear() {
    log.reset();
    statuses.clear();
    pos = rStart = rDuration = t0 = 0;
    rBegin = rEnd = 0;
    current = -1;
    cursor = 0;
  }
  // A time equal to the position is silent unless forced. Past the range end it rewinds and stops;
  // the nested seek that rewind() makes goes to rStart, which cannot lie after the end because
  // rDuration is not negative, so the recursion ends there. The range start does not limit what is
  // replayed, but the range end does, through applyUpTo().
  void seek(Microseconds t, bool force = false) {
    if (!force && t == pos) return;
    if (!canSeek()) return;
    if (isAfter(t, rStart + rDuration)) {
      rewind();
      emitted << "stopped";
      return;
    }
    // Times before the log count as its first time, so a seek to -50 in a log starting at 1000
    // lands on 1000.
    const Microseconds u = std::max(t, first());
    statuses.clear();
    for (std::uint16_t uid : *log->uids) statuses[uid] = 0;
    cursor = 0;
    applyUpTo(u);
    pos = std::clamp(u, first(), last());
    emitted << "ready";
  }
  // Carries on from cursor instead of replaying, which also finishes an equal-time group that
  // next() left half applied. Going back needs a fresh replay and so a seek; without snapshots an
  // earlier time moves only the position, since applied transitions are not undone.
  void advance(Microseconds t) {
    if (!has()) return;
    if (t < pos && canSeek()) {
      seek(t, true);
      return;
    }
    if (isAfter(t, rStart + rDuration)) {
      rewind();
      emitted << "stopped";
      return;
    }
    applyUpTo(t);
    pos = std::clamp(t, first(), last());
    emitted << "ready";
  }
  // Steps by transition, not by time, so it can end in the middle of an equal-time group with the
  // rest of the group still unapplied. IDLEs passed over by skipIdle are applied all the same.
  // Running into the range end rewinds and stops, even if the last ones passed were IDLEs.
  void next(bool skipIdle) {
    if (!has()) return;
    for (;;) {
      const long index = current + 1;
      if (index >= long(rEnd)) {
        rewind();
        emitted << "stopped";
        return;
      }
      // After previous() has stepped back inside an equal-time group, current lies behind cursor.
      // The loop below then applies nothing until index catches up, so no transition takes effect
      // twice.
      current = index;
      while (long(cursor) <= index) apply(cursor++);
      if (!(skipIdle && at(index).status == S::IDLE)) break;
    }
    pos = at(current).timestamp;
    emitted << "ready";
  }
  // Does nothing at the first transition or at the range begin. The check for 0 is needed beside
  // the one for rBegin, because a seek may have gone before a range that starts later. Skipping
  // IDLEs halts at index 0, even if that one is an IDLE itself.
  void previous(bool skipIdle) {
    if (!has() || current <= 0 || current == long(rBegin)) return;
    long index = current - 1;
    while (skipIdle && at(index).status == S::IDLE && index > 0) --index;
    // Set before the seek, which is silent when the time is unchanged and then leaves this index
    // standing. When the time differs, the seek moves current on to the last transition of that
    // time: with times 1000, 2000, 2000, 3000, a step back from index 3 ends at 2, and a further
    // one at 1 with no signal.
    current = index;
    seek(at(index).timestamp);
  }
  // Without snapshots this does nothing. A range starting after the last transition has rBegin
  // equal to count(), hence the cap. If the position is already rStart, only current changes, back
  // to the first transition of the range.
  void rewind() {
    if (!canSeek()) return;
    current = long(std::min(rBegin, count() - 1));
    seek(rStart);
  }
  // The range is stored even without a log, and a negative duration becomes 0. A position before
  // the new start moves up to it and counts as no stop; a position after the new end goes back to
  // the start and reports "stopped", which is emitted even when missing snapshots keep the
  // position where it was.
  void setTimeRange(Microseconds start, Microseconds duration) {
    rStart = start;
    rDuration = std::max<Microseconds>(duration, 0);
    if (!has()) return;
    // The bounds form the half-open span [rBegin, rEnd). The start is compared to the microsecond,
    // the end by whole milliseconds. With a first time of 1000 and a range of 1000 plus 1500, the
    // end 2500 is in millisecond 1: transitions at 2000 are inside, one at 3000 is in millisecond
    // 2 and outside.
    rBegin = 0;
    while (rBegin < count() && at(long(rBegin)).timestamp < start) ++rBegin;
    rEnd = rBegin;
    while (rEnd < count() && ms(at(long(rEnd)).timestamp) <= ms(start + rDuration)) ++rEnd;
    if (pos < start) {
      seek(start);
      return;
    }
    if (!isAfter(pos, start + rDuration)) return;
    if (canSeek()) {
      current = long(std::min(rBegin, count() - 1));
      seek(start);
    }
    emitted << "stopped";
  }

  Statuses statuses;
  Microseconds pos = 0;
  Microseconds rStart = 0;
  Microseconds rDuration = 0;
  int currentIndex() const { return log ? int(current) : -1; }
  bool isAfter(Microseconds a, Microseconds b) const { return ms(a) > ms(b); }

 private:
  bool has() const { return log && !log->transitions.empty(); }
  bool canSeek() const { return has() && !log->snapshots.empty(); }
  std::size_t count() const { return log->transitions.size(); }
  const LogTransition& at(long i) const { return log->transitions[std::size_t(i)]; }
  Microseconds first() const { return log->transitions.front().timestamp; }
  Microseconds last() const { return log->transitions.back().timestamp; }
  // Milliseconds are counted from the log's first time, not from the epoch. With t0 at 1000, both
  // 5000 and 5500 give 4 and 6000 gives 5, so an advance to 5500 is still within a range ending at
  // 5000. The division rounds towards zero, so times less than 1 ms before t0 also give 0.
  Microseconds ms(Microseconds t) const { return (t - t0) / 1000; }
  // The result depends on the status held before, so transitions must be applied once and in list
  // order. A uid missing from the log's list enters the map here, starting from 0.
  void apply(std::size_t i) {
    int& held = statuses[at(long(i)).uid];
    held = int(kestrix::statusAfterTransition(static_cast<S>(held), at(long(i)).status));
  }
  // Applies whole equal-time groups and leaves current on the last transition applied. If nothing
  // is due, current keeps its value, which is why load() and rewind() set it before they seek.
  void applyUpTo(Microseconds t) {
    while (cursor < rEnd && at(long(cursor)).timestamp <= t) {
      apply(cursor);
      current = long(cursor);
      ++cursor;
    }
  }

  std::shared_ptr<LogInfo> log;
  Microseconds t0 = 0;
  std::size_t rBegin = 0;
  std::size_t rEnd = 0;
  // The transition last stepped to, and the next one to apply. They differ by one after a replay,
  // but previous() can move current back within a group while cursor stays.
  long current = -1;
  std::size_t cursor = 0;
};

// Sets the times of transitions [from, to] to the time of `from` (the list stays in order).
void shareTime(LogInfo& log, std::size_t from, std::size_t to) {
  // Taking the earliest time of the group keeps the order, as what follows `to` was no earlier
  // than it before.
  for (std::size_t i = from + 1; i <= to; ++i) log.transitions[i].timestamp = log.transitions[from].timestamp;
}

std::shared_ptr<LogInfo> generated(const kxtest::replay::WorkloadShape& shape) {
  return kxtest::replay::makeLog(shape);
}

// Equal-time groups across every snapshot point, IDLE runs right after some of them, strangers
// and a uid listed twice; from the epoch, step 200.
std::shared_ptr<LogInfo> epochLog(std::uint64_t seed) {
  kxtest::replay::WorkloadShape shape;
  shape.mainTreeNodes = 9;
  shape.armTreeNodes = 0;
  shape.transitions = 1300;
  shape.strangerUids = 3;
  shape.strangerPercent = 8;
  shape.equalTimePercent = 15;
  shape.seed = seed;
  auto log = generated(shape);
  // Each group covers five transitions around index k, for instance 198 to 202, so a snapshot
  // taken every 200 transitions falls among equal times. At 800 the group overlaps the IDLE run
  // set below, 801 to 803.
  for (std::size_t k : {200, 600, 800, 1000}) shareTime(*log, k - 2, k + 2);
  for (std::size_t k : {400, 800, 1200})
    for (std::size_t i = k + 1; i <= k + 3; ++i) log->transitions[i].status = S::IDLE;
  log->uids->push_back(4);
  // Built last, because the snapshots are computed from the uids and transitions edited above.
  log->snapshots = kestrix::BuildLogSnapshots(log->uids, log->transitions, 200);
  return log;
}

// From time 0, three transitions at 0, frequent equal times, snapshots every 3 transitions.
std::shared_ptr<LogInfo> zeroLog(std::uint64_t seed) {
  kxtest::replay::WorkloadShape shape;
  shape.mainTreeNodes = 5;
  shape.armTreeNodes = 0;
  shape.transitions = 240;
  shape.strangerUids = 2;
  shape.strangerPercent = 10;
  shape.firstTime = 0;
  shape.maxStep = 2500;
  shape.equalTimePercent = 30;
  shape.seed = seed;
  auto log = generated(shape);
  shareTime(*log, 0, 2);
  log->snapshots = kestrix::BuildLogSnapshots(log->uids, log->transitions, 3);
  return log;
}

// The first snapshot takes in an IDLE run of later times, so it lies after the first time.
std::shared_ptr<LogInfo> absorbingLog(std::uint64_t seed) {
  auto log = zeroLog(seed);
  // The times become 0, 700 and 1400 after the first one. With a snapshot every 3 transitions, the
  // first snapshot already holds these IDLEs, while a player at the first time must not show them.
  for (std::size_t i = 1; i <= 2; ++i) {
    log->transitions[i].status = S::IDLE;
    log->transitions[i].timestamp = log->transitions[0].timestamp + 700 * Microseconds(i);
  }
  // Moving transition 2 later may have overtaken its followers; raising them to its time keeps the
  // list sorted, which the searches by time rely on.
  for (std::size_t i = 3; i < log->transitions.size(); ++i)
    log->transitions[i].timestamp = std::max(log->transitions[i].timestamp, log->transitions[2].timestamp);
  log->snapshots = kestrix::BuildLogSnapshots(log->uids, log->transitions, 3);
  return log;
}

// With no snapshots, seek() and rewind() have no effect, and only advancing, stepping and the
// range remain to be compared.
std::shared_ptr<LogInfo> unsnapshotted(std::uint64_t seed) {
  auto log = zeroLog(seed);
  log->snapshots.clear();
  return log;
}

}  // namespace

// Runs one random sequence of operations on LogPlayer and NaivePlayer side by side; the first
// difference fails the row and names the step and the operation.
class LogPlayerReferenceTest : public QObject {
  Q_OBJECT
 private slots:
  // Four kinds of log with three seeds each, twelve rows in all. The kind is an index into names
  // and selects the log builder in the test, so both must keep the same order.
  void agreesWithPlainReplay_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("seed");
    const char* const names[] = {"epoch, step 200", "from 0, step 3", "first snapshot after the first time",
                                 "no snapshots"};
    for (int kind = 0; kind < 4; ++kind)
      for (quint64 seed : {1u, 2u, 3u})
        QTest::addRow("%s, seed %llu", names[kind], static_cast<unsigned long long>(seed)) << kind << seed;
  }
  void agreesWithPlainReplay() {
    QFETCH(int, kind);
    QFETCH(quint64, seed);
    const auto log = kind == 0   ? epochLog(seed)
                     : kind == 1 ? zeroLog(seed)
                     : kind == 2 ? absorbingLog(seed)
                                 : unsnapshotted(seed);
    const Microseconds first = log->transitions.front().timestamp;
    const Microseconds last = log->transitions.back().timestamp;

    LogPlayer player;
    SignalTrail trail(player);
    // Loading a ready-made log and playing it must emit neither of these two signals; both counts
    // are checked at the end.
    QSignalSpy neverLoaded(&player, &LogPlayer::loaded);
    QSignalSpy neverTree(&player, &LogPlayer::treeIsReady);
    NaivePlayer naive;
    // The seed mixes the row's seed and kind, so rows differ from one another but a failing row
    // repeats exactly.
    kxtest::replay::Random random(seed * 7919 + std::uint64_t(kind));

    // Favours times where rules change: on a transition, a microsecond or half a millisecond
    // beside one, outside the log, at the present position, and about the range end, where whole
    // milliseconds decide. The remaining picks spread from 1 ms before the log to 1 ms after it.
    // It reads naive, so it must be called before the operation is applied to either player.
    const auto someTime = [&]() -> Microseconds {
      const Microseconds picked = log->transitions[std::size_t(random.below(int(log->transitions.size())))].timestamp;
      switch (random.below(10)) {
        case 0:
          return picked;
        case 1:
          return picked + random.below(3) - 1;
        case 2:
          return picked + (random.below(2) ? 500 : -500);
        case 3:
          return first - random.below(3000);
        case 4:
          return last + random.below(3000);
        case 5:
          return naive.pos;
        case 6:
          return naive.rStart + naive.rDuration + random.below(3000) - 1500;
        default:
          return first - 1000 + Microseconds(random.next() % std::uint64_t(last - first + 2001));
      }
    };

    // Half the loads take the histories of unlisted uids made beforehand, as Log-replay mode
    // makes them on its snapshot thread.
    const auto loadPlayer = [&](bool madeBefore) {
      if (madeBefore)
        player.load(log, LogPlayer::collectUnlisted(*log));
      else
        player.load(log);
    };
    loadPlayer(seed % 2 == 0);
    naive.load(log);
    QCOMPARE(trail.take(), naive.emitted);
    naive.emitted.clear();
    bool loaded = true;
    for (int step = 0; step < 3000; ++step) {
      QString op;
      const Microseconds before = naive.pos;
      // Left false for next(), which may stop inside an equal-time group, and for a new range,
      // which may leave such a half-applied state in place. Seeks, rewinds and steps back count
      // only if the position moved, since otherwise the statuses were not replayed.
      bool plainAfter = false;  // the map must equal a plain replay up to the position
      const int choice = random.below(100);
      if (choice < 22) {
        const Microseconds t = someTime();
        op = QStringLiteral("seek %1").arg(t);
        player.seek(t);
        naive.seek(t);
        plainAfter = naive.pos != before;
      } else if (choice < 47) {
        // Three times in four this is a short step forward from the position, as in playback; the
        // rest may jump anywhere, backwards too.
        const Microseconds t = random.below(4) == 0 ? someTime() : naive.pos + random.below(4000);
        op = QStringLiteral("advance %1").arg(t);
        player.advance(t);
        naive.advance(t);
        plainAfter = true;
      } else if (choice < 62) {
        const bool skip = random.below(2);
        op = QStringLiteral("next %1").arg(skip);
        player.next(skip);
        naive.next(skip);
      } else if (choice < 77) {
        const bool skip = random.below(2);
        op = QStringLiteral("previous %1").arg(skip);
        player.previous(skip);
        naive.previous(skip);
        plainAfter = naive.pos != before;
      } else if (choice < 82) {
        op = QStringLiteral("rewind");
        player.rewind();
        naive.rewind();
        plainAfter = naive.pos != before;
      } else if (choice < 92) {
        // Starts run from 3 ms before the log to 1 ms after it, and some durations are negative,
        // so ranges that are empty or lie wholly outside the log also occur.
        const Microseconds start = first - 3000 + Microseconds(random.next() % std::uint64_t(last - first + 4001));
        const Microseconds duration = random.below(8) == 0
                                          ? -random.below(1000)
                                          : Microseconds(random.next() % std::uint64_t(last - first + 3000));
        op = QStringLiteral("range %1 %2").arg(start).arg(duration);
        player.setTimeRange(start, duration);
        naive.setTimeRange(start, duration);
      } else if (choice < 98) {
        // Loading over a log that is still held must give the same result as loading after
        // clear(). The reference clears itself in load(), so it needs no separate call.
        const bool cleared = random.below(2);
        op = cleared ? QStringLiteral("clear, load") : QStringLiteral("load");
        if (cleared) player.clear();
        loadPlayer(step % 2 == 0);
        naive.load(log);
        plainAfter = true;
        loaded = true;
      } else {
        op = QStringLiteral("clear");
        player.clear();
        naive.clear();
        loaded = false;
      }
      const QString where = QStringLiteral("step %1: %2").arg(step).arg(op);
      // Comparing the texts works because Statuses is ordered by uid, so equal maps give equal
      // strings.
      QVERIFY2(describe(kxtest::replay::toStatuses(player.statuses())) == describe(naive.statuses),
               qPrintable(where + "\n  player " + describe(kxtest::replay::toStatuses(player.statuses())) +
                          "\n  naive  " + describe(naive.statuses)));
      QVERIFY2(player.position() == naive.pos, qPrintable(where));
      QVERIFY2(player.currentIndex() == naive.currentIndex(), qPrintable(where));
      QVERIFY2(player.rangeStart() == naive.rStart && player.rangeDuration() == naive.rDuration, qPrintable(where));
      QVERIFY2(trail.take() == naive.emitted, qPrintable(where + ": " + naive.emitted.join(',')));
      // Stops are kept from the plain check because a silent rewind may leave a group half
      // applied. In the "group" log with a range from 2000, seek to 1000 and step once: the
      // position is 2000 with uid 3 still at 0. Advancing to 6000 stops, but the position already
      // is the range start, so nothing is replayed, while a plain replay up to 2000 has uid 3 at
      // 1.
      const bool stoppedNow = naive.emitted.contains("stopped");
      naive.emitted.clear();
      // Held to the plain replay itself, not only to the reference.
      if (plainAfter && loaded && !stoppedNow && !log->snapshots.empty() &&
          !naive.isAfter(naive.pos, naive.rStart + naive.rDuration)) {
        // Reached only while the position is within the range. A range ending before the first
        // time leaves the position at that time with no transition applied, where the plain replay
        // would count the first one.
        const std::size_t upTo = kxtest::replay::countUpTo(*log, naive.pos);
        QVERIFY2(describe(kxtest::replay::toStatuses(player.statuses())) ==
                     describe(kxtest::replay::plainReplay(*log, upTo)),
                 qPrintable(where + " (plain replay)"));
      }
    }
    QCOMPARE(neverLoaded.count(), 0);
    QCOMPARE(neverTree.count(), 0);
  }
};

// ---------------------------------------------------------------------------------------------

using Script = std::function<void(LogPlayer&, const std::shared_ptr<LogInfo>&)>;
// Lets QtTest keep a Script in a data column and fetch it again, which goes through QVariant.
Q_DECLARE_METATYPE(Script)

namespace {

// Builds a new log on each call, so a test may change the one it gets. An unknown name gives
// nullptr. The logs are shorter than the snapshot step of 200.
std::shared_ptr<LogInfo> exampleLog(const QString& name) {
  if (name == "group")  // A and B share a time, C follows
    return logOf({{1000, 1, S::RUNNING},
                  {2000, 2, S::RUNNING},
                  {2000, 3, S::RUNNING},
                  {3000, 1, S::SUCCESS},
                  {4000, 2, S::SUCCESS},
                  {5000, 3, S::FAILURE}},
                 {1, 2, 3});
  if (name == "idle")
    return logOf({{1000, 1, S::RUNNING},
                  {2000, 1, S::SUCCESS},
                  {3000, 1, S::IDLE},
                  {4000, 2, S::IDLE},
                  {5000, 3, S::IDLE},
                  {6000, 2, S::RUNNING}},
                 {1, 2, 3});
  if (name == "marking")
    return logOf({{1000, 1, S::SKIPPED},
                  {2000, 1, S::IDLE},
                  {3000, 2, S::RUNNING},
                  {4000, 2, S::IDLE},
                  {5000, 2, S::IDLE},
                  {6000, 3, S::SUCCESS},
                  {7000, 3, S::IDLE},
                  {8000, 4, S::FAILURE},
                  {9000, 4, S::IDLE}},
                 {1, 2, 3, 4});
  if (name == "zero") return logOf({{0, 1, S::RUNNING}, {0, 2, S::RUNNING}, {5000, 1, S::SUCCESS}}, {1, 2});
  if (name == "absorbed")  // the first snapshot takes in IDLEs at later times
    return logOf({{1000, 1, S::RUNNING}, {1800, 2, S::IDLE}, {2500, 1, S::IDLE}, {3000, 2, S::RUNNING}}, {1, 2});
  return nullptr;
}

// A plain function with the signature of Script, so that loading can serve as the setup or as the
// action of a row.
void load(LogPlayer& p, const std::shared_ptr<LogInfo>& log) {
  p.load(log);
}

}  // namespace

// Fixed cases with results written out by hand, so they hold even where the reference player and
// LogPlayer might share a mistake.
class LogPlayerTest : public QObject {
  Q_OBJECT
 private slots:
  // Statuses read as uid:status, with 0 IDLE, 1 RUNNING, 2 SUCCESS and 3 FAILURE. An IDLE that
  // follows one of the last three is held as 11, 12 or 13, so the former result stays visible. The
  // column "current" is the index in the log's transitions, and "emitted" covers the action alone.
  void examples_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<Script>("setup");
    QTest::addColumn<Script>("action");
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("emitted");
    using L = const std::shared_ptr<LogInfo>&;
    const Script loaded = load;

    QTest::newRow("seek to the position is silent")
        << "group" << loaded << Script([](LogPlayer& p, L) { p.seek(1000); }) << "1:1 2:0 3:0" << qint64(1000) << 0
        << QStringList{};
    QTest::newRow("seek before the first time ends at the first time")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.advance(4000); })
        << Script([](LogPlayer& p, L) { p.seek(-50); }) << "1:1 2:0 3:0" << qint64(1000) << 0 << QStringList{"ready"};
    QTest::newRow("step back onto an equal-time group re-applies all of it")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.advance(3000); })
        << Script([](LogPlayer& p, L) { p.previous(false); }) << "1:1 2:1 3:1" << qint64(2000) << 2
        << QStringList{"ready"};
    QTest::newRow("step back inside the group only moves the current transition")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.advance(3000), p.previous(false); })
        << Script([](LogPlayer& p, L) { p.previous(false); }) << "1:1 2:1 3:1" << qint64(2000) << 1 << QStringList{};
    QTest::newRow("step forward inside the group applies nothing twice")
        << "group"
        << Script([](LogPlayer& p, L l) { p.load(l), p.advance(3000), p.previous(false), p.previous(false); })
        << Script([](LogPlayer& p, L) { p.next(false); }) << "1:1 2:1 3:1" << qint64(2000) << 2 << QStringList{"ready"};
    // The single step reaches index 1 and leaves uid 3 at 0, though index 2 has the same time. The
    // advance must apply index 2 as well, and the position becomes 2500, between two transitions.
    QTest::newRow("advance after a step into a group applies the rest of it")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.next(false); })
        << Script([](LogPlayer& p, L) { p.advance(2500); }) << "1:1 2:1 3:1" << qint64(2500) << 2
        << QStringList{"ready"};
    QTest::newRow("step back at the range begin does nothing")
        << "group" << loaded << Script([](LogPlayer& p, L) { p.previous(false); }) << "1:1 2:0 3:0" << qint64(1000) << 0
        << QStringList{};
    QTest::newRow("step back at the first transition, range starting later")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.setTimeRange(2000, 3000), p.seek(1000); })
        << Script([](LogPlayer& p, L) { p.previous(true); }) << "1:1 2:0 3:0" << qint64(1000) << 0 << QStringList{};
    QTest::newRow("advance to a later millisecond than the end rewinds and stops")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.advance(3000); })
        << Script([](LogPlayer& p, L) { p.advance(6000); }) << "1:1 2:0 3:0" << qint64(1000) << 0
        << QStringList{"ready", "stopped"};
    QTest::newRow("advance past the end at the range start only stops")
        << "group" << loaded << Script([](LogPlayer& p, L) { p.advance(6000); }) << "1:1 2:0 3:0" << qint64(1000) << 0
        << QStringList{"stopped"};
    // Both 5500 and the end, 5000, are in millisecond 4 after the first time, so playing goes on;
    // the position is still held to the last transition's time.
    QTest::newRow("advance within the end's millisecond goes on")
        << "group" << loaded << Script([](LogPlayer& p, L) { p.advance(5500); }) << "1:2 2:2 3:3" << qint64(5000) << 5
        << QStringList{"ready"};
    QTest::newRow("step forward from the range's last transition rewinds and stops")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.advance(5000); })
        << Script([](LogPlayer& p, L) { p.next(false); }) << "1:1 2:0 3:0" << qint64(1000) << 0
        << QStringList{"ready", "stopped"};
    QTest::newRow("seek past the range end rewinds and stops")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.setTimeRange(1000, 2000), p.advance(2500); })
        << Script([](LogPlayer& p, L) { p.seek(4500); }) << "1:1 2:0 3:0" << qint64(1000) << 0
        << QStringList{"ready", "stopped"};
    QTest::newRow("a range starting after the position seeks there without stopping")
        << "group" << loaded << Script([](LogPlayer& p, L) { p.setTimeRange(3000, 2000); }) << "1:2 2:1 3:1"
        << qint64(3000) << 3 << QStringList{"ready"};
    QTest::newRow("a range ending before the position rewinds and stops")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.advance(5000); })
        << Script([](LogPlayer& p, L) { p.setTimeRange(1000, 1500); }) << "1:1 2:0 3:0" << qint64(1000) << 0
        << QStringList{"ready", "stopped"};
    QTest::newRow("rewind at the range start only moves the current transition")
        << "group" << Script([](LogPlayer& p, L l) { p.load(l), p.setTimeRange(2000, 3000); })
        << Script([](LogPlayer& p, L) { p.rewind(); }) << "1:1 2:1 3:1" << qint64(2000) << 1 << QStringList{};
    // From index 1 the step passes 2, 3 and 4 and ends at 5. Applying the passed IDLEs shows in
    // uid 1, which goes from 2 to 12.
    QTest::newRow("skipIdle steps over three IDLEs, applying them")
        << "idle" << Script([](LogPlayer& p, L l) { p.load(l), p.next(false); })
        << Script([](LogPlayer& p, L) { p.next(true); }) << "1:12 2:1 3:0" << qint64(6000) << 5 << QStringList{"ready"};
    QTest::newRow("step forward stops on an IDLE without skipIdle")
        << "idle" << Script([](LogPlayer& p, L l) { p.load(l), p.next(false); })
        << Script([](LogPlayer& p, L) { p.next(false); }) << "1:12 2:0 3:0" << qint64(3000) << 2
        << QStringList{"ready"};
    QTest::newRow("skipIdle steps back over IDLEs")
        << "idle" << Script([](LogPlayer& p, L l) { p.load(l), p.advance(6000); })
        << Script([](LogPlayer& p, L) { p.previous(true); }) << "1:2 2:0 3:0" << qint64(2000) << 1
        << QStringList{"ready"};
    // Uid 1 was SKIPPED and falls back to plain 0. Uid 2 gets two IDLEs in a row and keeps its 11
    // through the second.
    QTest::newRow("IDLE marks RUNNING, SUCCESS and FAILURE, not SKIPPED")
        << "marking" << loaded << Script([](LogPlayer& p, L) { p.advance(9000); }) << "1:0 2:11 3:12 4:13"
        << qint64(9000) << 8 << QStringList{"ready"};
    QTest::newRow("a log starting at 0 loads its first statuses")
        << "zero" << Script([](LogPlayer& p, L) { p.clear(); }) << Script(load) << "1:1 2:1" << qint64(0) << 1
        << QStringList{"ready"};
    // The IDLEs at 1800 and 2500 lie after the first time, so uid 1 must read 1 here and not 11.
    QTest::newRow("load when the first snapshot took in later IDLEs")
        << "absorbed" << Script([](LogPlayer&, L) {}) << Script(load) << "1:1 2:0" << qint64(1000) << 0
        << QStringList{"ready"};
  }
  void examples() {
    QFETCH(QString, log);
    QFETCH(Script, setup);
    QFETCH(Script, action);
    QFETCH(QString, statuses);
    QFETCH(qint64, position);
    QFETCH(int, current);
    QFETCH(QStringList, emitted);
    const auto info = exampleLog(log);
    LogPlayer player;
    setup(player, info);
    // Attached after the setup, so signals from loading and positioning do not count towards the
    // expected ones.
    SignalTrail trail(player);
    action(player, info);
    QCOMPARE(describe(kxtest::replay::toStatuses(player.statuses())), statuses);
    QCOMPARE(player.position(), position);
    QCOMPARE(player.currentIndex(), current);
    QCOMPARE(trail.take(), emitted);
  }

  // A cleared player is already at position 0, the very time this log starts at. Loading must
  // still replay both transitions at 0 and announce it exactly once.
  void loadAtZeroIntoClearedPlayer() {
    LogPlayer player;
    player.clear();
    QSignalSpy ready(&player, &LogPlayer::snapshotIsReady);
    player.load(logOf({{0, 1, S::RUNNING}, {0, 2, S::RUNNING}, {5000, 1, S::SUCCESS}}, {1, 2}));
    QCOMPARE(describe(kxtest::replay::toStatuses(player.statuses())), QString("1:1 2:1"));
    QCOMPARE(player.position(), Microseconds(0));
    QCOMPARE(player.currentIndex(), 1);
    QCOMPARE(ready.count(), 1);
  }

  // A group of equal times that a snapshot splits comes back whole on a seek.
  void seekIntoSplitGroup() {
    // Transitions 198 to 203 share one time, and the snapshot step of 200 falls among them.
    // Seeking there from the end must apply the six of them, hence a plain replay of 204
    // transitions and a current index of 203.
    std::vector<LogTransition> transitions;
    for (int i = 0; i < 600; ++i)
      transitions.push_back({1'700'000'000'000'000 + Microseconds(i >= 198 && i <= 203 ? 198 : i) * 1000,
                             std::uint16_t(1 + i % 7), i % 2 == 0 ? S::RUNNING : S::SUCCESS});
    const auto log = logOf(transitions, {1, 2, 3, 4, 5, 6, 7});
    LogPlayer player;
    player.load(log);
    player.seek(transitions.back().timestamp);
    player.seek(transitions[198].timestamp);
    QCOMPARE(describe(kxtest::replay::toStatuses(player.statuses())), describe(kxtest::replay::plainReplay(*log, 204)));
    QCOMPARE(player.currentIndex(), 203);
    QCOMPARE(player.position(), transitions[203].timestamp);
  }

  // The snapshots hold what the player reaches: the idle marking is one rule.
  void snapshotsAgreeOnIdleMarking() {
    const auto log = exampleLog("marking");
    // Step 1 replaces the snapshots built with the default step, so that the last one covers the
    // final transition, index 8.
    log->snapshots = kestrix::BuildLogSnapshots(log->uids, log->transitions, 1);
    // Snapshot statuses follow the order of the uid list and carry no uids, which is why the loop
    // below pairs them by index.
    QCOMPARE(log->snapshots.back().statuses, (std::vector<std::int32_t>{0, 11, 12, 13}));
    QCOMPARE(log->snapshots.back().lastIndex, std::size_t(8));
    LogPlayer player;
    player.load(log);
    player.advance(9000);
    for (std::size_t i = 0; i < log->uids->size(); ++i)
      QCOMPARE(int(player.statuses().at((*log->uids)[i])), log->snapshots.back().statuses[i]);
  }

  // RUNNING, SUCCESS and FAILURE become events, IDLE and SKIPPED do not, so uid 7 has three events
  // from five transitions. A RUNNING lasts until the node's next transition: 25 - 10 = 15 for uid
  // 7 and 41 - 12 = 29 for uid 8.
  void nodeStatistics() {
    const auto log = logOf({{10, 7, S::RUNNING},
                            {12, 8, S::RUNNING},
                            {25, 7, S::SUCCESS},
                            {30, 7, S::IDLE},
                            {31, 7, S::SKIPPED},
                            {40, 7, S::RUNNING},
                            {41, 8, S::FAILURE}},
                           {7, 8});
    LogPlayer player;
    QVERIFY(player.nodeStatistics(7).events.empty());  // no log
    player.load(log);
    player.setTimeRange(30, 5);  // the range plays no part
    const QueryStatistics seven = player.nodeStatistics(7);
    QCOMPARE(seven.events.size(), std::size_t(3));
    QCOMPARE(seven.events[0].transition.timestamp, Microseconds(10));
    QCOMPARE(seven.events[0].duration, Microseconds(15));
    QCOMPARE(seven.events[1].transition.status, S::SUCCESS);
    QCOMPARE(seven.events[1].duration, Microseconds(0));
    QCOMPARE(seven.events[2].duration, Microseconds(0));  // RUNNING with nothing after it
    QCOMPARE(seven.runningTime, Microseconds(15));
    QCOMPARE(seven.successCount, 1);
    QCOMPARE(seven.failureCount, 0);
    const QueryStatistics eight = player.nodeStatistics(8);
    QCOMPARE(eight.runningTime, Microseconds(29));
    QCOMPARE(eight.failureCount, 1);
    QVERIFY(player.nodeStatistics(9).events.empty());

    // Merging appends: the events of uid 8 follow the three of uid 7, although its first, at 12,
    // is earlier than two of them. Times and counts are added, 15 + 29 = 44.
    QueryStatistics merged = seven;
    merged.merge(eight);
    QCOMPARE(merged.events.size(), std::size_t(5));
    QCOMPARE(merged.events[3].transition.uid, std::uint16_t(8));
    QCOMPARE(merged.runningTime, Microseconds(44));
    QCOMPARE(merged.successCount, 1);
    QCOMPARE(merged.failureCount, 1);
  }

  // Without a log the operations are silent and change no statuses, while transitions() throws,
  // having no list to refer to.
  void withoutLog() {
    LogPlayer player;
    QCOMPARE(player.currentIndex(), -1);
    QSignalSpy ready(&player, &LogPlayer::snapshotIsReady);
    QSignalSpy stopped(&player, &LogPlayer::stopped);
    player.seek(5);
    player.advance(5);
    player.next(true);
    player.previous(true);
    player.rewind();
    player.setTimeRange(0, 10);
    QCOMPARE(ready.count() + stopped.count(), 0);
    QVERIFY(player.statuses().empty());
    QString message;
    try {
      player.transitions();
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    QCOMPARE(message, QString("invalid access to transitions"));

    // The same player must work normally after those calls, and clear() must then take it back to
    // the state without a log, range included.
    player.load(exampleLog("group"));
    QCOMPARE(player.currentIndex(), 0);
    QCOMPARE(player.transitions().size(), std::size_t(6));
    player.clear();
    QCOMPARE(player.currentIndex(), -1);
    QVERIFY(player.statuses().empty());
    QCOMPARE(player.position(), Microseconds(0));
    QCOMPARE(player.rangeDuration(), Microseconds(0));
  }
};

// The Q_OBJECT classes are declared in this source file, so its moc file has to be included here,
// after them.
KX_TEST(LogPlayerReferenceTest)
KX_TEST(LogPlayerTest)
#include "tst_log_player.moc"
