#pragma once
// Small helpers shared by the executor tests.
#include <QByteArray>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "kx_json.h"
#include "pantomat/ClientResult.h"

namespace kxtest {

// The custom command "pump": runs a nested event loop for 150 ms, so that work queued before it
// (another transaction, a plain command) runs inside a transaction step, as a server would run
// requests queued while a step waits.
inline QJsonObject pump(const QJsonObject& = {}) {
  QEventLoop loop;
  QTimer::singleShot(150, &loop, &QEventLoop::quit);
  loop.exec();
  return {{"pumped", true}};
}

// A JSON object as compact() writes it (members in key order), so that the tables can write
// their expectations in the order that reads best; anything but an object stays as it is.
inline QByteArray canonical(const QByteArray& json) {
  return json.startsWith('{') ? compact(obj(json.constData())) : json;
}

// What a client call gave, as compact JSON: the result object, "{}" for an action that succeeded,
// or {"error":{"code","message"[,"details"]}}.
inline QByteArray outcome(const pantomat::ClientResult<QJsonObject>& result) {
  return result ? compact(result.value()) : compact(QJsonObject{{"error", result.error().toJson()}});
}
inline QByteArray outcome(const pantomat::ClientResult<>& result) {
  return result ? QByteArray("{}") : compact(QJsonObject{{"error", result.error().toJson()}});
}

// The error object of a failed command, compact, as the tables write it.
inline QByteArray errorJson(const char* code, const QString& message) {
  return compact(QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}}}});
}

}  // namespace kxtest
