/*
 * Tests PantomatClient at both ends: the request each method builds, and the typed result it makes
 * of the answer. For the first, a subclass overrides send() and records the requests, so no
 * command runs; for the second, real executors answer, some with custom commands that return
 * chosen JSON. Who owns the executor is tested as well. At the end ClientResult is tested by
 * itself: reading the side that is not there throws.
 */
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>

#include "executor_test_support.h"
#include "fixture_test.h"
#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/PantomatClient.h"

using kxtest::compact;
using kxtest::errorJson;
using kxtest::obj;
using kxtest::outcome;
using pantomat::BadResultAccess;
using pantomat::ClientResult;
using pantomat::CommandExecutor;
using pantomat::CommandRequest;
using pantomat::CommandResponse;
using pantomat::ErrorInfo;
using pantomat::PantomatClient;

namespace {

// Keeps the requests instead of running them, and answers each with success.
class RecordingClient : public PantomatClient {
 public:
  // In the order sent, so first() and last() are the two calls that requests() makes.
  QList<CommandRequest> requests;

 protected:
  // The client's methods pass through this virtual, so overriding it is enough to catch them. The
  // success carries no members, and the typed methods have to cope with that.
  CommandResponse send(const CommandRequest& request) override {
    requests.append(request);
    return CommandResponse::makeSuccess(request.id, {});
  }
};

using Call = std::function<void(PantomatClient&)>;

}  // namespace

// What each method sends, and what it makes of the answer.
class PantomatClientTest : public kxtest::FixtureTest {
  Q_OBJECT
 private slots:
  // One row for each way to call a method: the call itself, the command name it should send and
  // the parameters as JSON text.
  void requests_data() {
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("params");
    // Converts the literals to the column types, since QTest checks that the streamed types match
    // the columns.
    const auto row = [](const char* name, Call call, const char* command, const char* params) {
      QTest::newRow(name) << call << QString(command) << QByteArray(params);
    };
    row(
        "getTree, defaults", [](PantomatClient& c) { c.getTree(); }, "get_tree", "{}");
    // Passing the defaults explicitly sends the same as passing nothing: neither value appears in
    // the request.
    row(
        "getTree -1 false", [](PantomatClient& c) { c.getTree(-1, false); }, "get_tree", "{}");
    // 0 is a depth of its own and is sent; only -1 is left out.
    row(
        "getTree 0 true", [](PantomatClient& c) { c.getTree(0, true); }, "get_tree",
        R"({"depth":0,"include_invisible":true})");
    // Unlike the depth of getTree, the default limit of 100 is written into the request.
    row(
        "find", [](PantomatClient& c) { c.find("@class:QLabel"); }, "find",
        R"({"query":"@class:QLabel","max_results":100})");
    row(
        "find, a limit", [](PantomatClient& c) { c.find("q", 3); }, "find", R"({"query":"q","max_results":3})");
    row(
        "describe", [](PantomatClient& c) { c.describe("t"); }, "describe", R"({"target":"t"})");
    row(
        "getProperty", [](PantomatClient& c) { c.getProperty("t", "p"); }, "get_property",
        R"({"target":"t","property":"p"})");
    // There is no separate command for text: it is the property "text", read through get_property.
    row(
        "getText", [](PantomatClient& c) { c.getText("t"); }, "get_property", R"({"target":"t","property":"text"})");
    row(
        "listProperties", [](PantomatClient& c) { c.listProperties("t"); }, "list_properties", R"({"target":"t"})");
    row(
        "getActions", [](PantomatClient& c) { c.getActions("t"); }, "get_actions", R"({"target":"t"})");
    // Without a root the member is missing altogether, not sent as an empty string.
    row(
        "getFormFields", [](PantomatClient& c) { c.getFormFields(); }, "get_form_fields", "{}");
    row(
        "getFormFields, a root", [](PantomatClient& c) { c.getFormFields("r"); }, "get_form_fields", R"({"root":"r"})");
    row(
        "exists", [](PantomatClient& c) { c.exists("t"); }, "exists", R"({"target":"t"})");
    row(
        "isVisible", [](PantomatClient& c) { c.isVisible("t"); }, "is_visible", R"({"target":"t"})");
    row(
        "invoke", [](PantomatClient& c) { c.invoke("t", "m"); }, "invoke", R"({"target":"t","method":"m"})");
    // No arguments means no "args" member, which call on the other side takes as an empty list.
    row(
        "call", [](PantomatClient& c) { c.call("o", "m"); }, "call", R"({"object":"o","method":"m"})");
    row(
        "call, arguments",
        [](PantomatClient& c) {
          c.call("o", "m", {1, "two"});
        },
        "call", R"({"object":"o","method":"m","args":[1,"two"]})");
    row(
        "listObjects", [](PantomatClient& c) { c.listObjects(); }, "list_objects", "{}");
    row(
        "listCustomCommands", [](PantomatClient& c) { c.listCustomCommands(); }, "list_custom_commands", "{}");
    row(
        "sleep", [](PantomatClient& c) { c.sleep(25); }, "sleep", R"({"ms":25})");
    row(
        "quit", [](PantomatClient& c) { c.quit(); }, "quit", "{}");
    row(
        "click", [](PantomatClient& c) { c.click("t"); }, "click", R"({"target":"t"})");
    row(
        "doubleClick", [](PantomatClient& c) { c.doubleClick("t"); }, "double_click", R"({"target":"t"})");
    row(
        "rightClick", [](PantomatClient& c) { c.rightClick("t"); }, "right_click", R"({"target":"t"})");
    row(
        "hover", [](PantomatClient& c) { c.hover("t"); }, "hover", R"({"target":"t"})");
    row(
        "drag", [](PantomatClient& c) { c.drag("a", "b"); }, "drag", R"({"from":"a","to":"b"})");
    // A delta of 0 is sent too, so both axes are in the request.
    row(
        "scroll", [](PantomatClient& c) { c.scroll("t", 0, -120); }, "scroll",
        R"({"target":"t","delta_x":0,"delta_y":-120})");
    row(
        "focus", [](PantomatClient& c) { c.focus("t"); }, "focus", R"({"target":"t"})");
    row(
        "type", [](PantomatClient& c) { c.type("t", "x"); }, "type", R"({"target":"t","text":"x"})");
    // false is the default and is left out; the next row shows that only true adds "clear_first".
    row(
        "type, clearFirst false", [](PantomatClient& c) { c.type("t", "x", false); }, "type",
        R"({"target":"t","text":"x"})");
    row(
        "type, clearFirst true", [](PantomatClient& c) { c.type("t", "x", true); }, "type",
        R"({"target":"t","text":"x","clear_first":true})");
    row(
        "key", [](PantomatClient& c) { c.key("t", "a"); }, "key", R"({"target":"t","key":"a"})");
    // Without modifiers, as in the row above, the member is left out.
    row(
        "key, modifiers",
        [](PantomatClient& c) {
          c.key("t", "a", {"ctrl", "shift"});
        },
        "key", R"({"target":"t","key":"a","modifiers":["ctrl","shift"]})");
    row(
        "keySequence", [](PantomatClient& c) { c.keySequence("t", "Ctrl+S"); }, "key_sequence",
        R"({"target":"t","sequence":"Ctrl+S"})");
    // The value may be any JSON. An array stays one value and is not spread out.
    row(
        "setProperty", [](PantomatClient& c) { c.setProperty("t", "p", QJsonArray{1}); }, "set_property",
        R"({"target":"t","property":"p","value":[1]})");
    row(
        "setValue", [](PantomatClient& c) { c.setValue("t", 4.5); }, "set_value", R"({"target":"t","value":4.5})");
    // The default timeout of 5000 ms is sent, not left for the executor to choose.
    row(
        "wait", [](PantomatClient& c) { c.wait("t", "visible"); }, "wait",
        R"({"target":"t","condition":"visible","timeout_ms":5000})");
    row(
        "waitIdle", [](PantomatClient& c) { c.waitIdle(); }, "wait_idle", R"({"timeout_ms":5000})");
    // The leading 2 is what Qt's SIGNAL() macro puts before a signature, and the text is passed on
    // unchanged. The raw string needs the # delimiter because the signature itself contains )",
    // which would end it early.
    row(
        "waitSignal", [](PantomatClient& c) { c.waitSignal("t", "2clicked()", 50); }, "wait_signal",
        R"#({"target":"t","signal":"2clicked()","timeout_ms":50})#");
    row(
        "screenshot", [](PantomatClient& c) { c.screenshot(); }, "screenshot", "{}");
    row(
        "screenshot, a target", [](PantomatClient& c) { c.screenshot("t"); }, "screenshot", R"({"target":"t"})");
    // Uses the same command as screenshot(), with "annotate" as the only difference.
    row(
        "screenshotAnnotated", [](PantomatClient& c) { c.screenshotAnnotated(); }, "screenshot",
        R"({"annotate":true})");
    row(
        "screenshotAnnotated, a target", [](PantomatClient& c) { c.screenshotAnnotated("t"); }, "screenshot",
        R"({"target":"t","annotate":true})");
    // The action name becomes the command itself and is not passed as a parameter.
    row(
        "executeAction", [](PantomatClient& c) { c.executeAction("accept_dialog"); }, "accept_dialog", "{}");
  }
  void requests() {
    QFETCH(Call, call);
    QFETCH(QString, command);
    QFETCH(QByteArray, params);
    RecordingClient client;
    // Called twice so that the ids of two equal requests can be compared below.
    call(client);
    call(client);
    QCOMPARE(client.requests.size(), 2);
    const CommandRequest& request = client.requests.first();
    QCOMPARE(request.command, command);
    // Both sides go through compact(), so spacing and member order in the table do not matter.
    QCOMPARE(compact(request.params), compact(obj(params)));
    QVERIFY(request.options.isEmpty());
    // A fresh UUID for every request, without braces.
    QVERIFY(!QUuid::fromString(request.id).isNull());
    // Version 4 in the DCE layout, which is what QUuid::createUuid() makes.
    QCOMPARE(QUuid::fromString(request.id).version(), QUuid::Random);
    QCOMPARE(QUuid::fromString(request.id).variant(), QUuid::DCE);
    // fromString() reads a UUID with or without braces, so the parsing above would not notice
    // them.
    QVERIFY(!request.id.startsWith('{'));
    QVERIFY(request.id != client.requests.last().id);
  }

  // The typed results read their member of the answer.
  void typedResults() {
    // Has an executor of its own, which finds the fixture's widgets because they live in the same
    // application.
    PantomatClient client;
    f->lineEditName->setText("Ada");
    QCOMPARE(client.getText("@name:lineEditName").value(), QString("Ada"));
    f->buttonRow->setProperty("text", 5);  // a "text" that is a number
    // The command succeeds, but a JSON number is not a string, so the text is empty and not "5".
    QCOMPARE(client.getText("@name:buttonRow").value(), QString());
    QCOMPARE(client.getProperty("@name:spinBox", "value").value(), QJsonValue(7));
    // A widget that is not there is an answer of false here, not an error. failures() shows the
    // methods that do report it.
    QCOMPARE(client.exists("@name:nothing").value(), false);
    QCOMPARE(client.exists("@name:spinBox").value(), true);
    QCOMPARE(client.isVisible("@name:hiddenChild").value(), false);
    // Missing and hidden both give false; exists() tells them apart.
    QCOMPARE(client.isVisible("@name:nothing").value(), false);
    QCOMPARE(client.isVisible("@name:spinBox").value(), true);
    QVERIFY(client.listProperties("@name:spinBox").value().size() > 10);
  }

  // A missing member gives the documented default.
  void missingMembers() {
    // Has to outlive the client below, which only borrows it.
    CommandExecutor executor;
    QHash<QString, pantomat::CommandHandler> custom{{"empty", [](const QJsonObject&) { return QJsonObject(); }}};
    executor.setCustomCommands(&custom);
    // Sends every request on as the command "empty", whose handler returns {}. The answer still
    // travels through the real executor, but without the member that the typed method looks for.
    struct Rerouted : PantomatClient {
      using PantomatClient::PantomatClient;
      CommandResponse send(const CommandRequest& request) override {
        // A copy, so the id and the parameters stay as they were and only the command changes.
        CommandRequest empty = request;
        empty.command = "empty";
        return PantomatClient::send(empty);
      }
    } client(&executor);
    QCOMPARE(client.exists("t").value(), false);
    QCOMPARE(client.isVisible("t").value(), false);
    QCOMPARE(client.getText("t").value(), QString());
    // Undefined, not null, so a caller can tell a missing member from a property whose value is
    // null.
    QVERIFY(client.getProperty("t", "p").value().isUndefined());
    QVERIFY(client.listProperties("t").value().isEmpty());
  }

  // Failures are the executor's, code, message and details unchanged, in every kind of result.
  void failures() {
    PantomatClient client;
    const ErrorInfo notFound{"ELEMENT_NOT_FOUND", "No widget with objectName 'nothing'", {}};
    // Compares all three fields, so an error whose details were lost or whose message was reworded
    // fails.
    const auto same = [](const ErrorInfo& a, const ErrorInfo& b) {
      return a.code == b.code && a.message == b.message && a.details == b.details;
    };
    QVERIFY(same(client.getText("@name:nothing").error(), notFound));
    QVERIFY(same(client.getProperty("@name:nothing", "x").error(), notFound));
    QVERIFY(same(client.click("@name:nothing").error(), notFound));
    QVERIFY(same(client.describe("@name:nothing").error(), notFound));
    // Command names are case-sensitive: "click" exists, "Click" does not.
    QVERIFY(same(client.executeQuery("Click").error(), {"INVALID_COMMAND", "Unknown command: Click", {}}));
    // An empty target counts as a missing one.
    QVERIFY(same(client.listProperties("").error(), {"ELEMENT_NOT_FOUND", "Missing 'target' parameter", {}}));
  }

  // Given the server's executor, the client reaches its registered commands too.
  void givenExecutor() {
    auto executor = std::make_unique<CommandExecutor>();
    QHash<QString, pantomat::CommandHandler> custom{
        {"app_open",
         [](const QJsonObject& params) {
           // Returns the path it was given, which proves that the parameters reached the handler.
           return QJsonObject{{"opened", params.value("path")}};
         }},
        {"app_fail", [](const QJsonObject&) {
           // A handler reports failure by returning an object with an "error" member; the client
           // then sees a failed result and not a success that contains that object.
           return obj(R"({"error":{"code":"INVALID_PARAMS","message":"No file","details":{"path":"x"}}})");
         }}};
    executor->setCustomCommands(&custom);
    // Turns null if someone deletes the executor, so it can be asked after the client is gone.
    const QPointer<CommandExecutor> guard(executor.get());
    {
      PantomatClient client(executor.get());
      QCOMPARE(client.executor(), executor.get());
      QCOMPARE(outcome(client.executeQuery("app_open", {{"path", "a.xml"}})), QByteArray(R"({"opened":"a.xml"})"));
      // The expected members are in alphabetical order, code, details, message, because
      // QJsonObject keeps its keys sorted.
      QCOMPARE(outcome(client.executeAction("app_fail")),
               QByteArray(R"({"error":{"code":"INVALID_PARAMS","details":{"path":"x"},"message":"No file"}})"));
    }
    QVERIFY(guard);  // not the client's to delete

    // Its own executor goes with it.
    QPointer<CommandExecutor> own;
    {
      PantomatClient client;
      own = client.executor();
      // Being a QObject child of the client is what deletes the executor together with it.
      QCOMPARE(own->parent(), &client);
      // Custom commands belong to the executor they were set on, so a client with its own executor
      // does not know app_open.
      QCOMPARE(outcome(client.executeQuery("app_open")), errorJson("INVALID_COMMAND", "Unknown command: app_open"));
    }
    QVERIFY(!own);
  }
};

// Both sides of a result are checked.
class ClientResultTest : public QObject {
  Q_OBJECT

 private slots:
  void valueSide() {
    const ClientResult<QString> ok(QString("v"));
    QVERIFY(ok.success());
    QVERIFY(bool(ok));
    QCOMPARE(ok.value(), QString("v"));
    QCOMPARE(ok.valueOr("w"), QString("v"));
    // Asking a success for its error throws and does not hand out an empty one.
    QVERIFY_THROWS_EXCEPTION(BadResultAccess, ok.error());
    // The macro above checks only the exception's type and has already made sure that one is
    // thrown, so this second call is just for reading the text.
    try {
      ok.error();
    } catch (const BadResultAccess& e) {
      QCOMPARE(QString(e.what()), QString("the command succeeded: there is no error"));
    }
  }

  void errorSide() {
    const auto failed = ClientResult<QString>::failure({"TIMEOUT", "Timeout waiting for idle state", {}});
    QVERIFY(!failed.success());
    // The bool conversion agrees with success(), so a result can stand directly in a condition.
    QVERIFY(!failed);
    QCOMPARE(failed.error().code, QString("TIMEOUT"));
    // valueOr() is the way to read a result that never throws: on failure it gives the fallback.
    QCOMPARE(failed.valueOr("w"), QString("w"));
    QVERIFY_THROWS_EXCEPTION(BadResultAccess, failed.value());
    try {
      (void)failed.value();
    } catch (const BadResultAccess& e) {
      // The text joins code and message, so an uncaught exception still tells which command error
      // was behind it.
      QCOMPARE(QString(e.what()), QString("the command failed: TIMEOUT: Timeout waiting for idle state"));
    }
    // An error without code or message is still a failure: the result remembers which side it was
    // made from.
    QVERIFY_THROWS_EXCEPTION(BadResultAccess, ClientResult<QJsonObject>::failure({}).value());
  }

  void voidForm() {
    // With no value to carry, a default-constructed result is a success.
    const ClientResult<> ok;
    QVERIFY(ok.success());
    ok.value();  // nothing to throw
    QVERIFY_THROWS_EXCEPTION(BadResultAccess, ok.error());

    const auto failed = ClientResult<>::failure({"INVOCATION_FAILED", "Target widget is not visible", {}});
    QVERIFY(!failed.success());
    QCOMPARE(failed.error().message, QString("Target widget is not visible"));
    // value() has nothing to return here but still throws on failure, so calling it is a short way
    // to insist on success.
    QVERIFY_THROWS_EXCEPTION(BadResultAccess, failed.value());
  }
};

// As the test classes are declared in a .cpp, their moc output is included last, once they are
// complete.
KX_TEST(PantomatClientTest)
KX_TEST(ClientResultTest)
#include "tst_pantomat_client.moc"
