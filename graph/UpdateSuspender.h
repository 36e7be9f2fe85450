#pragma once
#include <QPointer>

class BehaviorTreeInstanceGraphModel;

// Scope in which a graph model's intermediate changes neither start the delayed write-back nor
// push undo commands. At its end it turns back on exactly what it turned off.
class UpdateSuspender {
 public:
  UpdateSuspender(BehaviorTreeInstanceGraphModel* model, bool suspendWriteBack, bool suspendUndo);
  ~UpdateSuspender();
  UpdateSuspender(const UpdateSuspender&) = delete;
  UpdateSuspender& operator=(const UpdateSuspender&) = delete;

 private:
  QPointer<BehaviorTreeInstanceGraphModel> model;
  bool writeBackOff = false;
  bool undoOff = false;
};
