/*
 * Keeps a bucket's empty rectangle on its first child: a burst of changes sets one pending flag,
 * and a single queued call then moves the anchor.
 */
#include "graph/CanvasBucket.h"

namespace BtGraphics {

CanvasBucket::CanvasBucket(double layerZ) : base(layerZ) {
  setFlag(ItemHasNoContents);
  setAcceptedMouseButtons(Qt::NoButton);
  setZValue(base);
}

CanvasBucket::~CanvasBucket() = default;

CanvasBucket* CanvasBucket::of(const QGraphicsItem* item) {
  return item ? qgraphicsitem_cast<CanvasBucket*>(item->parentItem()) : nullptr;
}

void CanvasBucket::childChanged() {
  if (anchorPending) return;
  anchorPending = true;
  QMetaObject::invokeMethod(
      this, [this] { placeAnchor(); }, Qt::QueuedConnection);
}

void CanvasBucket::placeAnchor() {
  anchorPending = false;
  const QList<QGraphicsItem*> children = childItems();
  // An emptied bucket keeps its last anchor.
  if (children.isEmpty()) return;
  const QPointF at = children.first()->sceneBoundingRect().center();
  if (at == anchor) return;
  // Must come before the assignment, while boundingRect() still returns the place the scene's
  // index knows.
  prepareGeometryChange();
  anchor = at;
}

}  // namespace BtGraphics
