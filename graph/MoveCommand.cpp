/*
 * Folds a later move of the same node in the same graph into this step by taking over its after
 * snapshot alone.
 */
#include "graph/MoveCommand.h"

#include "graph/BehaviorTreeInstanceGraphModel.h"

QString MoveCommand::commandText() const {
  return QStringLiteral("Move node");
}

int MoveCommand::id() const {
  return UndoCommandType::Move;
}

bool MoveCommand::mergeWith(const QUndoCommand* other) {
  const auto* move = dynamic_cast<const MoveCommand*>(other);
  if (!move || move->graphModel() != graphModel() || move->nodeId() != nodeId()) return false;
  setAfterSnapshot(move->afterSnapshot());
  return true;
}
