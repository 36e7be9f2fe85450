#pragma once
#include "graph/BtGraphicsScene.h"

class BehaviorTreeInstanceGraphModel;
class ViewController;

// The scene of a tree view. Besides the canvas scene's work it turns connections drawn on the
// canvas into graph edits with their undo steps, and inserts a node for a dropped node model.
class DropGraphicsScene : public BtGraphics::BtGraphicsScene {
  Q_OBJECT
 public:
  // Neither is owned; both outlive the scene (the tree view deletes the scene first).
  DropGraphicsScene(BehaviorTreeInstanceGraphModel* graphModel, ViewController* viewController);
  ~DropGraphicsScene() override;

 protected:
  // Drags are welcome exactly when they carry a node model.
  void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dropEvent(QGraphicsSceneDragDropEvent* event) override;

 private:
  BehaviorTreeInstanceGraphModel* graphModel;
  ViewController* viewController;
};
