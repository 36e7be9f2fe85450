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

// A stored node list as text: content, uid and children of each node, in list order.
inline QStringList dump(const std::vector<kestrix::NodeInstance::Ptr>& nodes) {
  QStringList out;
  for (const auto& node : nodes) {
    QString line = QString("%1 %2 %3 %4")
                       .arg(QString::fromStdString(node->name))
                       .arg(node->uid)
                       .arg(QString::fromStdString(node->model ? node->model->registrationId : std::string()))
                       .arg(int(node->status));
    for (const std::string& value : node->portValues) line += " p=" + QString::fromStdString(value);
    for (const auto& [attribute, value] : node->specialAttributes)
      line += QString(" a%1=%2").arg(int(attribute)).arg(QString::fromStdString(value));
    line += " parent=" + QString::number(node->parent.node.lock() ? node->parent.node.lock()->uid : 0);
    for (const NodeRef& link : node->children) {
      const auto child = link.node.lock();
      line += " c=" + (child ? QString::number(child->uid) : QString("dead"));
    }
    out << line;
  }
  return out;
}

// The stored tree the incremental write-back left equals a whole write of the graph, hash included.
inline void checkStored(Graph& g) {
  if (!g.model->lastValidity()) return;
  const auto top = g.model->connections(g.model->rootId(), BtGraphics::PortType::Out);
  QCOMPARE(top.size(), std::size_t(1));
  std::vector<kestrix::NodeInstance::Ptr> whole;
  QVERIFY(g.model->getNodeChildren(top.begin()->inNodeId, whole));
  const auto stored = g.stored();
  QCOMPARE(dump(stored->nodes), dump(whole));
  // A hash not computed yet (nothing written since the tree was read) is 0.
  kestrix::TreeInstance again = *stored;
  if (stored->cachedHash != 0) QCOMPARE(stored->cachedHash, again.hash());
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
