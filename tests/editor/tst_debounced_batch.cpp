/*
 * Runs a debounced batch against the real clock and checks which keys reach its callback, how they
 * are grouped and when. The waits go through QTest::qWait, which keeps the event loop turning, so
 * flushes can arrive while a test is still adding keys. Each callback records into locals of its
 * test, declared ahead of the batch so that they outlive it.
 */
#include <QElapsedTimer>
#include <memory>

#include "editor/DebouncedBatch.h"
#include "kx_test.h"

using Batch = kestrix::DebouncedBatch<QString>;
using Flushes = std::vector<std::set<QString>>;

namespace {

// Adds the keys with the given pause before each; false when the machine stalled so long that a
// pause meant to stay inside the interval did not (the timing would then prove nothing).
bool addPaced(Batch& batch, const QStringList& keys, int pauseMs, int mustStayBelowMs) {
  QElapsedTimer clock;
  for (const QString& key : keys) {
    // Restarted for each key, so one long pause counts, not the sum of them.
    clock.start();
    QTest::qWait(pauseMs);
    if (mustStayBelowMs > 0 && clock.elapsed() >= mustStayBelowMs) return false;
    batch.add(key);
  }
  return true;
}

}  // namespace

class DebouncedBatchTest : public QObject {
  Q_OBJECT
 private slots:
  void bursts_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("flushCount");
    QTest::newRow("same key three times") << QStringList{"a", "a", "a"} << 5 << 1;
    QStringList many;
    // Twenty keys from k19 down to k00: 200 ms of adding spans four 50 ms intervals, so a wait not
    // restarted by each add would flush early.
    for (int i = 19; i >= 0; --i) many << QString("k%1").arg(i, 2, 10, QChar('0'));
    QTest::newRow("every 10 ms for 200 ms") << many << 10 << 1;
    QTest::newRow("80 ms apart") << QStringList{"x", "y"} << 80 << 2;
  }
  void bursts() {
    QFETCH(QStringList, keys);
    QFETCH(int, pauseMs);
    QFETCH(int, flushCount);
    const bool oneBurst = flushCount == 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      Flushes flushes;
      QElapsedTimer sinceLastAdd;
      qint64 delay = -1;
      Batch batch(
          50,
          [&](const std::set<QString>& keys) {
            flushes.push_back(keys);
            delay = sinceLastAdd.elapsed();
          },
          nullptr);
      // A stalled attempt drops its batch half filled; the next starts with a new batch and an
      // empty list.
      if (!addPaced(batch, keys, pauseMs, oneBurst ? 45 : 0)) continue;
      sinceLastAdd.start();
      QTRY_COMPARE_WITH_TIMEOUT(flushes.size(), size_t(flushCount), 2000);
      // More than two intervals, so that a surplus flush would show in the second count.
      QTest::qWait(120);
      QCOMPARE(flushes.size(), size_t(flushCount));
      if (oneBurst) {
        const std::set<QString> expected(keys.begin(), keys.end());
        QCOMPARE(flushes.front(), expected);  // each key once, ascending
        QVERIFY2(delay >= 45, qPrintable(QString("flushed %1 ms after the last add").arg(delay)));
      } else {
        QCOMPARE(flushes[0], std::set<QString>{"x"});
        QCOMPARE(flushes[1], std::set<QString>{"y"});
      }
      return;
    }
    QSKIP("the machine kept stalling longer than the interval");
  }

  void keyAddedDuringFlushGoesToNextBatch() {
    Flushes flushes;
    std::unique_ptr<Batch> batch;
    // The callback reaches the batch through the pointer declared above, which is set before any
    // key is added.
    batch = std::make_unique<Batch>(
        20,
        [&](const std::set<QString>& keys) {
          flushes.push_back(keys);
          // The second flush lacks "first", so the chain ends at two.
          if (keys.count("first")) batch->add("second");
        },
        nullptr);
    batch->add("first");
    QTRY_COMPARE_WITH_TIMEOUT(flushes.size(), size_t(2), 2000);
    QCOMPARE(flushes[0], std::set<QString>{"first"});
    QCOMPARE(flushes[1], std::set<QString>{"second"});
  }

  void destroyedWithPendingKeysCallsNothing() {
    int calls = 0;
    QObject owner;
    auto* batch = new Batch(
        20, [&](const std::set<QString>&) { ++calls; }, &owner);
    QTest::qWait(40);  // no addition, no callback
    QCOMPARE(calls, 0);
    batch->add("pending");
    delete batch;
    // Three intervals, time enough for a leftover flush to show.
    QTest::qWait(60);
    QCOMPARE(calls, 0);
  }
};

KX_TEST(DebouncedBatchTest)
#include "tst_debounced_batch.moc"
