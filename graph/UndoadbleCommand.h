#pragma once
#include <QString>
#include <QUndoCommand>
#include <memory>

#include "graph/GraphRecord.h"

class BehaviorTreeInstanceGraphModel;

// One recorded edit of a graph model: the whole-graph snapshots from before and after it, in the
// undo history's form (the two share all that the edit left alone). Undo and redo restore one of
// them. The graph is already in the after state when the command is pushed, so the first redo
// (the one QUndoStack::push makes) only arms the command.
class UndoadbleCommand : public QUndoCommand {
 public:
  using Snapshot = std::shared_ptr<const GraphRecord>;

  UndoadbleCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after);
  ~UndoadbleCommand() override;

  void undo() override;
  void redo() override;

  virtual QString commandText() const = 0;

  BehaviorTreeInstanceGraphModel* graphModel() const { return model; }
  const Snapshot& afterSnapshot() const { return after; }
  const Snapshot& beforeSnapshot() const { return before; }

 protected:
  void setAfterSnapshot(Snapshot snapshot) { after = std::move(snapshot); }

 private:
  BehaviorTreeInstanceGraphModel* model;
  Snapshot after;
  Snapshot before;
  bool redoArmed = false;
};
