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

KX_TEST(AdmissionTest)

#include "tst_admission.moc"
