#pragma once
#include "graph/UndoadbleCommand.h"
#include "model/canvas_types.h"

// "Edit node": never merged with its neighbours.
class EditCommand : public UndoadbleCommand {
 public:
  EditCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, NodeId nodeId);

  QString commandText() const override;
  NodeId nodeId() const { return node; }

 private:
  NodeId node;
};
