#pragma once
// What the automation server answers to messages it cannot run as asked, as one table shared by
// the test of the server in the test process and the end-to-end test of the real program.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <optional>

#include "kx_automation_client.h"

namespace kxtest {

struct DispatchCase {
  const char* name;
  QByteArray message;  // sent as one text frame
  QByteArray reply;    // expected, any member order; without "id" when the server can echo none
};

inline QList<DispatchCase> dispatchCases() {
  const QByteArray deepest = QByteArray(1024, '[') + QByteArray(1024, ']');
  const QByteArray tooDeep = QByteArray(1025, '[') + QByteArray(1025, ']');
  return {
      {"not JSON", "hello",
       R"({"type":"response","success":false,"error":{"code":"PARSE_ERROR","message":"Invalid JSON: illegal value"}})"},
      {"nested too deep", tooDeep,
       R"({"type":"response","success":false,)"
       R"("error":{"code":"PARSE_ERROR","message":"Invalid JSON: too deeply nested document"}})"},
      {"nested as deep as allowed", deepest,
       R"({"type":"response","success":false,"error":{"code":"INVALID_TYPE","message":"Unknown message type: "}})"},
      {"array", "[]",
       R"({"type":"response","success":false,"error":{"code":"INVALID_TYPE","message":"Unknown message type: "}})"},
      {"no type", R"({"id":"a","command":"exists"})",
       R"({"type":"response","success":false,"error":{"code":"INVALID_TYPE","message":"Unknown message type: "}})"},
      {"type not a string", R"({"type":0,"id":"a"})",
       R"({"type":"response","success":false,"error":{"code":"INVALID_TYPE","message":"Unknown message type: "}})"},
      {"type in capitals", R"({"type":"Command","id":"a","command":"exists"})",
       R"({"type":"response","success":false,)"
       R"("error":{"code":"INVALID_TYPE","message":"Unknown message type: Command"}})"},
      {"event from a client", R"({"type":"event","id":"a"})",
       R"({"type":"response","success":false,)"
       R"("error":{"code":"INVALID_TYPE","message":"Cannot handle message type: event"}})"},
      {"response from a client", R"({"type":"response","id":"a"})",
       R"({"type":"response","success":false,)"
       R"("error":{"code":"INVALID_TYPE","message":"Cannot handle message type: response"}})"},
      {"transaction false", R"({"transaction":false,"type":"other","id":"a"})",
       R"({"type":"response","success":false,)"
       R"("error":{"code":"INVALID_TYPE","message":"Unknown message type: other"}})"},
      {"transaction whatever the type", R"({"transaction":true,"type":"subscribe","id":"tx"})",
       R"({"type":"response","id":"tx","success":true,"completed_steps":0,"total_steps":0,)"
       R"("steps_results":[],"rollback_performed":false})"},
      {"numeric id", R"({"type":"command","id":7,"command":"exists","params":{"target":"@name:absent"}})",
       R"({"type":"response","id":"","success":true,"result":{"exists":false,"target":"@name:absent"}})"},
      {"unknown command", R"({"type":"command","id":"u","command":"nope"})",
       R"({"type":"response","id":"u","success":false,)"
       R"("error":{"code":"INVALID_COMMAND","message":"Unknown command: nope"}})"},
      {"subscribe without a type", R"({"type":"subscribe","id":"s"})",
       R"({"type":"response","id":"s","success":false,)"
       R"("error":{"code":"MISSING_PARAM","message":"Missing event_type parameter"}})"},
  };
}

// The table as the rows "message" and "reply" of a test's data function.
inline void addDispatchRows() {
  QTest::addColumn<QByteArray>("message");
  QTest::addColumn<QByteArray>("reply");
  for (const DispatchCase& row : dispatchCases()) QTest::newRow(row.name) << row.message << row.reply;
}

// Sends a row's message and waits for the reply the row expects: the one to its id, or, when it has
// none, the next reply without one.
inline std::optional<QJsonObject> sendDispatchCase(AutomationClient& client, const QByteArray& message,
                                                   const QByteArray& reply, int timeoutMs) {
  const QJsonObject expected = QJsonDocument::fromJson(reply).object();
  client.sendText(QString::fromUtf8(message));
  return expected.contains("id") ? client.waitForReply(expected.value("id").toString(), timeoutMs)
                                 : client.takeAnonymous(timeoutMs);
}

// A reply as compact JSON in key order, without the run time, which no table can know.
inline QByteArray comparable(QJsonObject reply) {
  reply.remove(QStringLiteral("duration_ms"));
  return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
inline QByteArray comparable(const QByteArray& json) {
  return comparable(QJsonDocument::fromJson(json).object());
}

}  // namespace kxtest
