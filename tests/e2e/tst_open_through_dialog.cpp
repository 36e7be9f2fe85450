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

    // The click is delivered after its answer; the dialog's own event loop then runs the requests.
    const auto clicked = client.click("mainWindow/editorPanel/buttonLoad");
    QVERIFY2(clicked, qPrintable(clicked ? QString() : clicked.error().message));
    QVERIFY2(kxtest::pollUntil([&] { return client.exists("@name:fileNameEdit").valueOr(false); }, 10000),
             "the file dialog did not open");
    const auto typed = client.setValue("@name:fileNameEdit", tree);
    QVERIFY2(typed, qPrintable(typed ? QString() : typed.error().message));
    const auto accepted = client.click("@accept");
    QVERIFY2(accepted, qPrintable(accepted ? QString() : accepted.error().message));
    // Returns once the dialog has closed: the wait runs inside the dialog's event loop.
    const auto closed = client.wait("@name:fileNameEdit", "not_visible", 10000);
    QVERIFY2(closed, qPrintable(closed ? QString() : closed.error().message));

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
