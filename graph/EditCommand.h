#pragma once
#include "graph/NodeCommand.h"

// "Edit node": never merged with its neighbours.
class EditCommand : public NodeCommand {
 public:
  using NodeCommand::NodeCommand;
  QString commandText() const override;
};
