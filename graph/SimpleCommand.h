#pragma once
#include "graph/UndoadbleCommand.h"

// A step known only by its text ("Delete selection", "Connecting nodes", ...); never merged.
class SimpleCommand : public UndoadbleCommand {
 public:
  SimpleCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, QString text);

  QString commandText() const override;

 private:
  QString text;
};
