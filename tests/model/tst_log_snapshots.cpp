/*
 * Checks how a recorded list of status transitions becomes snapshots taken at a fixed step, so
 * that a later position can be reached without replaying the log from its start. The snapshots
 * hold one status per uid, in the order of the uid list, and the index of the last transition they
 * include. An IDLE is stored in a form that remembers the status before it, by a rule that is
 * tested alone first and then through the snapshots.
 */
#include "kx_test.h"
#include "model/log_snapshots.h"

using namespace kestrix;
using S = BT::NodeStatus;

namespace {

std::shared_ptr<std::vector<std::uint16_t>> uidList(std::vector<std::uint16_t> uids) {
  return std::make_shared<std::vector<std::uint16_t>>(std::move(uids));
}

}  // namespace

class LogSnapshotsTest : public QObject {
  Q_OBJECT
 private slots:
  void statusRule_data() {
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("incoming");
    QTest::addColumn<int>("stored");
    // IDLE after 1, 2 or 3 is stored as that status plus 10, so RUNNING gives 11. After another
    // status it stays plain 0, except that an idle-from value is kept, as 12 shows below.
    QTest::newRow("idle after running") << 1 << 0 << 11;
    QTest::newRow("idle after success") << 2 << 0 << 12;
    QTest::newRow("idle after failure") << 3 << 0 << 13;
    QTest::newRow("idle after idle") << 0 << 0 << 0;
    QTest::newRow("idle after skipped") << 4 << 0 << 0;
    QTest::newRow("idle again after success") << 12 << 0 << 12;
    QTest::newRow("idle after unnamed value") << 7 << 0 << 0;
    QTest::newRow("running after idle-from") << 12 << 1 << 1;
    QTest::newRow("skipped") << 2 << 4 << 4;
  }
  void statusRule() {
    QFETCH(int, held);
    QFETCH(int, incoming);
    QFETCH(int, stored);
    QCOMPARE(int(statusAfterTransition(static_cast<S>(held), static_cast<S>(incoming))), stored);
  }

  void everyStepTransitions() {
    auto uids = uidList({1, 2});
    std::vector<LogTransition> transitions;
    for (int i = 0; i < 450; ++i)
      transitions.push_back(LogTransition{1000 + i, std::uint16_t(1 + i % 2), i % 3 == 0 ? S::RUNNING : S::SUCCESS});
    // A step of 200 over 450 transitions gives snapshots at the indices 0, 200 and 400, with the
    // timestamps 1000, 1200 and 1400.
    auto snapshots = BuildLogSnapshots(uids, transitions, 200);
    QCOMPARE(snapshots.size(), std::size_t(3));
    QCOMPARE(snapshots[0].timestamp, std::int64_t(1000));
    QCOMPARE(snapshots[1].timestamp, std::int64_t(1200));
    QCOMPARE(snapshots[2].timestamp, std::int64_t(1400));
    for (const auto& snapshot : snapshots) {
      QCOMPARE(snapshot.uids.get(), uids.get());  // shared, not copied
      QCOMPARE(snapshot.statuses.size(), std::size_t(2));
    }
    // The first snapshot already includes transition 0, which sets uid 1 to RUNNING. Uid 2 has had
    // no transition yet and stays IDLE.
    QCOMPARE(snapshots[0].statuses, (std::vector<std::int32_t>{1, 0}));
    QCOMPARE(snapshots[0].lastIndex, std::size_t(0));
    QCOMPARE(snapshots[2].lastIndex, std::size_t(400));
  }

  void idleRunIsTakenIn() {
    auto uids = uidList({7});
    std::vector<LogTransition> transitions;
    for (int i = 0; i < 450; ++i) {
      const bool idle = i >= 201 && i <= 205;
      transitions.push_back(LogTransition{i * 10, 7, idle ? S::IDLE : (i == 200 ? S::SUCCESS : S::RUNNING)});
    }
    auto snapshots = BuildLogSnapshots(uids, transitions, 200);
    QCOMPARE(snapshots.size(), std::size_t(3));
    // The snapshot due at index 200 goes on through the IDLE transitions right behind it, up to
    // 205, so its time is 205 * 10. The SUCCESS at 200 followed by IDLE gives 12.
    QCOMPARE(snapshots[1].timestamp, std::int64_t(2050));
    QCOMPARE(snapshots[1].lastIndex, std::size_t(205));  // the last IDLE taken in
    QCOMPARE(snapshots[1].statuses, (std::vector<std::int32_t>{12}));
    // The run does not shift the grid: the next snapshot is still due at index 400.
    QCOMPARE(snapshots[2].timestamp, std::int64_t(4000));
  }

  void idleMarking() {
    auto uids = uidList({1, 2, 3});
    const std::vector<LogTransition> transitions{{1, 1, S::RUNNING}, {2, 1, S::SUCCESS}, {3, 1, S::IDLE},
                                                 {4, 2, S::IDLE},    {5, 3, S::SKIPPED}, {6, 3, S::IDLE},
                                                 {7, 1, S::IDLE},    {8, 99, S::FAILURE}};
    auto snapshots = BuildLogSnapshots(uids, transitions, 4);
    QCOMPARE(snapshots.size(), std::size_t(2));
    QCOMPARE(snapshots[0].timestamp, std::int64_t(1));
    // A further IDLE keeps 12; an IDLE after SKIPPED is plain IDLE; uid 99 is not in the list.
    QCOMPARE(snapshots[1].timestamp, std::int64_t(7));
    QCOMPARE(snapshots[1].statuses, (std::vector<std::int32_t>{12, 0, 0}));
  }

  void degenerateInputs() {
    QVERIFY(BuildLogSnapshots(uidList({1}), {}, 200).empty());
    // Without a uid list the snapshots are still made, but they hold no statuses.
    auto noList = BuildLogSnapshots(nullptr, {{5, 1, S::RUNNING}}, 200);
    QCOMPARE(noList.size(), std::size_t(1));
    QVERIFY(noList[0].statuses.empty());
  }

  void metaTypeRegistered() {
    // Qt finds a type by name once it has been registered, so this call has to come before
    // fromName, which needs the full name with its namespace.
    registerLogTypes();
    const QMetaType type = QMetaType::fromName("kestrix::LogTransition");
    QVERIFY(type.isValid());
    QCOMPARE(type, QMetaType::fromType<LogTransition>());
    const QVariant value = QVariant::fromValue(LogTransition{5, 3, S::FAILURE});
    QCOMPARE(value.value<LogTransition>().uid, std::uint16_t(3));
  }
};

KX_TEST(LogSnapshotsTest)
#include "tst_log_snapshots.moc"
