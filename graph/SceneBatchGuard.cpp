/*
 * Keeps the nesting depth and the saved index method in the scene, not in the guard, so that
 * guards opened in separate calls share them.
 */
#include "graph/SceneBatchGuard.h"

#include "graph/BtGraphicsScene.h"

SceneBatchGuard::SceneBatchGuard(QGraphicsScene* target, bool indexOff)
    : scene(qobject_cast<BtGraphics::BtGraphicsScene*>(target)) {
  if (!scene) return;
  // Only the outermost guard saves the method; a nested one could read NoIndex and make that the
  // method to restore.
  if (scene->batchDepth() == 0) {
    scene->setSavedIndexMethod(scene->itemIndexMethod());
    scene->clearSelection();
    scene->clearFocus();
  }
  if (indexOff) scene->setItemIndexMethod(QGraphicsScene::NoIndex);
  scene->setBatchDepth(scene->batchDepth() + 1);
}

SceneBatchGuard::~SceneBatchGuard() {
  if (!scene) return;
  const int depth = scene->batchDepth() - 1;
  scene->setBatchDepth(depth < 0 ? 0 : depth);
  if (depth <= 0 && scene->itemIndexMethod() != scene->savedIndexMethod())
    scene->setItemIndexMethod(scene->savedIndexMethod());
}
