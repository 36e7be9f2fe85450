#pragma once
#include "graph/NodeCommand.h"

// "Add node": never merged with its neighbours.
class AddCommand : public NodeCommand {
 public:
  using NodeCommand::NodeCommand;
  QString commandText() const override;
};
