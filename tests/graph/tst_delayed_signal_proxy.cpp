#include <QElapsedTimer>
#include <QSignalSpy>

#include "graph/DelayedSignalProxy.h"
#include "kx_test.h"

using kestrix::DelayedSignalProxy;

class DelayedSignalProxyTest : public QObject {
  Q_OBJECT
 private slots:
  void burstGivesOneSignalNotBeforeTheDelay() {
    DelayedSignalProxy proxy(100);
    QSignalSpy spy(&proxy, &DelayedSignalProxy::delayedSignal);
    QElapsedTimer clock;
    qint64 firedAt = -1;
    connect(&proxy, &DelayedSignalProxy::delayedSignal, this, [&] { firedAt = clock.elapsed(); });
    // Triggers with turns of the event loop between them, all before the emission: however slowly
    // the loop turns, they make one burst.
    clock.start();
    int triggers = 0;
    for (; triggers < 10 && spy.isEmpty(); ++triggers) {
      proxy.triggerSignal();
      QCoreApplication::processEvents();
    }
    QVERIFY2(triggers > 1, "the delay passed before a second trigger");
    QVERIFY(QTest::qWaitFor([&] { return !spy.isEmpty(); }, kxtest::kStateWaitMs));
    QCOMPARE(spy.count(), 1);
    QVERIFY2(firedAt >= 100, qPrintable(QString::number(firedAt)));
    // The burst is over: nothing else is waiting to follow.
    QVERIFY(!proxy.isPending());
  }

  void triggerAfterEmissionStartsANewCycle() {
    DelayedSignalProxy proxy(100);
    QSignalSpy spy(&proxy, &DelayedSignalProxy::delayedSignal);
    QElapsedTimer clock;
    // Re-trigger from inside the first emission (the spy has already counted it), the earliest
    // moment a new cycle can start.
    connect(&proxy, &DelayedSignalProxy::delayedSignal, this, [&] {
      if (spy.count() == 1) {
        clock.start();
        proxy.triggerSignal();
      }
    });
    proxy.triggerSignal();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    QVERIFY(clock.elapsed() >= 100);
  }

  void deletedWhileWaitingEmitsNothing() {
    auto* proxy = new DelayedSignalProxy(30);
    int emitted = 0;
    connect(proxy, &DelayedSignalProxy::delayedSignal, this, [&] { ++emitted; });
    proxy->triggerSignal();
    delete proxy;
    QTest::qWait(100);
    QCOMPARE(emitted, 0);
  }

  // A flush gives the waiting emission at once and ends the burst; without one it does nothing.
  void flushEmitsTheWaitingSignalNow() {
    DelayedSignalProxy proxy(50);
    QSignalSpy spy(&proxy, &DelayedSignalProxy::delayedSignal);
    proxy.flush();
    QCOMPARE(spy.count(), 0);
    proxy.triggerSignal();
    proxy.triggerSignal();
    QVERIFY(proxy.isPending());
    proxy.flush();
    QCOMPARE(spy.count(), 1);
    QVERIFY(!proxy.isPending());
    proxy.flush();
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
    // The next trigger starts a burst of its own.
    proxy.triggerSignal();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
  }

  void defaultProxyIsAMetaTypeWithTwentyMilliseconds() {
    const QMetaType type = QMetaType::fromType<DelayedSignalProxy*>();
    QVERIFY(type.isValid());
    QVERIFY(type.flags() & QMetaType::PointerToQObject);
    DelayedSignalProxy proxy;
    QCOMPARE(proxy.parent(), nullptr);
    QSignalSpy spy(&proxy, &DelayedSignalProxy::delayedSignal);
    QElapsedTimer clock;
    clock.start();
    proxy.triggerSignal();
    QVERIFY(spy.wait(5000));
    QVERIFY(clock.elapsed() >= 20);
  }
};

KX_TEST(DelayedSignalProxyTest)
#include "tst_delayed_signal_proxy.moc"
