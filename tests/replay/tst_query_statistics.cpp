#include <QStringList>

#include "kx_replay_workload.h"
#include "kx_test.h"
#include "replay/LogPlayer.h"
#include "replay_fixtures.h"

using kestrix::LogTransition;
using kxtest::replay::logOf;
using S = BT::NodeStatus;
using Uids = std::vector<std::uint16_t>;

Q_DECLARE_METATYPE(Uids)

namespace {

// "time/uid/status+duration" per event and the three totals, for readable failures.
QString describe(const QueryStatistics& statistics) {
  QStringList parts;
  for (const QueryEvent& e : statistics.events)
    parts << QStringLiteral("%1/%2/%3+%4")
                 .arg(e.transition.timestamp)
                 .arg(e.transition.uid)
                 .arg(int(e.transition.status))
                 .arg(e.duration);
  return QStringLiteral("[%1] running %2 successes %3 failures %4")
      .arg(parts.join(QLatin1Char(' ')))
      .arg(statistics.runningTime)
      .arg(statistics.successCount)
      .arg(statistics.failureCount);
}

QueryStatistics mergedNodeStatistics(const LogPlayer& player, const Uids& uids) {
  QueryStatistics merged;
  for (std::uint16_t uid : uids) merged.merge(player.nodeStatistics(uid));
  return merged;
}

// A small generated log: 24 tree nodes, 3 strangers (65535 down to 65533), about 4,000 transitions.
std::shared_ptr<kestrix::LogInfo> generatedLog(std::uint64_t seed) {
  kxtest::replay::WorkloadShape shape;
  shape.mainTreeNodes = 16;
  shape.armTreeNodes = 8;
  shape.transitions = 4000;
  shape.strangerUids = 3;
  shape.strangerPercent = 5;
  shape.firstTime = 1'000'000;
  shape.seed = seed;
  return kxtest::replay::makeLog(shape);
}

}  // namespace

class QueryStatisticsTest : public QObject {
  Q_OBJECT
 private slots:
  void sameAsMergedNodeStatistics_data() {
    QTest::addColumn<Uids>("uids");
    Uids everyNode;
    for (std::uint16_t uid = 1; uid <= 24; ++uid) everyNode.push_back(uid);
    everyNode.insert(everyNode.end(), {65535, 65534, 65533});
    QTest::newRow("one uid") << Uids{5};
    QTest::newRow("several, out of uid order") << Uids{17, 3, 9, 1};
    QTest::newRow("a uid listed twice") << Uids{4, 7, 4};
    QTest::newRow("the same uid three times") << Uids{6, 6, 6};
    QTest::newRow("uids without events") << Uids{0, 60000, 25};
    QTest::newRow("events and no events mixed") << Uids{0, 12, 60000, 2};
    QTest::newRow("strangers outside the uid list") << Uids{65535, 65533};
    QTest::newRow("every node") << everyNode;
    QTest::newRow("no uid") << Uids{};
  }
  void sameAsMergedNodeStatistics() {
    QFETCH(Uids, uids);
    for (std::uint64_t seed : {1u, 2u}) {
      LogPlayer player;
      player.load(generatedLog(seed));
      player.setTimeRange(player.rangeStart() + 100'000, 50'000);  // the range plays no part
      const QueryStatistics expected = mergedNodeStatistics(player, uids);
      QCOMPARE(describe(player.queryStatistics(uids)), describe(expected));
      // However the walk is split: ranges end inside spells, between a node's RUNNING and the
      // transition that ends it, and in ranges where a node has no transition at all.
      for (int parts : {0, 2, 3, 7, 64})
        QCOMPARE(describe(kestrix::queryStatistics(player.transitions(), uids, parts)), describe(expected));
    }
  }

  // The node's last transitions decide the open spells: a RUNNING with nothing after it lasts 0,
  // and one closed by an IDLE or SKIPPED lasts until then.
  void lastTransitions() {
    const auto log = logOf({{10, 7, S::RUNNING},
                            {12, 8, S::RUNNING},
                            {15, 9, S::RUNNING},
                            {25, 7, S::SUCCESS},
                            {40, 8, S::FAILURE},
                            {41, 9, S::SKIPPED},
                            {50, 7, S::RUNNING},
                            {60, 8, S::IDLE},
                            {61, 8, S::RUNNING}},
                           {7, 8, 9});
    LogPlayer player;
    player.load(log);
    const Uids uids{9, 7, 8};
    const QueryStatistics got = player.queryStatistics(uids);
    QCOMPARE(describe(got), describe(mergedNodeStatistics(player, uids)));
    QCOMPARE(describe(got), QStringLiteral("[15/9/1+26 10/7/1+15 25/7/2+0 50/7/1+0 12/8/1+28 40/8/3+0 61/8/1+0] "
                                           "running 69 successes 1 failures 1"));
  }

  // A spell opened in the first range and ended in the last, with ranges between that do not
  // hold the node; more ranges than transitions.
  void splitWalks_data() {
    QTest::addColumn<int>("parts");
    for (int parts : {1, 2, 3, 4, 5, 6, 9})
      QTest::newRow(qPrintable(QString::number(parts))) << parts;
  }
  void splitWalks() {
    QFETCH(int, parts);
    std::vector<LogTransition> transitions{{10, 7, S::RUNNING}, {11, 8, S::RUNNING}, {12, 8, S::SUCCESS},
                                           {13, 9, S::RUNNING}, {14, 9, S::FAILURE}, {15, 8, S::RUNNING},
                                           {16, 7, S::IDLE},    {17, 7, S::RUNNING}};
    const QueryStatistics got = kestrix::queryStatistics(transitions, {7, 8, 7}, parts);
    QCOMPARE(describe(got), QStringLiteral("[10/7/1+6 17/7/1+0 11/8/1+1 12/8/2+0 15/8/1+0 10/7/1+6 17/7/1+0] "
                                           "running 13 successes 1 failures 0"));
    QVERIFY(kestrix::queryStatistics({}, {7}, parts).events.empty());
  }

  void example() {
    // uid 7: RUNNING at 10, SUCCESS at 25; uid 8: RUNNING at 12, FAILURE at 40.
    const auto log = logOf({{10, 7, S::RUNNING}, {12, 8, S::RUNNING}, {25, 7, S::SUCCESS}, {40, 8, S::FAILURE}}, {7, 8});
    LogPlayer player;
    player.load(log);
    const QueryStatistics got = player.queryStatistics({8, 7, 8});
    QCOMPARE(got.events.size(), std::size_t(6));
    QCOMPARE(got.runningTime, Microseconds(28 + 15 + 28));
    QCOMPARE(got.runningTime, Microseconds(71));
    QCOMPARE(got.successCount, 1);
    QCOMPARE(got.failureCount, 2);
    QCOMPARE(got.events[0].transition.uid, std::uint16_t(8));
    QCOMPARE(got.events[2].transition.uid, std::uint16_t(7));
    QCOMPARE(got.events[4].transition.uid, std::uint16_t(8));
  }

  void withoutLog() {
    LogPlayer player;
    const QueryStatistics got = player.queryStatistics({1, 2});
    QVERIFY(got.events.empty());
    QCOMPARE(got.runningTime, Microseconds(0));
    player.load(generatedLog(3));
    player.clear();
    QVERIFY(player.queryStatistics({1, 2}).events.empty());
  }
};

KX_TEST(QueryStatisticsTest)
#include "tst_query_statistics.moc"
