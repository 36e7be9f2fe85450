#pragma once
// A graph as get_graph_structure answers it, in a form that undo and redo cannot tell apart, for
// the automation tests and the end-to-end scenarios.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kxtest {

// A graph as get_graph_structure lists it, without its node ids (undo and redo may number nodes
// anew): "model@x,y" per node and "parent model -> child model" per connection, each sorted, and
// the port layout.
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

}  // namespace kxtest
