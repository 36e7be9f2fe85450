/*
 * Records one typing action between record_start and record_stop, then checks the steps in the
 * script that the stop request returns. The recording state lives in the program, so the order of
 * requests is what the test depends on.
 */
#include <QJsonArray>
#include <QJsonDocument>

#include "kx_test.h"
#include "program_test.h"

// What a client does while recording comes back as a test script.
class RecordingTest : public kxtest::ProgramTest {
  Q_OBJECT
 private slots:
  void typedTextIsRecorded() {
    kxtest::AutomationClient& client = program.client();
    const auto started = client.request(QJsonObject{{"type", "record_start"}});
    QVERIFY(started && started->value("result").toObject().value("recording").toBool());

    const QString filter = "mainWindow/modelsWidget/leFilter";
    const auto typed = client.type(filter, "Seq");
    // The message argument may be evaluated even when the check passes, so error() is asked only
    // of a failed result.
    QVERIFY2(typed, qPrintable(typed ? QString() : typed.error().message));
    QCOMPARE(client.getText(filter).valueOr("?"), "Seq");

    const auto stopped = client.request(QJsonObject{{"type", "record_stop"}});
    QVERIFY(stopped && stopped->value("success").toBool());
    const QJsonArray steps =
        stopped->value("result").toObject().value("tests").toArray().at(0).toObject().value("steps").toArray();
    // Three characters typed make one step, not three, and the getText call made while recording
    // adds none.
    QCOMPARE(steps.size(), 1);
    const QJsonObject step = steps.at(0).toObject();
    QCOMPARE(step.value("command").toString(), "type");
    QCOMPARE(step.value("params").toObject().value("target").toString(), filter);
    QCOMPARE(step.value("params").toObject().value("text").toString(), "Seq");
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

KX_TEST(RecordingTest)

#include "tst_recording.moc"
