/*
 * Generates a log of 1000 transitions, switches the program to replay mode, loads the log through
 * the file dialog and reads the panel's labels to see that it arrived. Commands change the mode,
 * while the automation client works the widgets.
 */
#include <QFileInfo>
#include <QProcess>

#include "e2e_commands.h"
#include "e2e_support.h"
#include "kx_test.h"
#include "program_runs.h"
#include "program_test.h"

// A recorded log opened the way a user does it: Log-replay mode, its load button, the file
// dialog. The log comes from the generator, read by the delivered plug-in.
class ReplayThroughDialogTest : public kxtest::ProgramTest {
  Q_OBJECT
 private slots:
  void openLog() {
    const QString log = program.home().path() + "/run.btlog";
    // execute waits for the generator to end, so the log is complete before the dialog opens it. A
    // crash or a failure to start gives a negative value and fails here too.
    QCOMPARE(QProcess::execute(kxtest::binDir() + "/kx_btlog_gen",
                               {log, "--nodes", "5", "--transitions", "1000", "--t0", "1700000000000000"}),
             0);
    kxtest::AutomationClient& client = program.client();
    const kxtest::Reply switched = kxtest::call(client, "switch_mode", {{"mode", "Replay"}});
    QVERIFY2(switched.success, qPrintable(switched.message));
    QCOMPARE(kxtest::call(client, "get_current_mode").result.value("mode").toString(), QString("Log Replay"));
    // The label is checked before loading so that the "1000" awaited later can only come from this
    // log.
    QCOMPARE(client.getText("mainWindow/ReplayPanelWidget/labelCount").valueOr("?"), QString("-"));

    kxtest::openThroughFileDialog(client, "mainWindow/ReplayPanelWidget/buttonLoad", log);
    // A failed check inside the helper returns only from the helper, so this function has to stop
    // itself.
    if (QTest::currentTestFailed()) return;

    QVERIFY2(
        kxtest::pollUntil(
            [&] { return client.getText("mainWindow/ReplayPanelWidget/labelCount").valueOr("?") == "1000"; }, 10000),
        "the log is not loaded");
    // Only the length of the text is pinned. A failed read gives "?", one character, and so fails
    // as well.
    QCOMPARE(client.getText("mainWindow/ReplayPanelWidget/labelDuration").valueOr("?").size(), 12);
    kxtest::keepForLooking(kxtest::screenshotImage(client.screenshot("mainWindow")), "replay_through_dialog");
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

KX_TEST(ReplayThroughDialogTest)

#include "tst_replay_through_dialog.moc"
