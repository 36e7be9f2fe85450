#pragma once
#include "graph/NodeCommand.h"

// "Move node": consecutive moves of one node in one graph become one step whose undo goes back to
// the place before the first move.
class MoveCommand : public NodeCommand {
 public:
  using NodeCommand::NodeCommand;
  QString commandText() const override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;
};
