#include "e2e_commands.h"
#include "kx_test.h"
#include "program_test.h"

// Switching modes by name: the answer repeats the name as sent, and get_current_mode tells where
// the program is, which depends on the modes this build hosts (each has its button in the left
// column).
class ModesTest : public kxtest::ProgramTest {
  Q_OBJECT
  bool hosted(const QString& button) { return program.client().isVisible("mainWindow/" + button).valueOr(false); }

 private slots:
  void wrongCase() {
    const kxtest::Reply reply = call("switch_mode", {{"mode", "replay"}});
    QVERIFY(!reply.success);
    QCOMPARE(reply.message, QString("Invalid mode 'replay'. Use 'Editor', 'Monitor', or 'Replay'"));
    QCOMPARE(reply.code, QString(""));
    QCOMPARE(call("get_current_mode").result, QJsonObject({{"mode", "Editor"}}));
  }

  void switchByName_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("name");    // the mode's own name
    QTest::addColumn<QString>("button");  // its button, visible when the build hosts it
    QTest::newRow("Replay") << "Replay"
                            << "Log Replay"
                            << "toolButtonLogMode";
    QTest::newRow("Monitor") << "Monitor"
                             << "Monitor"
                             << "toolButtonMonitorMode";
    QTest::newRow("Log Replay") << "Log Replay"
                                << "Log Replay"
                                << "toolButtonLogMode";
  }
  void switchByName() {
    QFETCH(QString, mode);
    QFETCH(QString, name);
    QFETCH(QString, button);
    QVERIFY(program.client().exists("mainWindow/" + button).valueOr(false));
    const kxtest::Reply reply = call("switch_mode", {{"mode", mode}});
    QCOMPARE(reply.result, QJsonObject({{"success", true}, {"mode", mode}}));
    QCOMPARE(call("get_current_mode").result.value("mode").toString(), hosted(button) ? name : QString("Editor"));

    QCOMPARE(call("switch_mode", {{"mode", "Editor"}}).result, QJsonObject({{"success", true}, {"mode", "Editor"}}));
    QCOMPARE(call("get_current_mode").result, QJsonObject({{"mode", "Editor"}}));
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

KX_TEST(ModesTest)

#include "tst_modes.moc"
