#pragma once
// The program's own commands over the wire, as the end-to-end scenarios call them.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QStringList>
#include <optional>

#include "kx_automation_client.h"
#include "kx_graph_shape.h"

namespace kxtest {

// One reply: the result of a success, or the error's code and message. A code that is not there
// at all reads "<none>", so that a test tells it from the empty code.
struct Reply {
  bool success = false;
  QJsonObject result;
  QString code;
  QString message;
};

inline Reply call(AutomationClient& client, const QString& command, const QJsonObject& params = {}) {
  const std::optional<QJsonObject> reply = client.request(command, params);
  if (!reply) return {false, {}, QStringLiteral("<no reply>"), client.lastError()};
  if (reply->value("success").toBool()) return {true, reply->value("result").toObject(), {}, {}};
  const QJsonObject error = reply->value("error").toObject();
  return {false, {}, error.value("code").toString(QStringLiteral("<none>")), error.value("message").toString()};
}

// Copies a file of this area's data folder into the folder, made when missing.
inline bool copyFixture(const QString& name, const QString& folder) {
  QDir().mkpath(folder);
  const QString target = QDir(folder).filePath(name);
  QFile::remove(target);
  return QFile::copy(QStringLiteral(KX_TEST_DATA_DIR "/") + name, target);
}

// The id of the first node of that model (and at that position, when given), -1 for none.
inline qint64 nodeIdOf(const QJsonObject& structure, const QString& model, std::optional<QPointF> at = {}) {
  for (const QJsonValue& value : structure.value("nodes").toArray()) {
    const QJsonObject node = value.toObject();
    if (node.value("model").toString() != model) continue;
    if (at && QPointF(node.value("x").toDouble(), node.value("y").toDouble()) != *at) continue;
    return node.value("id").toInteger();
  }
  return -1;
}

}  // namespace kxtest
