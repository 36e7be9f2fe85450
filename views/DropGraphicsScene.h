#pragma once
#include <optional>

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
  // Records the connection that a drag from an input port took away, unless it was put back.
  void recordHeldRemoval();

  BehaviorTreeInstanceGraphModel* graphModel;
  // The connection a drag from an input port removed, while the drag may still put it back: a
  // drag dropped where it began changes nothing and so records no step.
  std::optional<BtGraphics::ConnectionId> heldRemoval;
  ViewController* viewController;
};
