#pragma once
// How the program's automation commands read their parameters and report a failure.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "model/canvas_types.h"

namespace kestrix2 {

// A failure: the message alone, no code.
inline QJsonObject failure(const QString& message) {
  return {{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}};
}

// A text; missing, null or not a string reads as "".
inline QString textParam(const QJsonObject& params, const QString& key) {
  return params.value(key).toString();
}

// A whole number; anything else (missing, a fraction, a string) reads as the default.
inline qint64 integerParam(const QJsonObject& params, const QString& key, qint64 fallback) {
  return params.value(key).toInteger(fallback);
}

// A number; anything else reads as 0.
inline double numberParam(const QJsonObject& params, const QString& key) {
  return params.value(key).toDouble(0);
}

// Only a JSON boolean counts: 0 or "false" read as the default.
inline bool boolParam(const QJsonObject& params, const QString& key, bool fallback) {
  const QJsonValue value = params.value(key);
  return value.isBool() ? value.toBool() : fallback;
}

// A node id: read as a whole number (default 0) and taken as the unsigned 32-bit id, so -1 is
// 4294967295.
inline NodeId nodeIdParam(const QJsonObject& params, const QString& key) {
  return static_cast<NodeId>(integerParam(params, key, 0));
}

}  // namespace kestrix2
