#pragma once
#include "graph/UndoadbleCommand.h"
#include "model/canvas_types.h"

// "Add node": never merged with its neighbours.
class AddCommand : public UndoadbleCommand {
 public:
  AddCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, NodeId nodeId);

  QString commandText() const override;
  NodeId nodeId() const { return node; }

 private:
  NodeId node;
};
