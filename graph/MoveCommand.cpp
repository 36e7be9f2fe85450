#include "graph/MoveCommand.h"

#include "graph/BehaviorTreeInstanceGraphModel.h"

MoveCommand::MoveCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, NodeId nodeId)
    : UndoadbleCommand(model, std::move(before), std::move(after)), node(nodeId) {}

QString MoveCommand::commandText() const {
  return QStringLiteral("Move node");
}

int MoveCommand::id() const {
  return UndoCommandType::Move;
}

bool MoveCommand::mergeWith(const QUndoCommand* other) {
  const auto* move = dynamic_cast<const MoveCommand*>(other);
  if (!move || move->graphModel() != graphModel() || move->nodeId() != node) return false;
  setAfterSnapshot(move->afterSnapshot());
  return true;
}
