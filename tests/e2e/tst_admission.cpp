#include <QHostAddress>
#include <QTcpServer>
#include <optional>

#include "kx_listening_sockets.h"
#include "kx_test.h"
#include "program_test.h"

// The program listens on the loopback interface alone and turns web pages away.
class AdmissionTest : public kxtest::ProgramTest {
  Q_OBJECT
 private slots:
  void loopbackOnly() {
    QStringList expected{"127.0.0.1"};
    if (kxtest::hasIpv6Loopback()) expected << "::1";
    expected.sort();
    QCOMPARE(kxtest::listeningAddresses(program.port()), expected);
  }

  void originIsRefused() {
    kxtest::AutomationClient page("http://example.com");
    QVERIFY(!page.open("127.0.0.1", program.port()));
    QVERIFY2(page.lastError().contains("403"), qPrintable(page.lastError()));
    QTRY_VERIFY(program.standardError().contains("Rejected connection with Origin header: \"http://example.com\""));
    // The connected client goes on.
    QVERIFY(program.client().exists("mainWindow").valueOr(false));
  }

  void ipv6Loopback() {
    if (!kxtest::hasIpv6Loopback()) QSKIP("no IPv6 loopback on this machine");
    kxtest::AutomationClient client;
    QVERIFY2(client.open("::1", program.port()), qPrintable(client.lastError()));
    QVERIFY(client.exists("mainWindow").valueOr(false));
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

// A start whose port something took on one loopback address is made again on another port, so
// the tests above judge a program that listens on both.
class ProgramPortTest : public QObject {
  Q_OBJECT
 private slots:
  void takenPortIsReplaced_data() {
    QTest::addColumn<QString>("held");
    QTest::newRow("::1 by a listener") << "listener6";
    QTest::newRow("::1 by a connection's own end") << "connection6";
    QTest::newRow("127.0.0.1 by a listener") << "listener4";
  }
  void takenPortIsReplaced() {
    QFETCH(QString, held);
    const bool ipv6 = kxtest::hasIpv6Loopback();
    if (held != "listener4" && !ipv6) QSKIP("no IPv6 loopback on this machine");
    std::optional<kxtest::Ipv6LoopbackHolder> holder6;
    QTcpServer holder4;
    quint16 port = 0;
    if (held == "listener4") {
      QVERIFY(holder4.listen(QHostAddress::LocalHost, 0));
      port = holder4.serverPort();
    } else {
      holder6.emplace(held == "listener6" ? kxtest::Ipv6LoopbackHolder::By::Listener
                                          : kxtest::Ipv6LoopbackHolder::By::Connection);
      port = holder6->port();
      QVERIFY(port != 0);
    }
    kxtest::KestrixProcess program;
    program.preferPort(port);
    QVERIFY2(program.start(), qPrintable(program.failure()));
    // At least one more start; another process of a parallel run may take the next port too.
    QVERIFY(program.portsTried().size() >= 2);
    QCOMPARE(program.portsTried().front(), port);
    QCOMPARE(program.port(), program.portsTried().back());
    QStringList expected{"127.0.0.1"};
    if (ipv6) expected << "::1";
    QCOMPARE(kxtest::listeningAddresses(program.port()), expected);
    QVERIFY(program.client().exists("mainWindow").valueOr(false));
    QVERIFY2(program.quit(), qPrintable(program.failure()));
  }
};

KX_TEST(AdmissionTest)
KX_TEST(ProgramPortTest)

#include "tst_admission.moc"
