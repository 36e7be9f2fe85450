#pragma once
#include <QPointer>

class QGraphicsScene;

namespace BtGraphics {
class BtGraphicsScene;
}

// Scope of a bulk update of a scene: the outermost guard clears the selection and the focus. A guard
// that changes many items (indexOff) switches the item index off until the outermost guard ends,
// which restores the saved index method: building the index again costs as much as the whole scene,
// so a guard over a few items keeps it. Guards nest; a scene destroyed meanwhile is left alone.
class SceneBatchGuard {
 public:
  explicit SceneBatchGuard(QGraphicsScene* scene, bool indexOff = true);
  ~SceneBatchGuard();
  SceneBatchGuard(const SceneBatchGuard&) = delete;
  SceneBatchGuard& operator=(const SceneBatchGuard&) = delete;

 private:
  QPointer<BtGraphics::BtGraphicsScene> scene;
};
