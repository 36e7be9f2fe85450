#pragma once
#include "graph/UndoadbleCommand.h"
#include "model/canvas_types.h"

// A recorded step that names the node it was recorded for.
class NodeCommand : public UndoadbleCommand {
 public:
  NodeCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, NodeId nodeId)
      : UndoadbleCommand(model, std::move(before), std::move(after)), node(nodeId) {}

  NodeId nodeId() const { return node; }

 private:
  NodeId node;
};
