#include <QFileInfo>

#include "e2e_support.h"
#include "kx_test.h"
#include "program_test.h"

// A tree file opened the way a user does: the load button, the file dialog, its accept button.
class OpenThroughDialogTest : public kxtest::ProgramTest {
  Q_OBJECT
 private slots:
  void openTree() {
    kxtest::AutomationClient& client = program.client();
    const QString tree = QFileInfo(QStringLiteral(KX_TEST_DATA_DIR "/patrol.xml")).absoluteFilePath();
    // Named: once a tree is shown, the widgets inside its nodes are windows of their own too.
    const QImage before = kxtest::screenshotImage(client.screenshot("mainWindow"));
    QCOMPARE(before.size(), QSize(1600, 800));

    kxtest::openThroughFileDialog(client, "mainWindow/editorPanel/buttonLoad", tree);
    if (QTest::currentTestFailed()) return;

    QVERIFY2(kxtest::pollUntil(
                 [&] {
                   const auto shown = client.executeQuery(
                       "assert", {{"target", "@name:mainStack"}, {"property", "currentIndex"}, {"value", 1}});
                   return shown && shown.value().value("passed").toBool();
                 },
                 5000),
             "the tree is not shown");

    const QImage after = kxtest::screenshotImage(client.screenshot("mainWindow"));
    QCOMPARE(after.size(), QSize(1600, 800));
    QVERIFY(after != before);
    kxtest::keepForLooking(before, "open_through_dialog_before");
    kxtest::keepForLooking(after, "open_through_dialog_after");
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

KX_TEST(OpenThroughDialogTest)

#include "tst_open_through_dialog.moc"
