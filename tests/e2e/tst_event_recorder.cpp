#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "e2e_commands.h"
#include "kx_test.h"
#include "program_test.h"

// The program started with "--record": what is done to its window, here through automation,
// is written as a test script when it ends; typing into a password field is not.
class EventRecorderTest : public kxtest::ProgramTest {
  Q_OBJECT

 public:
  EventRecorderTest() : ProgramTest({"--record", "$T/rec.json"}) {}

 private slots:
  void recordsUntilTheEnd() {
    kxtest::AutomationClient& client = program.client();
    const QString filter = "mainWindow/modelsWidget/leFilter";
    QVERIFY(client.type(filter, "ab"));
    QVERIFY(client.key(filter, "Return"));
    QVERIFY(client.setProperty(filter, "echoMode", "Password"));
    QVERIFY(client.type(filter, "secret"));
    QVERIFY(client.executeAction(
        "click", {{"target", "mainWindow/editorPanel/label"}, {"pos", QJsonObject{{"x", 1}, {"y", 1}}}}));
    // The click is delivered after its answer.
    QVERIFY(client.sleep(100));
    QVERIFY2(program.quit(), qPrintable(program.failure()));

    QFile file(program.home().path() + "/rec.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(!text.contains("secret"));
    const QJsonObject recording = QJsonDocument::fromJson(text).object();
    QCOMPARE(recording.value("action_count").toInt(), 4);
    QStringList steps;
    for (const QJsonValue& value : recording.value("tests").toArray().at(0).toObject().value("steps").toArray()) {
      const QJsonObject params = value.toObject().value("params").toObject();
      steps << value.toObject().value("command").toString() + " " + params.value("target").toString() + " " +
                   params.value("text").toString() + params.value("sequence").toString();
    }
    QCOMPARE(steps, QStringList({"type #leFilter ab", "key_sequence #leFilter Return", "type #leFilter ********",
                                 "click #label "}));
    const QString log = QString::fromUtf8(program.log());
    QVERIFY2(log.contains("[UIEventRecorder] Saved 4 actions to: \"" + program.home().path() + "/rec.json\""),
             qPrintable(log));
    QVERIFY(!log.contains("secret"));
  }
};

KX_TEST(EventRecorderTest)

// Text in any script, emoji included, typed into the program through automation while it records:
// the recording holds it as one "type" step, and that step replayed in a new run types it again.
class AnyScriptRecordingTest : public kxtest::ProgramTest {
  Q_OBJECT

 public:
  AnyScriptRecordingTest() : ProgramTest({"--record", "$T/rec.json"}) {}

 private slots:
  void recordedAndReplayed() {
    const QString filter = "mainWindow/modelsWidget/leFilter";
    const QString text = QString::fromUtf8("Grüße İı 日本 😀 Ελληνικά Кириллица ab\u0301c");
    const auto typed = program.client().type(filter, text);
    QVERIFY2(typed, qPrintable(typed ? QString() : typed.error().message));
    QCOMPARE(program.client().getText(filter).valueOr("?"), text);
    QVERIFY2(program.quit(), qPrintable(program.failure()));

    QFile file(program.home().path() + "/rec.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray steps = QJsonDocument::fromJson(file.readAll())
                                 .object()
                                 .value("tests")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value("steps")
                                 .toArray();
    QCOMPARE(steps.size(), 1);
    const QJsonObject step = steps.at(0).toObject();
    QCOMPARE(step.value("command").toString(), "type");
    QJsonObject params = step.value("params").toObject();
    QCOMPARE(params.value("target").toString(), "#leFilter");
    QCOMPARE(params.value("text").toString(), text);

    kxtest::KestrixProcess replay;
    QVERIFY2(replay.start(), qPrintable(replay.failure()));
    // Where "#leFilter" points: other panels have a field of that name too.
    params.insert("target", filter);
    const auto replayed = replay.client().executeAction("type", params);
    QVERIFY2(replayed, qPrintable(replayed ? QString() : replayed.error().message));
    QCOMPARE(replay.client().getText(filter).valueOr("?"), text);
    QVERIFY2(replay.quit(), qPrintable(replay.failure()));
  }
};

KX_TEST(AnyScriptRecordingTest)

#include "tst_event_recorder.moc"
