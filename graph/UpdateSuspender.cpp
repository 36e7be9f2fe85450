/*
 * Turns a model's write-back and undo recording off for a scope, noting which were on.
 */
#include "graph/UpdateSuspender.h"

#include "graph/BehaviorTreeInstanceGraphModel.h"

UpdateSuspender::UpdateSuspender(BehaviorTreeInstanceGraphModel* target, bool suspendWriteBack, bool suspendUndo)
    : model(target) {
  if (!model) return;
  // Already off means not noted, so an inner scope leaves the outer one's suspension alone.
  if (suspendWriteBack && model->autoUpdate()) {
    model->setAutoUpdate(false);
    writeBackOff = true;
  }
  if (suspendUndo && model->undoRecording()) {
    model->setUndoRecording(false);
    undoOff = true;
  }
}

UpdateSuspender::~UpdateSuspender() {
  if (!model) return;
  if (writeBackOff) model->setAutoUpdate(true);
  if (undoOff) model->setUndoRecording(true);
}
