#include "graph/CanvasBucket.h"

namespace BtGraphics {

CanvasBucket::CanvasBucket(double layerZ) : base(layerZ) {
  setFlag(ItemHasNoContents);
  setAcceptedMouseButtons(Qt::NoButton);
  setZValue(base);
}

CanvasBucket::~CanvasBucket() = default;

void CanvasBucket::setLifted(bool lifted) {
  setZValue(lifted ? base + 1 : base);
}

QVariant CanvasBucket::itemChange(GraphicsItemChange change, const QVariant& value) {
  // A lifted child that leaves (a node deleted under the mouse) gets no hover leave.
  if (change == ItemChildRemovedChange && isLifted()) {
    if (auto* child = value.value<QGraphicsItem*>(); child && child->zValue() > base) setLifted(false);
  }
  return QGraphicsObject::itemChange(change, value);
}

}  // namespace BtGraphics
