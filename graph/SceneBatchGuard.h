#pragma once
#include <QPointer>

class QGraphicsScene;

namespace BtGraphics {
class BtGraphicsScene;
}

// Scope of a bulk update of a scene: the outermost guard clears the selection and the focus and
// switches the item index off, and its end restores the saved index method. Guards nest; a scene
// destroyed meanwhile is left alone.
class SceneBatchGuard {
 public:
  explicit SceneBatchGuard(QGraphicsScene* scene);
  ~SceneBatchGuard();
  SceneBatchGuard(const SceneBatchGuard&) = delete;
  SceneBatchGuard& operator=(const SceneBatchGuard&) = delete;

 private:
  QPointer<BtGraphics::BtGraphicsScene> scene;
};
