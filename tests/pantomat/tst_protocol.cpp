/*
 * Checks the JSON forms of the protocol records, the names of the message types, the transaction
 * flag and how deep a document may nest before Qt's parser refuses it. The record cases are rows
 * of one table: each holds a function that builds or reads a record and writes it as JSON, next to
 * the text it must give. jsonForms_data hands out row numbers, and jsonForms runs the function and
 * compares both sides as compact JSON. Where a row reads and then writes, it pins down both what a
 * record accepts from loose input and what it puts out.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <vector>

#include "kx_test.h"
#include "pantomat/CommandRequest.h"
#include "pantomat/CommandResponse.h"
#include "pantomat/ErrorInfo.h"
#include "pantomat/TransactionRequest.h"
#include "pantomat/TransactionResult.h"
#include "pantomat/protocol.h"

using namespace pantomat;

namespace {

// Text that does not parse, or that holds an array, gives an empty object, so a typo in an input
// row shows up as a record full of defaults and not as a parse error.
QJsonObject parse(const char* text) {
  return QJsonDocument::fromJson(text).object();
}

// An array stays an array, which the row built on stepsOf needs. Text that does not parse ends as
// an empty object, which jsonForms turns down as an expected value.
QJsonValue parseValue(const char* text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text);
  return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Fills the members by hand so that a row can give a failed response a result too. The defaults
// leave the details empty and the duration 0, the two values for which toJson leaves those members
// out.
CommandResponse failure(const QJsonObject& result, const QJsonObject& details = {}, int durationMs = 0) {
  CommandResponse response;
  response.id = "c1";
  response.success = false;
  response.result = result;
  response.errorCode = "ELEMENT_NOT_FOUND";
  response.errorMessage = "No widget with objectName 'x'";
  response.errorDetails = details;
  response.durationMs = durationMs;
  return response;
}

// The duration goes in as given, 0 and negative values included; leaving those out is the work of
// toJson, which the rows test.
CommandResponse success(const QJsonObject& result, int durationMs) {
  CommandResponse response = CommandResponse::makeSuccess("c2", result);
  response.durationMs = durationMs;
  return response;
}

// TransactionRequest::toJson writes a step with command and params alone. Going through
// CommandRequest::toJson adds id and options, so a row can see what the record itself holds for
// them.
QJsonArray stepsOf(const TransactionRequest& request) {
  QJsonArray steps;
  for (const CommandRequest& step : request.steps) steps.append(step.toJson());
  return steps;
}

// The name doubles as the row's tag in the test report. The record is built inside a function, so
// nothing is read or written until that row has its turn.
struct JsonCase {
  const char* name;
  std::function<QJsonValue()> actual;
  const char* expected;  // compact JSON; compared member by member
};

// Each row writes a record as JSON; the expected text holds every member and nothing else.
const std::vector<JsonCase>& jsonCases() {
  // Built on the first call and kept until the program ends, so row numbers and name pointers
  // taken in jsonForms_data still hold when jsonForms looks them up.
  static const std::vector<JsonCase> cases = {
      {"command read: non-string id reads as empty, all four written",
       [] {
         // The number 7 is not turned into the text "7". The input has no options, and they are
         // written as an empty object all the same.
         return CommandRequest::fromJson(parse(R"({"id":7,"command":"click","params":{"target":"@ok"}})")).toJson();
       },
       R"({"id":"","command":"click","params":{"target":"@ok"},"options":{}})"},
      {"command read: params and options of the wrong type read as empty, track_changes kept",
       [] {
         return CommandRequest::fromJson(
                    parse(R"({"id":"a","command":"set","params":[1],"options":{"track_changes":true}})"))
             .toJson();
       },
       R"({"id":"a","command":"set","params":{},"options":{"track_changes":true}})"},
      {"response: success with an empty result has no result member", [] { return success({}, 0).toJson(); },
       R"({"id":"c2","success":true})"},
      {"response: success with result and duration",
       [] {
         return success({{"exists", true}}, 12).toJson();
       },
       R"({"id":"c2","success":true,"result":{"exists":true},"duration_ms":12})"},
      {"response: failure never writes result, even when one was handed back",
       [] {
         // The result brings an error object of its own with code X, yet the written error is made
         // from errorCode and errorMessage.
         return failure({{"partial", 1}, {"error", QJsonObject{{"code", "X"}}}}).toJson();
       },
       R"({"id":"c1","success":false,"error":{"code":"ELEMENT_NOT_FOUND","message":"No widget with objectName 'x'"}})"},
      {"response: failure with details and duration",
       [] {
         return failure({}, {{"searched_path", "a/b"}}, 3).toJson();
       },
       R"({"id":"c1","success":false,"duration_ms":3,"error":{"code":"ELEMENT_NOT_FOUND",)"
       R"("message":"No widget with objectName 'x'","details":{"searched_path":"a/b"}}})"},
      {"response: duration 0 is not written",
       [] {
         return success({{"v", 1}}, 0).toJson();
       },
       R"({"id":"c2","success":true,"result":{"v":1}})"},
      {"response: a negative duration is not written",
       [] {
         return success({{"v", 1}}, -4).toJson();
       },
       R"({"id":"c2","success":true,"result":{"v":1}})"},
      {"error: empty details give two members",
       [] {
         return ErrorInfo{"TIMEOUT", "Timed out", {}}.toJson();
       },
       R"({"code":"TIMEOUT","message":"Timed out"})"},
      {"error: details written when not empty",
       [] {
         return ErrorInfo{"TIMEOUT", "Timed out", {{"ms", 5}}}.toJson();
       },
       R"({"code":"TIMEOUT","message":"Timed out","details":{"ms":5}})"},
      {"transaction: no rollback_on_failure reads as true, no steps give none",
       [] { return TransactionRequest::fromJson(parse(R"({"id":"t0","transaction":true})")).toJson(); },
       R"({"id":"t0","transaction":true,"rollback_on_failure":true,"steps":[]})"},
      {"transaction: rollback_on_failure of another type reads as true",
       [] {
         // The text "false" is no boolean, so the default true stands, and an object in place of
         // the steps array counts as no steps. The input has no transaction member, but the output
         // does.
         return TransactionRequest::fromJson(parse(R"({"id":"t1","rollback_on_failure":"false","steps":{}})")).toJson();
       },
       R"({"id":"t1","transaction":true,"rollback_on_failure":true,"steps":[]})"},
      {"transaction: read whatever its type says",
       [] {
         return TransactionRequest::fromJson(
                    parse(R"({"type":"subscribe","transaction":true,"id":"s","steps":[{"command":"a"}]})"))
             .toJson();
       },
       R"({"id":"s","transaction":true,"rollback_on_failure":true,"steps":[{"command":"a","params":{}}]})"},
      {"transaction: rollback_on_failure false is kept",
       [] {
         return TransactionRequest::fromJson(parse(R"({"id":"t2","rollback_on_failure":false,"steps":[]})")).toJson();
       },
       R"({"id":"t2","transaction":true,"rollback_on_failure":false,"steps":[]})"},
      {"transaction: a non-object step and a step with id are read as command and params only",
       [] {
         // The step "x" is not dropped: it keeps its place with an empty command, so two steps in
         // the input are two steps in the record.
         return TransactionRequest::fromJson(
                    parse(R"({"id":"t","steps":["x",{"command":"a","params":{"k":1},"id":"z"}]})"))
             .toJson();
       },
       R"({"id":"t","transaction":true,"rollback_on_failure":true,)"
       R"("steps":[{"command":"","params":{}},{"command":"a","params":{"k":1}}]})"},
      {"transaction: step ids and options stay empty",
       [] {
         // Looks at the steps themselves: id "z" and track_changes are gone from the record, not
         // merely from the transaction's JSON.
         return stepsOf(TransactionRequest::fromJson(parse(
             R"({"id":"t","steps":["x",{"command":"a","params":{"k":1},"id":"z","options":{"track_changes":true}}]})")));
       },
       R"([{"id":"","command":"","params":{},"options":{}},{"id":"","command":"a","params":{"k":1},"options":{}}])"},
      {"transaction result: no steps",
       [] {
         // success has to be set here because a fresh result holds false; the next row relies on
         // that and does not set it.
         TransactionResult result;
         result.id = "t";
         result.success = true;
         return result.toJson();
       },
       R"({"id":"t","success":true,"completed_steps":0,"total_steps":0,"steps_results":[],"rollback_performed":false})"},
      {"transaction result: failed second step with rollback",
       [] {
         TransactionResult result;
         result.id = "t";
         result.completedSteps = 1;
         result.totalSteps = 3;
         result.stepsResults = QJsonArray{QJsonObject{{"step", 0}, {"command", "a"}, {"success", true}}};
         result.rollbackPerformed = true;
         return result.toJson();
       },
       R"({"id":"t","success":false,"completed_steps":1,"total_steps":3,)"
       R"("steps_results":[{"step":0,"command":"a","success":true}],"rollback_performed":true})"},
      {"not-found details: searched path alone", [] { return notFoundDetails("a/b", "", {}); },
       R"({"searched_path":"a/b"})"},
      {"not-found details: all three",
       [] {
         // An empty partial match and an empty child list are left out, as the row before shows;
         // with both given, all three members appear.
         return notFoundDetails("a/b", "a", {"c", "d"});
       },
       R"({"searched_path":"a/b","partial_match":"a","available_children":["c","d"]})"},
  };
  return cases;
}

}  // namespace

class ProtocolTest : public QObject {
  Q_OBJECT
 private slots:
  void jsonForms_data() {
    QTest::addColumn<int>("row");
    // Only the number travels as test data; jsonForms finds the function and the expected text by
    // it.
    for (int i = 0; i < int(jsonCases().size()); ++i) QTest::newRow(jsonCases()[i].name) << i;
  }
  void jsonForms() {
    QFETCH(int, row);
    const JsonCase& c = jsonCases()[row];
    const QJsonValue actual = c.actual();
    const QJsonValue expected = parseValue(c.expected);
    // Guards the table itself. Mistyped expected text parses to an empty object, and no row
    // expects one, so an empty object here can only mean bad text.
    QVERIFY2(!expected.isNull() && !(expected.isObject() && expected.toObject().isEmpty()), "bad expected text");
    const auto text = [](const QJsonValue& v) {
      return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    };
    // QJsonObject keeps its keys sorted, so {"b":1,"a":2} and {"a":2,"b":1} give the same text and
    // the member order in a row does not matter. The order of array elements does.
    QCOMPARE(text(actual), text(expected));
  }

  // Names match to the letter: another case or a space at either end gives no type.
  void messageTypes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");  // -1: none
    QTest::newRow("command") << "command" << int(MessageType::Command);
    QTest::newRow("response") << "response" << int(MessageType::Response);
    QTest::newRow("event") << "event" << int(MessageType::Event);
    QTest::newRow("subscribe") << "subscribe" << int(MessageType::Subscribe);
    QTest::newRow("unsubscribe") << "unsubscribe" << int(MessageType::Unsubscribe);
    QTest::newRow("record_start") << "record_start" << int(MessageType::RecordStart);
    QTest::newRow("record_stop") << "record_stop" << int(MessageType::RecordStop);
    QTest::newRow("capital C") << "Command" << -1;
    QTest::newRow("leading space") << " command" << -1;
    QTest::newRow("trailing space") << "command " << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("null text") << QString() << -1;
    // messageTypeToString writes this word for a value outside the enum, but reading it back gives
    // no type.
    QTest::newRow("unknown itself") << "unknown" << -1;
    QTest::newRow("transaction is no type") << "transaction" << -1;
  }
  void messageTypes() {
    QFETCH(QString, text);
    QFETCH(int, type);
    const std::optional<MessageType> read = messageTypeFromString(text);
    QCOMPARE(read.has_value(), type >= 0);
    // Without this return the lines below would read an empty optional.
    if (type < 0) return;
    QCOMPARE(int(*read), type);
    QCOMPARE(messageTypeToString(*read), text);
  }

  void typeOutsideTheEnumIsUnknown() {
    // An enumerator that takes the value 7 would make this line fail; the test then needs a higher
    // number.
    QCOMPARE(messageTypeToString(static_cast<MessageType>(7)), QString("unknown"));
    QCOMPARE(messageTypeToString(static_cast<MessageType>(-1)), QString("unknown"));
  }

  // Only the JSON boolean true marks a transaction. The text "true" and the number 1 do not, and
  // the type member has no say.
  void transactionFlag_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("transaction");
    QTest::newRow("true with type subscribe") << R"({"transaction":true,"type":"subscribe"})" << true;
    QTest::newRow("true without type") << R"({"transaction":true})" << true;
    QTest::newRow("false") << R"({"transaction":false,"type":"command"})" << false;
    QTest::newRow("string true") << R"({"transaction":"true"})" << false;
    QTest::newRow("number 1") << R"({"transaction":1})" << false;
    QTest::newRow("absent") << R"({"type":"command"})" << false;
  }
  void transactionFlag() {
    QFETCH(QString, message);
    QFETCH(bool, transaction);
    QCOMPARE(isTransaction(QJsonDocument::fromJson(message.toUtf8()).object()), transaction);
  }

  // The server reads client text with Qt's parser alone and relies on its depth limit; the
  // records copy what it built without walking it.
  void deepDocuments() {
    // nested(2) gives {"command":"c","params":{"k":{"k":1}}}: the given number of objects inside
    // params, plus the outer one.
    const auto nested = [](int depth) {
      QByteArray text = R"({"command":"c","params":)";
      for (int i = 0; i < depth; ++i) text += R"({"k":)";
      text += "1";
      for (int i = 0; i < depth; ++i) text += "}";
      return text + "}";
    };
    QJsonParseError error;
    // 1001 levels with the outer object still parse and 1101 do not, so Qt's limit lies between
    // the two.
    const QJsonDocument deep = QJsonDocument::fromJson(nested(1000), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const CommandRequest request = CommandRequest::fromJson(deep.object());
    QCOMPARE(request.command, QString("c"));
    // Compared at full depth after reading and writing, so a record that lost inner levels would
    // fail here.
    QCOMPARE(request.toJson().value("params").toObject(), deep.object().value("params").toObject());

    QJsonDocument::fromJson(nested(1100), &error);
    QCOMPARE(error.error, QJsonParseError::DeepNesting);
    QCOMPARE(error.errorString(), QString("too deeply nested document"));
  }
};

// The moc include below has to follow the class, because a Q_OBJECT class defined in a .cpp gets
// its meta-object code that way; without it the program does not link.
KX_TEST(ProtocolTest)
#include "tst_protocol.moc"
