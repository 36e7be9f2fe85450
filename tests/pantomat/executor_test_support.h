#pragma once
// Small helpers shared by the executor tests.
#include <QByteArray>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace kxtest {

// A JSON object written compactly in the test source.
inline QJsonObject obj(const char* text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    qFatal("bad JSON in a test: %s (%s)", text, qPrintable(error.errorString()));
  return doc.object();
}

inline QByteArray compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The custom command "pump": runs a nested event loop for 150 ms, so that work queued before it
// (another transaction, a plain command) runs inside a transaction step, as a server would run
// requests queued while a step waits.
inline QJsonObject pump(const QJsonObject& = {}) {
  QEventLoop loop;
  QTimer::singleShot(150, &loop, &QEventLoop::quit);
  loop.exec();
  return {{"pumped", true}};
}

}  // namespace kxtest
