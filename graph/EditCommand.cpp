#include "graph/EditCommand.h"

EditCommand::EditCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, NodeId nodeId)
    : UndoadbleCommand(model, std::move(before), std::move(after)), node(nodeId) {}

QString EditCommand::commandText() const {
  return QStringLiteral("Edit node");
}
