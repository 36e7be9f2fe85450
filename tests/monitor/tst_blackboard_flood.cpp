// Monitor mode against a peer whose blackboard is too big to show between two polls: 200,000
// numbers in one entry, answered at every poll while the panel shows it. The window must keep
// answering, its memory must stay flat, and the panel must show the peer's latest value.
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardItem>
#include <QTimer>
#include <atomic>
#include <thread>

#include "kx_sanitizer.h"
#include "kx_test.h"
#include "monitor/BlackboardModel.h"
#include "monitor/BlackboardWidget.h"
#include "monitor_mode_fixture.h"

using kxtest::MonitorHost;
using Json = nlohmann::json;

namespace {

constexpr int kNumbers = 200000;
// Long enough for deliveries that pile up to show: each refresh of the panel takes longer than
// a poll, so before the newest value won, memory grew by tens of megabytes a second and the event
// loop spent many seconds in one turn.
constexpr int kFloodMs = 8000;
constexpr double kMaxGrowthMiB = 100.0;
constexpr qint64 kMaxTurnMs = 2000;

double residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0.0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

Json scan(int count, double offset) {
  Json numbers = Json::array();
  for (int i = 0; i < count; ++i) numbers.push_back(offset + i * 0.001);
  return Json{{"A", {{"scan", std::move(numbers)}}}};
}

// The rows of the "scan" entry under blackboard "A"; null until it is shown.
QStandardItem* scanRow(BlackboardWidget* panel) {
  QStandardItem* board = panel->blackboardModel()->root()->child(0, 0);
  return board ? board->child(0, 0) : nullptr;
}

}  // namespace

class BlackboardFloodTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QSettings().clear(); }

  void newestBlackboardWins() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheMemory);
    MonitorHost host;
    // The fake takes a while to pack the value on a busy machine.
    host.client().setReplyTimeout(5000);
    host.fake->setBlackboard(scan(kNumbers, 0.5));
    QVERIFY(host.connect());
    BlackboardWidget* panel = host.mode->blackboardPanel();
    panel->resize(400, 800);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    TreeModel* trees = host.mode->treesPanel()->treeModel();
    QVERIFY(trees->setData(trees->index(0, 1, trees->index(0, 0)), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(QTest::qWaitFor(
        [&] {
          QStandardItem* row = scanRow(panel);
          return row && row->rowCount() == kNumbers;
        },
        30000));

    // From the first delivery on: the longest gap between two ticks of a short timer is the
    // longest turn of the event loop; memory is read on a thread of its own, as the turns it
    // would grow in are the long ones.
    const double start = residentMiB();
    std::atomic<double> peak = start;
    std::atomic<bool> flooding = true;
    std::thread sampler([&] {
      while (flooding) {
        peak = std::max(peak.load(), residentMiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    qint64 longestTurn = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestTurn = std::max(longestTurn, sinceTick.restart()); });
    const int asked = host.fake->count('B');
    sinceTick.start();
    ticker.start();
    QTest::qWait(kFloodMs);
    flooding = false;
    sampler.join();
    const int requests = host.fake->count('B') - asked;

    // The peer shrinks the value: the panel shows it soon after, not after the older ones.
    QElapsedTimer sinceChange;
    sinceChange.start();
    host.fake->setBlackboard(scan(3, 7.5));
    QVERIFY(QTest::qWaitFor(
        [&] {
          QStandardItem* row = scanRow(panel);
          return row && row->rowCount() == 3;
        },
        10000));
    const qint64 shown = sinceChange.elapsed();
    ticker.stop();
    qInfo(
        "resident %.0f MiB after the first delivery, at most %.0f MiB after; longest turn %lld ms; %d requests; "
        "new value shown after %lld ms",
        start, peak.load(), longestTurn, requests, shown);
    QVERIFY2(requests > 0, "the blackboard was not asked for again");
    QVERIFY2(peak - start < kMaxGrowthMiB,
             qPrintable(QStringLiteral("grew from %1 to %2 MiB").arg(start).arg(peak.load())));
    QVERIFY2(longestTurn < kMaxTurnMs, qPrintable(QStringLiteral("a turn of %1 ms").arg(longestTurn)));
    QVERIFY2(shown < 5000, qPrintable(QStringLiteral("shown after %1 ms").arg(shown)));
    QCOMPARE(scanRow(panel)->child(2, 1)->text(), QStringLiteral("7.502"));
  }
};

KX_TEST(BlackboardFloodTest)
#include "tst_blackboard_flood.moc"
