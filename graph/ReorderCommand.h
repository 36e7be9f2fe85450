#pragma once
#include "graph/UndoadbleCommand.h"

// "Reorder": consecutive arrangements become one step, and one that ends where it began leaves
// no step at all.
class ReorderCommand : public UndoadbleCommand {
 public:
  ReorderCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after);

  QString commandText() const override;
  int id() const override;
  bool mergeWith(const QUndoCommand* other) override;
};
