#pragma once
// Helpers of the snapshot, undo and subtree tests, on top of the graph model fixture.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "graph_model_fixture.h"

namespace undotest {

using graphtest::Graph;

// Every connection of the graph as "parent>child" by instance name.
inline QSet<QString> namedConnections(const Graph& g) {
  QSet<QString> out;
  for (const auto& c : g.model->allConnectionIds()) {
    const GraphNode* parent = g.model->findNode(c.outNodeId);
    const GraphNode* child = g.model->findNode(c.inNodeId);
    if (parent && child)
      out << QString::fromStdString(parent->instance->name) + ">" + QString::fromStdString(child->instance->name);
  }
  return out;
}

// Sets a port value as a finished edit in the node widget would: the value goes into the
// instance, the widget shows it and the edit is recorded.
inline void editPort(Graph& g, NodeId id, std::size_t port, const std::string& value) {
  GraphNode* node = g.model->findNode(id);
  node->instance->portValues.at(port) = value;
  node->widget->onInstanceUpdated();
  g.model->pushUndoCommand(UndoCommandType::Edit, id);
}

inline QStringList stackTexts(BehaviorTreeInstanceGraphModel& model) {
  QStringList out;
  for (int i = 0; i < model.undoStack()->count(); ++i) out << model.undoStack()->text(i);
  return out;
}

inline QJsonObject nodeObject(const QJsonObject& snapshot, int index) {
  return snapshot.value("nodes").toArray().at(index).toObject();
}

}  // namespace undotest
