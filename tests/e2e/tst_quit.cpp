#include <QFile>
#include <QProcess>

#include "FakeMonitorServer.h"
#include "e2e_support.h"
#include "kx_test.h"
#include "program_test.h"
#include "tests/support/kx_big_tree.h"

// "quit" answers success only when the program is going to end. Closing the window while Monitor
// mode shows a live connection asks "Exiting monitor mode", which a headless run answers no: quit
// then fails naming the question, and the program runs on, still connected. Once nothing asks,
// quit ends it.
class QuitTest : public kxtest::ProgramTest {
  Q_OBJECT

  bool connected() { return call("get_project_info").result.value("tree_count").toInt() > 0; }

 private slots:
  void refusedWhileConnectedThenEnds() {
    QFile tree(QStringLiteral(KX_TEST_DATA_DIR "/../../support/data/monitor_demo.xml"));
    QVERIFY(tree.open(QIODevice::ReadOnly));
    kxtest::FakeMonitorServer monitor(tree.readAll());
    QVERIFY(monitor.start());
    QCOMPARE(call("switch_mode", {{"mode", "Monitor"}}).result.value("success"), QJsonValue(true));
    kxtest::AutomationClient& client = program.client();
    QVERIFY(client.setValue("@name:lineEditHost", "127.0.0.1"));
    QVERIFY(client.setValue("@name:lineEditPort", QString::number(monitor.port())));
    QVERIFY(client.click("@name:buttonConnect"));
    QVERIFY2(kxtest::pollUntil([&] { return connected(); }, 10000), "no connection to the monitor server");

    const kxtest::Reply refused = call("quit");
    QVERIFY(!refused.success);
    QCOMPARE(refused.code, QString("INVOCATION_FAILED"));
    QVERIFY2(refused.message.contains("\"Exiting monitor mode\""), qPrintable(refused.message));
    QTest::qWait(500);  // past the time a quit would have taken
    QCOMPARE(program.process()->state(), QProcess::Running);
    QCOMPARE(call("get_current_mode").result.value("mode"), QJsonValue("Monitor"));
    QVERIFY(connected());
    QVERIFY(program.standardError().contains("[headless] \"Exiting monitor mode\""));

    QVERIFY(client.click("@name:buttonConnect"));
    QVERIFY(kxtest::pollUntil(
        [&] { return client.getText("@name:labelConnectionStatus").valueOr(QString()) == "Disconnected."; }, 10000));
    QVERIFY2(program.quit(), qPrintable(program.failure()));
  }
};

// "quit" that comes while the file given on the command line is still opening: building the view
// of a big tree turns the event loop by hand, so the connection and the quit are served before the
// program's own event loop has started. The answer is success only when the program then ends; a
// failure says why it runs on.
class QuitAtStartUpTest : public QObject {
  Q_OBJECT
 private slots:
  void whileTheStartUpFileOpens() {
    kxtest::KestrixProcess program({"$T/big.xml"});
    QVERIFY(kxtest::writeBigTree(program.home().path() + "/big.xml", 20000));
    QVERIFY2(program.start(), qPrintable(program.failure()));
    const pantomat::ClientResult<> quit = program.client().quit();
    if (!quit) {
      QVERIFY2(quit.error().message.contains("keeps running"), qPrintable(quit.error().message));
      QCOMPARE(program.process()->state(), QProcess::Running);
      return;
    }
    // The rest of the tree is still built before the program ends.
    const kxtest::Run run = kxtest::finish(*program.process());
    QVERIFY2(run.finished, qPrintable("quit answered success, but the program still ran when the wait ended:\n" +
                                      QString::fromLocal8Bit(run.err.right(3000))));
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // Which of the two moments it came at: before the window was shown, or after.
    qInfo("%s", run.err.contains("[STARTUP] Quit while starting") ? "quit came while the file opened"
                                                                  : "quit came once the window was shown");
  }
};

KX_TEST(QuitTest)
KX_TEST(QuitAtStartUpTest)

#include "tst_quit.moc"
