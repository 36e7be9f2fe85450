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

// A graph as get_graph_structure lists it, without its node ids (undo and redo may number nodes
// anew): "model@x,y" per node and "parent model -> child model" per connection, each sorted.
struct GraphShape {
  QStringList nodes;
  QStringList connections;
  QString layout;
  friend bool operator==(const GraphShape&, const GraphShape&) = default;
};

inline GraphShape graphShape(const QJsonObject& structure) {
  QHash<qint64, QString> models;
  GraphShape shape;
  for (const QJsonValue& value : structure.value("nodes").toArray()) {
    const QJsonObject node = value.toObject();
    models.insert(node.value("id").toInteger(), node.value("model").toString());
    shape.nodes << QStringLiteral("%1@%2,%3")
                       .arg(node.value("model").toString())
                       .arg(node.value("x").toDouble())
                       .arg(node.value("y").toDouble());
  }
  for (const QJsonValue& value : structure.value("connections").toArray()) {
    const QJsonObject connection = value.toObject();
    shape.connections << models.value(connection.value("from").toInteger()) + QStringLiteral(" -> ") +
                             models.value(connection.value("to").toInteger());
  }
  shape.nodes.sort();
  shape.connections.sort();
  shape.layout = structure.value("port_layout").toString();
  return shape;
}

inline char* toString(const GraphShape& shape) {
  return qstrdup(qPrintable(shape.layout + " | " + shape.nodes.join(' ') + " | " + shape.connections.join(' ')));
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
