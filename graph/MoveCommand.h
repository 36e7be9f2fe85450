#pragma once
#include "graph/UndoadbleCommand.h"
#include "model/canvas_types.h"

// "Move node": consecutive moves of one node in one graph become one step whose undo goes back to
// the place before the first move.
class MoveCommand : public UndoadbleCommand {
 public:
  MoveCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, NodeId nodeId);

  QString commandText() const override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;
  NodeId nodeId() const { return node; }

 private:
  NodeId node;
};
