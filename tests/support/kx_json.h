#pragma once
// JSON written in test sources and compared as text.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

namespace kxtest {

// A JSON object written compactly in the test source; a text that is none stops the test run.
inline QJsonObject obj(const char* text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    qFatal("bad JSON in a test: %s (%s)", text, qPrintable(error.errorString()));
  return doc.object();
}

// The object as compact JSON, its members in key order.
inline QByteArray compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace kxtest
