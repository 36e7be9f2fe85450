#include "graph/AddCommand.h"

AddCommand::AddCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, NodeId nodeId)
    : UndoadbleCommand(model, std::move(before), std::move(after)), node(nodeId) {}

QString AddCommand::commandText() const {
  return QStringLiteral("Add node");
}
