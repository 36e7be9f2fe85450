/*
 * Exercises CommandExecutor at four levels: a single command by name, the response record built
 * around it, multi-step transactions with rollback, and the conversion of QVariant values to JSON.
 * The first three test classes build a new widget fixture, executor and custom command table
 * before every test function or data row, and drop executor and fixture afterwards. The executor
 * is given the address of the table, so a test can change the table while the executor uses it.
 * Handlers act on the fixture's widgets or on counters and logs in the test object, which the test
 * then compares with the returned JSON.
 */
#include <QDate>
#include <QJsonArray>
#include <QLineEdit>
#include <QPoint>
#include <QSignalSpy>
#include <QSpinBox>
#include <memory>
#include <stdexcept>

#include "executor_test_support.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/builtin_commands.h"

using kxtest::compact;
using kxtest::obj;
using pantomat::CommandExecutor;
using pantomat::CommandHandler;
using pantomat::CommandRequest;
using pantomat::TransactionRequest;
using pantomat::TransactionResult;

namespace {

// A widget whose property setter throws, as a faulty application widget might.
class Thrower : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString mood READ mood WRITE setMood)

 public:
  QString mood() const { return m_mood; }
  // Both throws come before the assignment, so a refused write leaves the old mood in place.
  // "boom" raises a std::exception with a message, "int" raises a plain int that a handler for
  // std::exception alone would miss.
  void setMood(const QString& mood) {
    if (mood == "boom" || m_alwaysThrow) throw std::runtime_error("boom");
    if (mood == "int") throw 42;
    m_mood = mood;
  }
  // Switched on in the middle of a transaction by undoThatThrows, so that a write succeeds first
  // and the later restore through the same setter fails.
  bool m_alwaysThrow = false;

 private:
  QString m_mood = "calm";
};

// The members are, in order, id, command, parameters and options. Id and options stay empty here
// because the transaction tests identify a step by its index and command.
CommandRequest step(const QString& command, const QJsonObject& params = {}) {
  return {{}, command, params, {}};
}

// The id is fixed at "t1", which the expected JSON and the transactionCompleted arguments repeat.
// Rollback on failure is on unless a test turns it off.
TransactionRequest transaction(QList<CommandRequest> steps, bool rollback = true) {
  return {"t1", std::move(steps), rollback};
}

// Builds only the parameters of a set_property call, so the same helper serves a direct execute()
// as well as a transaction step.
QJsonObject setText(const QString& target, const QString& text) {
  return {{"target", target}, {"property", "text"}, {"value", text}};
}

}  // namespace

// Dispatch by name: built-in first, then custom, never an exception out.
class ExecuteTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  std::unique_ptr<CommandExecutor> executor;
  // The executor works from a pointer to this table, so the table has to stay in place for as long
  // as the executor may run commands.
  QHash<QString, CommandHandler> custom;
  // Raised only by the custom "set_value" and "click" handlers, whose names are also built-in. Any
  // value above zero means that a custom handler ran in place of the built-in.
  int customRuns = 0;

 private slots:
  // Qt Test calls this before each test function and again before each data row, so edits to the
  // table or the widgets don't carry over into the next case.
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    executor = std::make_unique<CommandExecutor>();
    customRuns = 0;
    custom = {
        {"x_std", [](const QJsonObject&) -> QJsonObject { throw std::runtime_error("boom"); }},
        {"x_int", [](const QJsonObject&) -> QJsonObject { throw 42; }},
        {"echo", [](const QJsonObject& params) { return params; }},
        {"set_value",
         [this](const QJsonObject&) {
           // The comma operator raises the counter first and then yields the object as the return
           // value.
           return ++customRuns, QJsonObject{{"custom", true}};
         }},
        {"click",
         [this](const QJsonObject&) {
           return ++customRuns, QJsonObject{{"custom", true}};
         }},
        {"empty", CommandHandler()},
    };
    executor->setCustomCommands(&custom);
  }
  // The executor goes first, while the widgets it may have worked on still exist.
  void cleanup() {
    executor.reset();
    f.reset();
  }

  void table_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    // "click" exists both as a built-in and as a custom command, so this row would fail if either
    // lookup ignored case.
    QTest::newRow("names are case-sensitive")
        << "Click" << QByteArray("{}")
        << QByteArray(R"({"error":{"code":"INVALID_COMMAND","message":"Unknown command: Click"}})");
    QTest::newRow("unknown name")
        << "nothing" << QByteArray("{}")
        << QByteArray(R"({"error":{"code":"INVALID_COMMAND","message":"Unknown command: nothing"}})");
    QTest::newRow("custom std::exception")
        << "x_std" << QByteArray("{}")
        << QByteArray(
               R"({"error":{"code":"INVOCATION_FAILED","message":"Custom command 'x_std' threw exception: boom"}})");
    QTest::newRow("custom throws an int")
        << "x_int" << QByteArray("{}")
        << QByteArray(
               R"({"error":{"code":"INVOCATION_FAILED","message":"Custom command 'x_int' threw exception: unknown exception"}})");
    // A default-constructed CommandHandler holds no function. The name is found in the table, so
    // the answer must be a failed invocation and not an unknown command.
    QTest::newRow("custom without a function")
        << "empty" << QByteArray("{}")
        << QByteArray(
               R"({"error":{"code":"INVOCATION_FAILED","message":"Custom command 'empty' threw exception: bad_function_call"}})");
    // The member "error2" merely resembles "error" and must not turn the result into a failure.
    // The nested null has to survive as well.
    QTest::newRow("custom result unchanged") << "echo" << QByteArray(R"({"a":[1,{"b":null}],"error2":"x"})")
                                             << QByteArray(R"({"a":[1,{"b":null}],"error2":"x"})");
    // The built-in set_value runs; its custom namesake never does.
    QTest::newRow("built-in name shadows custom")
        << "set_value" << QByteArray("{}")
        << QByteArray(R"({"error":{"code":"ELEMENT_NOT_FOUND","message":"Missing 'target' parameter"}})");
    // The message about visibility can come only from the built-in click, since the custom one
    // would return {"custom":true} and raise customRuns.
    QTest::newRow("built-in click shadows custom")
        << "click" << QByteArray(R"({"target":"@name:hiddenChild"})")
        << QByteArray(R"({"error":{"code":"INVOCATION_FAILED","message":"Target widget is not visible"}})");
  }
  void table() {
    QFETCH(QString, command);
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    // The expected text is parsed and written out again in the same form as the actual result, so
    // spacing and key order in the literals don't matter.
    QCOMPARE(compact(executor->execute(command, obj(params))), compact(obj(expected)));
    // Holds for the rows that do run custom handlers too, because those handlers leave the counter
    // alone.
    QCOMPARE(customRuns, 0);
  }

  // The same two kinds of exception as in the custom rows above, this time thrown by a widget's
  // setter underneath a built-in command. The message starts with "Command" instead of "Custom
  // command".
  void builtinExceptionsAreAnswered_data() {
    QTest::addColumn<QString>("mood");
    QTest::addColumn<QString>("message");
    QTest::newRow("std::exception") << "boom"
                                    << "Command 'set_property' threw exception: boom";
    QTest::newRow("int") << "int"
                         << "Command 'set_property' threw exception: unknown exception";
  }
  void builtinExceptionsAreAnswered() {
    QFETCH(QString, mood);
    QFETCH(QString, message);
    Thrower thrower;
    thrower.setObjectName("thrower");
    thrower.show();
    const QJsonObject out =
        executor->execute("set_property", {{"target", "@name:thrower"}, {"property", "mood"}, {"value", mood}});
    QCOMPARE(out.value("error").toObject().value("code").toString(), QString("INVOCATION_FAILED"));
    QCOMPARE(out.value("error").toObject().value("message").toString(), message);
    // The setter throws before it stores anything, so the initial mood must still be there.
    QCOMPARE(thrower.mood(), QString("calm"));
  }

  // The same name is looked up three times: absent, then inserted behind the executor's back, then
  // with the table detached. An executor that cached the names or copied the table at
  // setCustomCommands() would fail the second lookup.
  void tablesAreReadAfresh() {
    QCOMPARE(executor->execute("late", {}).value("error").toObject().value("code").toString(),
             QString("INVALID_COMMAND"));
    custom.insert("late", [](const QJsonObject&) { return QJsonObject{{"late", true}}; });
    QCOMPARE(executor->execute("late", {}), obj(R"({"late":true})"));
    // Null is a valid argument and means no custom commands. The entry "late" is still in the hash
    // at this point, but can no longer be reached.
    executor->setCustomCommands(nullptr);
    QCOMPARE(executor->execute("late", {}).value("error").toObject().value("message").toString(),
             QString("Unknown command: late"));
  }

  // A handler that removes itself from the table while it runs still finishes on its own copy.
  void handlerMayChangeItsTable() {
    custom.insert("once", [this](const QJsonObject&) {
      // Removing the entry destroys the std::function stored in the hash along with its captures.
      // Running that stored object directly would leave the rest of this body executing in a
      // destroyed closure.
      custom.remove("once");
      return QJsonObject{{"ran", QString("once")}};
    });
    QCOMPARE(executor->execute("once", {}), obj(R"({"ran":"once"})"));
    QVERIFY(!custom.contains("once"));
  }

  // Pins the number of names and the position of a few of them, so inserting, removing or
  // reordering a built-in means updating these figures as well.
  void builtinNames() {
    const QStringList& names = pantomat::builtinCommandNames();
    QCOMPARE(names.size(), 37);
    // A set drops duplicates, so an equal size shows that no name is listed twice.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 37);
    QCOMPARE(names.first(), QString("get_tree"));
    QCOMPARE(names.indexOf("accept_dialog"), 8);
    QCOMPARE(names.indexOf("set_property"), 22);
    QCOMPARE(names.last(), QString("list_custom_commands"));
    QVERIFY(pantomat::isBuiltinCommand("wait_signal"));
    QVERIFY(!pantomat::isBuiltinCommand("Wait_signal"));
    QVERIFY(!pantomat::isBuiltinCommand(""));
  }

  // Every name of the shared list has its handler, and the table holds nothing else.
  void everyBuiltinIsBound() {
    const QStringList& names = pantomat::builtinCommandNames();
    const QStringList bound = executor->boundBuiltinCommands();
    // The sizes are compared as well because the set comparison below would hide a name that was
    // bound twice.
    QCOMPARE(bound.size(), names.size());
    QCOMPARE(QSet<QString>(bound.cbegin(), bound.cend()), QSet<QString>(names.cbegin(), names.cend()));
  }
};

// The response record around execute(): errors mapped, and the change list of "track_changes".
class ExecuteCommandTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  std::unique_ptr<CommandExecutor> executor;
  QHash<QString, CommandHandler> custom;

 private slots:
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    executor = std::make_unique<CommandExecutor>();
    custom = {
        {"noop",
         [](const QJsonObject&) {
           return QJsonObject{{"ok", true}};
         }},
        {"textError",
         [](const QJsonObject&) {
           // Here "error" is a string where an object with code and message is usual, to see how
           // the response copes with it.
           return QJsonObject{{"error", "text"}};
         }},
        {"fullError",
         [](const QJsonObject&) { return obj(R"({"error":{"code":"C","message":"M","details":{"a":1}},"extra":1})"); }},
        {"rename",
         [this](const QJsonObject& params) {
           // Changes the widget directly and also returns a "changes" member of its own, which
           // collides with the list the executor adds when tracking is on.
           f->lineEditName->setText(params.value("text").toString());
           return QJsonObject{{"changes", "mine"}};
         }},
        {"destroy",
         [this](const QJsonObject&) {
           // Deletes the very widget whose state is being tracked, so it is gone by the time the
           // state would be read again. The next row gets a new one from init().
           delete f->lineEditName;
           return QJsonObject{{"destroyed", true}};
         }},
    };
    executor->setCustomCommands(&custom);
  }
  void cleanup() {
    executor.reset();
    f.reset();
  }

  void response_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<bool>("track");
    QTest::addColumn<QByteArray>("expected");  // the response's JSON form, duration left out
    QTest::newRow("one change on a line edit")
        << "set_value" << QByteArray(R"({"target":"@name:lineEditName","value":"abc"})") << true
        << QByteArray(
               R"({"id":"r1","success":true,"result":{"value_set":true,"changes":[{"property":"text","old":"","new":"abc"}]}})");
    // The same write as in the row above, but without the option: the result then has no "changes"
    // member, although the text did change.
    QTest::newRow("no tracking asked") << "set_value" << QByteArray(R"({"target":"@name:lineEditName","value":"abc"})")
                                       << false
                                       << QByteArray(R"({"id":"r1","success":true,"result":{"value_set":true}})");
    QTest::newRow("parameters hold no target")
        << "noop" << QByteArray("{}") << true << QByteArray(R"({"id":"r1","success":true,"result":{"ok":true}})");
    // Relies on the spin box already holding 7. Writing an equal value succeeds, and "changes" is
    // left out entirely instead of being an empty list.
    QTest::newRow("nothing changed") << "set_value" << QByteArray(R"({"target":"@name:spinBox","value":7})") << true
                                     << QByteArray(R"({"id":"r1","success":true,"result":{"value_set":true}})");
    QTest::newRow("target does not resolve")
        << "set_value" << QByteArray(R"({"target":"@name:nothing","value":1})") << true
        << QByteArray(
               R"({"id":"r1","success":false,"error":{"code":"ELEMENT_NOT_FOUND","message":"No widget with objectName 'nothing'"}})");
    // The target is found, so tracking can begin, but the command then fails. The response carries
    // the error alone, with no result and no changes.
    QTest::newRow("command fails after resolving")
        << "set_value" << QByteArray(R"({"target":"@name:treeWidget","value":1})") << true
        << QByteArray(
               R"({"id":"r1","success":false,"error":{"code":"INVOCATION_FAILED","message":"Widget type does not support set_value"}})");
    // Nothing is taken over from the text: code and message both come out as empty strings, and
    // the response still counts as failed.
    QTest::newRow("error that is text") << "textError" << QByteArray("{}") << false
                                        << QByteArray(
                                               R"({"id":"r1","success":false,"error":{"code":"","message":""}})");
    // Code, message and details are carried over, while "extra", which stands beside the error, is
    // lost.
    QTest::newRow("error with details, other members dropped")
        << "fullError" << QByteArray("{}") << false
        << QByteArray(R"({"id":"r1","success":false,"error":{"code":"C","message":"M","details":{"a":1}}})");
    QTest::newRow("the handler's own changes replaced")
        << "rename" << QByteArray(R"({"target":"@name:lineEditName","text":"new"})") << true
        << QByteArray(R"({"id":"r1","success":true,"result":{"changes":[{"property":"text","old":"","new":"new"}]}})");
    // Writing "" to a line edit that is already empty produces no difference, so the handler's
    // "mine" is not overwritten. Compare the row above, where "" becomes "new" and the tracked
    // list wins.
    QTest::newRow("the handler's own changes kept when nothing changed")
        << "rename" << QByteArray(R"({"target":"@name:lineEditName","text":""})") << true
        << QByteArray(R"({"id":"r1","success":true,"result":{"changes":"mine"}})");
    // Success depends on the command, not on whether its target survives it. With no state left to
    // compare, the result passes through without "changes".
    QTest::newRow("target destroyed by the command")
        << "destroy" << QByteArray(R"({"target":"@name:lineEditName"})") << true
        << QByteArray(R"({"id":"r1","success":true,"result":{"destroyed":true}})");
  }
  void response() {
    QFETCH(QString, command);
    QFETCH(QByteArray, params);
    QFETCH(bool, track);
    QFETCH(QByteArray, expected);
    CommandRequest request{"r1", command, obj(params), {}};
    // Without tracking the option is absent, not set to false, so those rows also cover the
    // default.
    if (track) request.options.insert("track_changes", true);
    pantomat::CommandResponse response = executor->executeCommand(request);
    QVERIFY(response.durationMs >= 0);
    if (!response.success) QVERIFY(response.result.isEmpty());
    // The measured time differs from run to run, so it is checked above and then cleared before
    // the comparison with a text that names no duration.
    response.durationMs = 0;
    QCOMPARE(compact(response.toJson()), compact(obj(expected)));
  }

  // Every key a state snapshot holds for a button: a toggle reports text and check state.
  void changesOfAButton() {
    CommandRequest request{"r2", "set_value", obj(R"({"target":"@name:buttonToggle","value":true})"),
                           obj(R"({"track_changes":true})")};
    const pantomat::CommandResponse response = executor->executeCommand(request);
    QCOMPARE(compact(response.result.value("changes").toArray().first().toObject()),
             compact(obj(R"({"property":"checked","old":false,"new":true})")));
    // The label stays the same during the toggle, so only "checked" may be listed.
    QCOMPARE(response.result.value("changes").toArray().size(), 1);
  }

  // The handler sleeps for 30 ms, so a clock started after the handler, or stopped before it,
  // would report less. Its empty result still counts as success.
  void durationCountsTheHandler() {
    custom.insert("slow", [](const QJsonObject&) {
      QTest::qSleep(30);
      return QJsonObject{};
    });
    const pantomat::CommandResponse response = executor->executeCommand({"r3", "slow", {}, {}});
    QVERIFY(response.success);
    QVERIFY2(response.durationMs >= 30, qPrintable(QString::number(response.durationMs)));
  }
};

// Steps in order until the first failure, and the undo of what the steps recorded.
class TransactionTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  std::unique_ptr<CommandExecutor> executor;
  QHash<QString, CommandHandler> custom;
  // Logs the "n" parameter of every "ok" and "fail" call in order of execution, which shows which
  // steps ran and which were skipped.
  QStringList ran;

 private slots:
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    executor = std::make_unique<CommandExecutor>();
    ran.clear();
    custom = {
        {"ok",
         [this](const QJsonObject& params) {
           ran << params.value("n").toString();
           return QJsonObject{{"ok", true}};
         }},
        {"fail",
         [this](const QJsonObject& params) {
           ran << params.value("n").toString();
           // Counts as a failed step because the result has an "error" member. Nothing is thrown.
           return obj(R"({"error":{"code":"X","message":"failed on purpose"}})");
         }},
        {"textError",
         [](const QJsonObject&) {
           return QJsonObject{{"error", "text"}};
         }},
        {"pump", kxtest::pump},
    };
    executor->setCustomCommands(&custom);
    // Known starting values for the rollback checks. They are set directly on the widgets and not
    // through the executor, so they are not steps that a transaction could undo.
    f->lineEditName->setText("one");
    f->spinBox->setValue(7);
  }
  void cleanup() {
    executor.reset();
    f.reset();
  }

  // Five steps are given and the one at index 2 fails: steps 0 and 1 count as completed, step 2 is
  // recorded with its error, and steps 3 and 4 leave no trace in the log or in steps_results.
  void stopsAtTheFirstFailure() {
    QSignalSpy steps(executor.get(), &CommandExecutor::stepCompleted);
    QSignalSpy done(executor.get(), &CommandExecutor::transactionCompleted);
    const TransactionResult result = executor->executeTransaction(
        transaction({step("ok", {{"n", "0"}}), step("ok", {{"n", "1"}}), step("fail", {{"n", "2"}}),
                     step("ok", {{"n", "3"}}), step("ok", {{"n", "4"}})}));
    QCOMPARE(ran, QStringList({"0", "1", "2"}));
    QCOMPARE(compact(result.toJson()),
             compact(obj(R"({"id":"t1","success":false,"completed_steps":2,"total_steps":5,"rollback_performed":true,
               "steps_results":[{"step":0,"command":"ok","success":true},{"step":1,"command":"ok","success":true},
               {"step":2,"command":"fail","success":false,"error":{"code":"X","message":"failed on purpose"}}]})")));
    // Three steps ran but only two signals came, so the failing step does not emit stepCompleted.
    // Its outcome shows in steps_results and in transactionCompleted.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps.at(1), QVariantList({1, true}));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first(), QVariantList({"t1", false}));
  }

  void allStepsSucceed() {
    QSignalSpy steps(executor.get(), &CommandExecutor::stepCompleted);
    QSignalSpy done(executor.get(), &CommandExecutor::transactionCompleted);
    const TransactionResult result = executor->executeTransaction(transaction(
        {step("set_property", {{"target", "@name:spinBox"}, {"property", "value"}, {"value", 9}}), step("ok")}));
    QVERIFY(result.success);
    QCOMPARE(result.completedSteps, 2);
    QVERIFY(!result.rollbackPerformed);
    // A successful transaction keeps its writes, so the 7 from init() must not come back.
    QCOMPARE(f->spinBox->value(), 9);
    QCOMPARE(steps.size(), 2);
    QCOMPARE(done.first(), QVariantList({"t1", true}));
  }

  // An empty transaction is a success with zero steps, and listeners still get their completion
  // signal.
  void noSteps() {
    QSignalSpy steps(executor.get(), &CommandExecutor::stepCompleted);
    QSignalSpy done(executor.get(), &CommandExecutor::transactionCompleted);
    const TransactionResult result = executor->executeTransaction(transaction({}));
    QCOMPARE(compact(result.toJson()),
             compact(obj(R"({"id":"t1","success":true,"completed_steps":0,"total_steps":0,"steps_results":[],
                             "rollback_performed":false})")));
    QCOMPARE(steps.size(), 0);
    QCOMPARE(done.first(), QVariantList({"t1", true}));
  }

  void rollback_data() {
    QTest::addColumn<bool>("rollbackOnFailure");
    QTest::addColumn<int>("expectedValue");
    QTest::addColumn<bool>("performed");
    QTest::newRow("on: the value from before the first step") << true << 7 << true;
    QTest::newRow("off: the last write stays") << false << 20 << false;
  }
  // The spin box goes from 7 to 10 to 20 before the third step fails. With rollback it must end at
  // 7. If each write notes the value it found, the notes are 7 and 10, so they have to be applied
  // last to first; the other order would end at 10.
  void rollback() {
    QFETCH(bool, rollbackOnFailure);
    QFETCH(int, expectedValue);
    QFETCH(bool, performed);
    const auto write = [](int value) {
      return step("set_property", {{"target", "@name:spinBox"}, {"property", "value"}, {"value", value}});
    };
    const TransactionResult result =
        executor->executeTransaction(transaction({write(10), write(20), step("fail")}, rollbackOnFailure));
    QCOMPARE(f->spinBox->value(), expectedValue);
    QCOMPARE(result.rollbackPerformed, performed);
    QCOMPARE(result.completedSteps, 2);
  }

  // The entry of a failed write is undone too: "enabled" restored, a dynamic property removed.
  void undoOfTheFailingStepItself() {
    // Disabled beforehand so that the first step really changes something and the rollback has a
    // visible effect.
    f->buttonSubmit->setEnabled(false);
    const TransactionResult result = executor->executeTransaction(transaction({
        step("set_property", {{"target", "@name:buttonSubmit"}, {"property", "enabled"}, {"value", true}}),
        step("set_property", {{"target", "@name:buttonSubmit"}, {"property", "foo"}, {"value", "bar"}}),
    }));
    // The button declares no property "foo", so QObject::setProperty() creates a dynamic one and
    // returns false. The step is therefore reported as failed although the object was changed,
    // which is why its own entry has to be undone too.
    QCOMPARE(result.completedSteps, 1);
    QCOMPARE(result.stepsResults.last().toObject().value("error").toObject().value("code").toString(),
             QString("PROPERTY_READ_ONLY"));
    QVERIFY(!f->buttonSubmit->isEnabled());
    // An invalid QVariant means the property is gone altogether. An empty value left behind would
    // still be valid.
    QVERIFY(!f->buttonSubmit->property("foo").isValid());
  }

  // The flag says that the rollback was carried out, not that it had anything to restore.
  void nothingRecordedStillRollsBack() {
    const TransactionResult result = executor->executeTransaction(transaction({step("ok"), step("fail")}));
    QVERIFY(result.rollbackPerformed);
  }

  // The step's entry gets an empty error object here, unlike executeCommand(), which answers the
  // same handler with empty code and message strings.
  void errorThatIsText() {
    const TransactionResult result = executor->executeTransaction(transaction({step("textError")}));
    QCOMPARE(compact(result.stepsResults.first().toObject()),
             compact(obj(R"({"step":0,"command":"textError","success":false,"error":{}})")));
  }

  // An empty command name is handled like any unknown one and fails its step with the usual error,
  // leaving the name in the message blank.
  void unknownStepFails() {
    const TransactionResult result = executor->executeTransaction(transaction({step("ok"), step("")}));
    QCOMPARE(compact(result.stepsResults.last().toObject()), compact(obj(R"({"step":1,"command":"","success":false,
                             "error":{"code":"INVALID_COMMAND","message":"Unknown command: "}})")));
  }

  // A write made outside any transaction is never undone by a later one.
  void plainWriteBeforeIsNotUndone() {
    // Confirms that the write itself worked, since otherwise the final comparison would fail for
    // the wrong reason.
    QVERIFY(!executor->execute("set_property", setText("@name:lineEditName", "outside")).contains("error"));
    executor->executeTransaction(transaction({step("fail")}));
    QCOMPARE(f->lineEditName->text(), QString("outside"));
  }

  // The first step leaves an undo entry for a widget that the second step deletes. The rollback
  // must notice that the object is gone and skip it; writing "before" through a stale pointer
  // would be undefined behaviour.
  void undoOfADestroyedObjectDoesNothing() {
    auto* doomed = new QLineEdit(f->central);
    doomed->setObjectName("doomed");
    doomed->setText("before");
    custom.insert("destroy", [doomed](const QJsonObject&) {
      delete doomed;
      return QJsonObject{};
    });
    const TransactionResult result = executor->executeTransaction(
        transaction({step("set_property", setText("@name:doomed", "after")), step("destroy"), step("fail")}));
    QVERIFY(result.rollbackPerformed);
    QCOMPARE(result.completedSteps, 2);
  }

  // An undo that throws is reported; the other undos still run and nothing escapes.
  void undoThatThrows() {
    Thrower thrower;
    thrower.setObjectName("thrower");
    thrower.show();
    custom.insert("arm", [&thrower](const QJsonObject&) {
      // Runs after "glad" has been stored, so only the restore to "calm" meets the throwing
      // setter.
      thrower.m_alwaysThrow = true;
      return QJsonObject{};
    });
    // Has to be registered before the transaction runs. Qt Test also fails the test if this exact
    // warning never appears, so the line checks the report as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg, "Pantomat: rollback step 'Restore mood' failed: boom");
    const TransactionResult result = executor->executeTransaction(transaction({
        step("set_property", setText("@name:lineEditName", "two")),
        step("set_property", {{"target", "@name:thrower"}, {"property", "mood"}, {"value", "glad"}}),
        step("arm"),
        step("fail"),
    }));
    QVERIFY(result.rollbackPerformed);
    // The failed restore leaves "glad" in place, while the line edit, written in an earlier step,
    // still returns from "two" to "one".
    QCOMPARE(thrower.mood(), QString("glad"));
    QCOMPARE(f->lineEditName->text(), QString("one"));
  }

  // While the outer transaction's step pumps events, a queued inner transaction and a plain write
  // run. Each transaction undoes exactly its own steps' writes.
  void nestedTransactionsKeepTheirOwnUndo() {
    // Both are children of the fixture's central widget, which owns and deletes them. Neither is
    // deleted in the test itself.
    auto* second = new QLineEdit("two", f->central);
    second->setObjectName("second");
    auto* third = new QLineEdit("three", f->central);
    third->setObjectName("third");

    TransactionResult inner;
    QString firstDuringPump;
    // Cannot fire before the outer transaction's "pump" step processes events, so the inner
    // transaction starts after "ONE" is written and ends before the outer one fails. The lambda
    // writes to locals by reference, which is sound only because it runs before this function
    // returns.
    QTimer::singleShot(0, executor.get(), [&] {
      inner = executor->executeTransaction(
          {"inner", {step("set_property", setText("@name:second", "TWO")), step("fail")}, true});
      firstDuringPump = f->lineEditName->text();
    });
    // Fires later in the same pump, once the inner transaction is over but the outer one is still
    // open. An executor that credited every write to whichever transaction is open would wrongly
    // undo this one.
    QTimer::singleShot(20, executor.get(), [&] { executor->execute("set_property", setText("@name:third", "THREE")); });

    const TransactionResult outer = executor->executeTransaction(
        transaction({step("set_property", setText("@name:lineEditName", "ONE")), step("pump"), step("fail")}));

    QVERIFY(inner.rollbackPerformed);
    QCOMPARE(inner.completedSteps, 1);
    QCOMPARE(firstDuringPump, QString("ONE"));  // the inner rollback left the outer's write alone
    QVERIFY(outer.rollbackPerformed);
    QCOMPARE(outer.completedSteps, 2);
    // "ONE" survived the inner rollback and is undone only now, by the transaction that wrote it.
    QCOMPARE(f->lineEditName->text(), QString("one"));
    QCOMPARE(second->text(), QString("two"));
    QCOMPARE(third->text(), QString("THREE"));  // the plain write is no step of either
  }
};

// Property and return values as JSON.
class ValueToJsonTest : public QObject {
  Q_OBJECT

 private slots:
  void table_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("expected");  // {"v": ...}
    QTest::newRow("invalid") << QVariant() << QByteArray(R"({"v":null})");
    QTest::newRow("bool") << QVariant(true) << QByteArray(R"({"v":true})");
    QTest::newRow("int") << QVariant(-5) << QByteArray(R"({"v":-5})");
    // 2 to the power of 40 has no bits in the lower 32, so a detour through a 32-bit int would
    // give 0.
    QTest::newRow("long long keeps 64 bits") << QVariant(qlonglong(1) << 40) << QByteArray(R"({"v":1099511627776})");
    // Above the largest int, 2147483647. Read as a signed 32-bit number it would come out as
    // -294967296.
    QTest::newRow("unsigned past int") << QVariant(4000000000u) << QByteArray(R"({"v":4000000000})");
    // 2 to the power of 50 is still below 2 to the power of 53, so even a double holds it exactly.
    QTest::newRow("unsigned long long") << QVariant(qulonglong(1) << 50) << QByteArray(R"({"v":1125899906842624})");
    QTest::newRow("double") << QVariant(2.5) << QByteArray(R"({"v":2.5})");
    QTest::newRow("float") << QVariant(0.5f) << QByteArray(R"({"v":0.5})");
    QTest::newRow("string") << QVariant("text") << QByteArray(R"({"v":"text"})");
    QTest::newRow("string list") << QVariant(QStringList{"a", "b"}) << QByteArray(R"({"v":["a","b"]})");
    // Containers are converted recursively: the large number keeps its value inside the map, and
    // the invalid QVariant inside the list becomes null.
    QTest::newRow("map, converted member by member")
        << QVariant(QVariantMap{{"big", qlonglong(1) << 40}, {"list", QVariantList{1, "x", QVariant()}}})
        << QByteArray(R"({"v":{"big":1099511627776,"list":[1,"x",null]}})");
    QTest::newRow("json object") << QVariant(obj(R"({"k":[1]})")) << QByteArray(R"({"v":{"k":[1]}})");
    QTest::newRow("json array") << QVariant(QJsonArray{1, "two"}) << QByteArray(R"({"v":[1,"two"]})");
    QTest::newRow("json value") << QVariant(QJsonValue("j")) << QByteArray(R"({"v":"j"})");
    QTest::newRow("date as its text") << QVariant(QDate(2024, 5, 17)) << QByteArray(R"({"v":"2024-05-17"})");
    // QPoint has no conversion to a string, so the fallback that serves the date has nothing to
    // offer. The result is null and not an empty string.
    QTest::newRow("no text form") << QVariant(QPoint(1, 2)) << QByteArray(R"({"v":null})");
  }
  void table() {
    QFETCH(QVariant, value);
    QFETCH(QByteArray, expected);
    // The value is wrapped in an object under "v" because a bare JSON value is not an object that
    // compact() could be given.
    QCOMPARE(compact(QJsonObject{{"v", CommandExecutor::valueToJson(value)}}), compact(obj(expected)));
  }
};

// The moc file is included at the end because the classes with Q_OBJECT are defined in this source
// file and not in a header, and the generated code needs their full definitions.
KX_TEST(ExecuteTest)
KX_TEST(ExecuteCommandTest)
KX_TEST(TransactionTest)
KX_TEST(ValueToJsonTest)
#include "tst_command_executor.moc"
