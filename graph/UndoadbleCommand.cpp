/*
 * Moves a graph model between two held snapshots; without a model or the needed snapshot, undo and
 * redo restore nothing.
 */
#include "graph/UndoadbleCommand.h"

#include "graph/BehaviorTreeInstanceGraphModel.h"

UndoadbleCommand::UndoadbleCommand(BehaviorTreeInstanceGraphModel* graphModel, Snapshot beforeSnapshot,
                                   Snapshot afterSnapshot)
    : model(graphModel), after(std::move(afterSnapshot)), before(std::move(beforeSnapshot)) {}

UndoadbleCommand::~UndoadbleCommand() = default;

void UndoadbleCommand::undo() {
  if (model && before) model->restoreSnapshot(before);
}

void UndoadbleCommand::redo() {
  if (redoArmed && model && after) model->restoreSnapshot(after);
  // Set on every call, so only the first one skips restoring.
  redoArmed = true;
}
