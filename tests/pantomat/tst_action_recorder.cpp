/*
 * Hands requests and their answers to an ActionRecorder and checks which of them it keeps, what
 * signals it sends and what session it exports. Each test builds its own recorder and drives it
 * from outside: start(), then recordAction() with a request and the response that came of it, then
 * the count or the export. Most responses are made up by answered(), so no command runs; one test
 * takes them from a real CommandExecutor. Steps are compared through the exported JSON, which is
 * also what a replay would read.
 */
#include <QJsonArray>
#include <QSignalSpy>

#include "executor_test_support.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "pantomat/ActionRecorder.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/limits.h"

using kxtest::compact;
using kxtest::obj;
using pantomat::ActionRecorder;
using pantomat::CommandRequest;
using pantomat::CommandResponse;

namespace {

// Sets success and duration and leaves the other fields of the response at their defaults, so a
// test can record an action without running it.
CommandResponse answered(bool success, int durationMs) {
  CommandResponse response;
  response.success = success;
  response.durationMs = durationMs;
  return response;
}

// Follows the export down to the steps of its first test. A missing key or an empty list on the
// way yields an empty array, so a change of the format shows up as a failed comparison.
QJsonArray stepsOf(const ActionRecorder& recorder) {
  return recorder.exportSession().value("tests").toArray().first().toObject().value("steps").toArray();
}

}  // namespace

// The recorders are local to the test functions, so no recording is carried over from one test to
// the next.
class ActionRecorderTest : public QObject {
  Q_OBJECT

 private slots:
  // A recording keeps so many actions and so many bytes of parameters; the first action past
  // either is refused with a warning, so is every one after it, and the session says so. A new
  // recording starts with room again.
  void limits_data() {
    QTest::addColumn<int>("kept");        // actions of about `size` bytes of parameters that fit
    QTest::addColumn<int>("paramBytes");  // length of each action's "text" parameter
    // Ten characters per action keep the parameters small, so that the count is the limit reached
    // first.
    QTest::newRow("by count") << pantomat::kRecordedActionLimit << 10;
    // The text is 32 bytes short of 1 MiB, 1048544 bytes, which leaves room for whatever is
    // counted beside it. As many actions as the limit has whole MiB therefore fit, and one more
    // does not.
    QTest::newRow("by size") << int(pantomat::kRecordedParamsLimitBytes / (1024 * 1024)) << 1024 * 1024 - 32;
  }
  void limits() {
    QFETCH(int, kept);
    QFETCH(int, paramBytes);
    ActionRecorder recorder;
    recorder.start();
    // The filler is ASCII, so its length in characters is also its length in UTF-8 bytes.
    const QJsonObject params{{"text", QString(paramBytes, 'x')}};
    for (int i = 0; i < kept; ++i) recorder.recordAction({{}, "type", params, {}}, answered(true, 0));
    QCOMPARE(recorder.actionCount(), kept);
    QVERIFY(!recorder.exportSession().contains("truncated"));
    {
      // The capture opens after the recording is filled, so its single line belongs to the two
      // refusals below: the first one warns, the second is silent.
      kxtest::LogCapture log;
      recorder.recordAction({{}, "type", params, {}}, answered(true, 0));
      recorder.recordAction({{}, "click", {}, {}}, answered(true, 0));  // small, but after the gap
      QCOMPARE(log.lines().size(), 1);
      QCOMPARE(log.lines().front().type, QtWarningMsg);
      QVERIFY2(log.texts().front().contains("recording is full"), qPrintable(log.texts().front()));
    }
    QCOMPARE(recorder.actionCount(), kept);
    QVERIFY(recorder.isTruncated());
    // Stopping must not lose the mark: the export is normally taken afterwards and has to tell
    // that steps are missing.
    recorder.stop();
    QCOMPARE(recorder.exportSession().value("truncated"), QJsonValue(true));
    QCOMPARE(stepsOf(recorder).size(), kept);
    recorder.start();
    recorder.recordAction({{}, "click", {}, {}}, answered(true, 0));
    QCOMPARE(recorder.actionCount(), 1);
    QVERIFY(!recorder.exportSession().contains("truncated"));
  }

  // Read-only queries are left out, whatever came of the command.
  void readOnlyCommandsAreSkipped() {
    ActionRecorder recorder;
    // The signal is sent for kept actions alone, so the spy has to agree with actionCount(): two
    // of the four commands.
    QSignalSpy recorded(&recorder, &ActionRecorder::actionRecorded);
    recorder.start();
    recorder.recordAction({"1", "click", obj(R"({"target":"@name:ok"})"), {}}, answered(true, 3));
    recorder.recordAction({"2", "get_tree", {}, {}}, answered(true, 1));
    recorder.recordAction({"3", "type", obj(R"({"target":"@name:field","text":"hi"})"), {}}, answered(true, 5));
    recorder.recordAction({"4", "find", obj(R"({"query":"x"})"), {}}, answered(true, 1));
    QCOMPARE(recorder.actionCount(), 2);
    // A step holds the command and its parameters; the request's id and the answer's duration are
    // not exported.
    QCOMPARE(compact(QJsonObject{{"steps", stepsOf(recorder)}}),
             compact(obj(R"({"steps":[{"command":"click","params":{"target":"@name:ok"}},
                                    {"command":"type","params":{"target":"@name:field","text":"hi"}}]})")));
    QCOMPARE(recorded.size(), 2);
    // Duration and time are not in the steps, so they are read from the action that the signal
    // carries.
    const auto second = recorded.at(1).first().value<pantomat::RecordedAction>();
    QCOMPARE(second.command, QString("type"));
    QCOMPARE(second.durationMs, 5);
    QVERIFY(second.timestamp.isValid());
  }

  void everyReadOnlyName() {
    ActionRecorder recorder;
    recorder.start();
    for (const char* name : {"get_tree", "find", "describe", "get_property", "list_properties", "get_actions",
                             "screenshot", "exists", "is_visible", "list_objects", "list_custom_commands"})
      recorder.recordAction({{}, name, {}, {}}, answered(true, 0));
    // The same recorder goes on to the second list, so the 5 expected below counts that list alone
    // only if this is 0.
    QCOMPARE(recorder.actionCount(), 0);
    // Queries that wait, and the names in other case, are kept.
    for (const char* name : {"wait", "get_form_fields", "list_windows", "is_dialog_open", "Find"})
      recorder.recordAction({{}, name, {}, {}}, answered(true, 0));
    QCOMPARE(recorder.actionCount(), 5);
  }

  // A failed click and a custom command with its parameters, as the executor answered them.
  void recordsWhatTheExecutorRan() {
    // No widget is made here, so the set_value below has no target to find, while perform_edit is
    // answered by the handler in the map.
    pantomat::CommandExecutor executor;
    const QHash<QString, pantomat::CommandHandler> custom = {{"perform_edit", [](const QJsonObject&) {
                                                                return QJsonObject{{"edited", true}};
                                                              }}};
    // The executor is handed the address of the map, so the map has to be a named object that is
    // still there when the commands run.
    executor.setCustomCommands(&custom);
    ActionRecorder recorder;
    recorder.start();
    for (const CommandRequest& request :
         {CommandRequest{"1", "set_value", obj(R"({"target":"@name:nothing","value":1})"), {}},
          CommandRequest{"2", "perform_edit", obj(R"({"node":"n1","port":"x","value":"3"})"), {}}}) {
      // The executor does not know the recorder: the caller passes on the request together with
      // its response, after the command has run.
      const CommandResponse response = executor.executeCommand(request);
      recorder.recordAction(request, response);
    }
    QCOMPARE(compact(QJsonObject{{"steps", stepsOf(recorder)}}),
             compact(obj(R"({"steps":[{"command":"set_value","params":{"target":"@name:nothing","value":1}},
                                    {"command":"perform_edit","params":{"node":"n1","port":"x","value":"3"}}]})")));
  }

  // Success has no part in the choice: the answer says false and the action still counts.
  void failedCommandIsRecorded() {
    ActionRecorder recorder;
    recorder.start();
    recorder.recordAction({"1", "click", obj(R"({"target":"@name:nothing"})"), {}}, answered(false, 0));
    QCOMPARE(recorder.actionCount(), 1);
  }

  // Covers both idle states, before the first start() and after a stop(); an action given in
  // either is dropped.
  void nothingWhileIdle() {
    ActionRecorder recorder;
    recorder.recordAction({"1", "click", {}, {}}, answered(true, 0));
    recorder.start();
    recorder.stop();
    recorder.recordAction({"2", "click", {}, {}}, answered(true, 0));
    QCOMPARE(recorder.actionCount(), 0);
  }

  void startAndStop() {
    ActionRecorder recorder;
    QSignalSpy started(&recorder, &ActionRecorder::recordingStarted);
    QSignalSpy stopped(&recorder, &ActionRecorder::recordingStopped);
    recorder.stop();  // not recording: nothing
    QCOMPARE(stopped.size(), 0);

    recorder.start();
    // Kept to show that the second start() below does not move the start time, which also goes
    // into the exported description.
    const QDateTime firstStart = recorder.startTime();
    recorder.recordAction({"1", "click", {}, {}}, answered(true, 0));
    recorder.start();  // already recording: keeps the actions and the start time
    QCOMPARE(recorder.actionCount(), 1);
    QCOMPARE(recorder.startTime(), firstStart);
    QCOMPARE(started.size(), 1);

    // stop() ends the recording but leaves its actions in place; they go with the next start()
    // from idle or with clear().
    recorder.stop();
    QVERIFY(!recorder.isRecording());
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(recorder.actionCount(), 1);  // kept for the export after the stop
    const QJsonObject afterStop = recorder.exportSession();
    recorder.stop();
    QCOMPARE(recorder.exportSession(), afterStop);  // a second stop changes nothing

    recorder.start();  // a new recording drops the previous one
    QCOMPARE(recorder.actionCount(), 0);
    QCOMPARE(started.size(), 2);
  }

  // clear() empties the recording without ending it, so afterwards the recorder is active with a
  // null start time, a state that start() alone does not produce.
  void clearKeepsRecording() {
    ActionRecorder recorder;
    recorder.start();
    recorder.recordAction({"1", "click", {}, {}}, answered(true, 0));
    recorder.clear();
    QVERIFY(recorder.isRecording());
    QCOMPARE(recorder.actionCount(), 0);
    QVERIFY(recorder.startTime().isNull());
  }

  // A recorder that never started still exports a complete session: the step list is empty and the
  // description ends after "Recorded on " because there is no time to print.
  void exportFormat() {
    ActionRecorder recorder;
    QCOMPARE(compact(recorder.exportSession()), compact(obj(R"({"name":"Recorded Session","description":"Recorded on ",
                             "tests":[{"name":"Recorded Test","steps":[],"assertions":[]}],
                             "setup":[],"teardown":[]})")));
    recorder.start();
    recorder.recordAction({"1", "close_window", {}, {}}, answered(true, 0));
    const QJsonObject session = recorder.exportSession();
    // The time is written to the whole second, without milliseconds or a zone.
    QCOMPARE(session.value("description").toString(),
             "Recorded on " + recorder.startTime().toString("yyyy-MM-ddTHH:mm:ss"));
    // A command without parameters keeps an empty "params" object in its step.
    QCOMPARE(compact(QJsonObject{{"steps", stepsOf(recorder)}}),
             compact(obj(R"({"steps":[{"command":"close_window","params":{}}]})")));
  }

  // The export's steps read back as a transaction's steps.
  void stepsReplayAsATransaction() {
    // Joins the two formats: a change to the names inside a step has to be made on the recording
    // and on the transaction side alike. The second command has no parameters, which must read
    // back too.
    ActionRecorder recorder;
    recorder.start();
    recorder.recordAction({"1", "set_value", obj(R"({"target":"@name:a","value":2})"), {}}, answered(true, 0));
    recorder.recordAction({"2", "accept_dialog", {}, {}}, answered(true, 0));
    const auto transaction =
        pantomat::TransactionRequest::fromJson(QJsonObject{{"id", "r"}, {"steps", stepsOf(recorder)}});
    QCOMPARE(transaction.steps.size(), 2);
    QCOMPARE(transaction.steps.at(0).command, QString("set_value"));
    QCOMPARE(transaction.steps.at(0).params, obj(R"({"target":"@name:a","value":2})"));
    QCOMPARE(transaction.steps.at(1).command, QString("accept_dialog"));
  }
};

KX_TEST(ActionRecorderTest)
#include "tst_action_recorder.moc"
