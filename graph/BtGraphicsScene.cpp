#include "graph/BtGraphicsScene.h"

#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <utility>

#include "graph/BtConnectionItem.h"
#include "graph/BtNodeItem.h"
#include "graph/CanvasBucket.h"
#include "model/exact_text.h"

namespace BtGraphics {

namespace {
// Drag format of the node-model palette: the model ID as UTF-8 bytes.
const QString kModelMime = QStringLiteral("ModelNameID");

// Items per bucket: Qt's pass after a change visits every bucket and every child of a bucket that
// holds a changed item, and painting a small area visits every child of each bucket it touches.
constexpr int kBucketSize = 32;

bool carriesModel(const QGraphicsSceneDragDropEvent* event) {
  return event->mimeData() && event->mimeData()->hasFormat(kModelMime);
}
}  // namespace

BtGraphicsScene::BtGraphicsScene(QObject* parent) : QGraphicsScene(parent) {
  // Known by name too, for queued and string-based connections of the scene's signals.
  qRegisterMetaType<BtGraphics::ConnectionId>("BtGraphics::ConnectionId");
  qRegisterMetaType<BtGraphics::PortType>("BtGraphics::PortType");
}

BtGraphicsScene::~BtGraphicsScene() = default;

void BtGraphicsScene::setPortLayout(PortLayout value) {
  if (layout == value) return;
  layout = value;
  // Curves bend along the layout axis; redraw the ones already there.
  for (QGraphicsItem* item : items()) {
    if (item->type() == BtConnectionItem::Type) static_cast<BtConnectionItem*>(item)->updateEndPoints();
  }
}

void BtGraphicsScene::clearScene() {
  pendingConnection = nullptr;
  forgetNodeDrag();
  belowLifted.clear();
  clearSelection();
  clear();
  buckets.clear();
}

void BtGraphicsScene::addCanvasItem(QGraphicsItem* item) {
  if (!item) return;
  const bool connection = item->type() == BtConnectionItem::Type;
  QPointer<CanvasBucket>& bucket = connection ? connectionBucket : nodeBucket;
  if (!bucket || bucket->scene() != this || bucket->childCount() >= kBucketSize) {
    bucket = new CanvasBucket(connection ? BtConnectionItem::LayerZ : BtNodeItem::LayerZ);
    addItem(bucket);
    buckets.append(bucket);
  }
  // Joins the bucket's scene with it.
  item->setParentItem(bucket);
  bucket->childChanged();
}

void BtGraphicsScene::removeCanvasItem(QGraphicsItem* item) {
  if (!item || item->scene() != this) return;
  CanvasBucket* bucket = CanvasBucket::of(item);
  if (lifted && item == lifted.data()) {
    // Gone while lifted (deleted under the mouse): it gets no hover leave, and does not go back.
    bucket = liftedFrom;
    lifted = nullptr;
    liftedFrom = nullptr;
    belowLifted.clear();
  }
  removeItem(item);
  if (!bucket) return;
  if (bucket->childCount() > 0 || bucket == liftedFrom) {
    bucket->childChanged();
    return;
  }
  // Taken out first: an item deleted while indexed makes the next lookup sweep the whole index.
  removeItem(bucket);
  delete bucket;
}

QRectF BtGraphicsScene::canvasItemsRect() const {
  QRectF extent;
  const auto add = [&](const QGraphicsItem* item) {
    extent |= item->sceneBoundingRect();
    extent |= item->mapRectToScene(item->childrenBoundingRect());
  };
  buckets.removeIf([](const QPointer<CanvasBucket>& bucket) { return !bucket; });
  for (const QPointer<CanvasBucket>& bucket : std::as_const(buckets))
    if (bucket->scene() == this) add(bucket);
  if (lifted && lifted->scene() == this && !lifted->parentItem()) add(lifted);
  if (pendingConnection && pendingConnection->scene() == this) add(pendingConnection);
  return extent;
}

void BtGraphicsScene::addToCanvas(QGraphicsScene* scene, QGraphicsItem* item) {
  if (auto* canvas = qobject_cast<BtGraphicsScene*>(scene))
    canvas->addCanvasItem(item);
  else if (scene)
    scene->addItem(item);
}

void BtGraphicsScene::removeFromCanvas(QGraphicsScene* scene, QGraphicsItem* item) {
  if (auto* canvas = qobject_cast<BtGraphicsScene*>(scene))
    canvas->removeCanvasItem(item);
  else if (scene && item && item->scene() == scene)
    scene->removeItem(item);
}

void BtGraphicsScene::liftNode(BtNodeItem* node) {
  if (!node || node->scene() != this || node == lifted) return;
  putLiftedBack();
  CanvasBucket* home = CanvasBucket::of(node);
  if (!home) return;
  for (QGraphicsItem* item : home->childItems()) {
    if (item == node) break;
    belowLifted.append(item->toGraphicsObject());
  }
  lifted = node;
  liftedFrom = home;
  // Its scene position stays: a bucket sits at the origin.
  node->setParentItem(nullptr);
  home->childChanged();
}

void BtGraphicsScene::lowerNode(BtNodeItem* node) {
  if (node && node == lifted) putLiftedBack();
}

void BtGraphicsScene::putLiftedBack() {
  BtNodeItem* node = lifted;
  CanvasBucket* home = liftedFrom;
  const QList<QPointer<QGraphicsObject>> below = std::exchange(belowLifted, {});
  lifted = nullptr;
  liftedFrom = nullptr;
  if (!home) return;
  if (!node || node->scene() != this) {
    // The node went without leaving the scene's books: its bucket may have nothing left.
    if (home->childCount() == 0) {
      removeItem(home);
      delete home;
    }
    return;
  }
  node->setZValue(BtNodeItem::LayerZ);
  node->setParentItem(home);
  QGraphicsItem* after = nullptr;
  for (auto it = below.crbegin(); it != below.crend() && !after; ++it)
    if (*it && (*it)->parentItem() == home) after = *it;
  const QList<QGraphicsItem*> children = home->childItems();
  QGraphicsItem* next = children.at(after ? children.indexOf(after) + 1 : 0);
  if (next != node) node->stackBefore(next);
  home->childChanged();
}

void BtGraphicsScene::startConnectionDrag(BtNodeItem* node, PortType port) {
  if (!node) return;
  BtConnectionItem* item = nullptr;
  if (port == PortType::Out) {
    item = new BtConnectionItem(node->nodeId(), PortType::Out, node);
  } else if (port == PortType::In) {
    BtConnectionItem* existing = node->connectionAt(PortType::In);
    if (!existing) return;
    BtNodeItem* parentItem = existing->outNode();
    const NodeId parentId = existing->connectionId().outNodeId;
    const NodeId nodeId = node->nodeId();
    // The old connection stays until the graph model handles the request; the user now drags
    // a fresh one from the same parent.
    QMetaObject::invokeMethod(
        this, [this, nodeId] { emit disconnectRequested(nodeId, PortType::In); }, Qt::QueuedConnection);
    if (!parentItem) {
      QMetaObject::invokeMethod(this, &BtGraphicsScene::connectionDragEnded, Qt::QueuedConnection);
      return;
    }
    item = new BtConnectionItem(parentId, PortType::Out, parentItem);
  } else {
    return;
  }
  // Only one construction connection at a time.
  if (pendingConnection) {
    removeItem(pendingConnection);
    pendingConnection->deleteLater();
  }
  addItem(item);
  item->grabMouse();
  pendingConnection = item;
}

void BtGraphicsScene::finishConnectionDrag(QPointF scenePos) {
  if (!pendingConnection) return;
  const NodeId outNodeId = pendingConnection->connectionId().outNodeId;
  BtNodeItem* target = nodeItemAt(scenePos);
  if (target && target->isOnPort(PortType::In, scenePos)) {
    const NodeId inNodeId = target->nodeId();
    QMetaObject::invokeMethod(
        this, [this, outNodeId, inNodeId] { emit connectionAttempted(outNodeId, inNodeId); }, Qt::QueuedConnection);
  } else if (outNodeId != InvalidNodeId) {
    emit nodeInsertRequested(scenePos, outNodeId);
  }
  QMetaObject::invokeMethod(this, &BtGraphicsScene::connectionDragEnded, Qt::QueuedConnection);
  // A listener may have cleared the scene meanwhile.
  if (pendingConnection) {
    BtConnectionItem* item = pendingConnection;
    pendingConnection = nullptr;
    removeItem(item);
    item->deleteLater();
  }
}

void BtGraphicsScene::beginNodeDrag(BtNodeItem* grabbed) {
  if (nodeDragging || !grabbed) return;
  nodeDragging = true;
  dragStart.clear();
  const auto note = [this](BtNodeItem* item) {
    if (item->flags() & QGraphicsItem::ItemIsMovable) dragStart.emplace_back(item, item->scenePos());
  };
  for (BtNodeItem* item : selectedNodeItems()) note(item);
  if (!grabbed->isSelected()) note(grabbed);
}

void BtGraphicsScene::finishNodeDrag(BtNodeItem* grabbed) {
  if (!nodeDragging) return;
  nodeDragging = false;
  const auto started = std::exchange(dragStart, {});
  NodeId reported = InvalidNodeId;
  for (const auto& [item, from] : started) {
    // Listeners of an earlier report may have taken items away.
    if (!item || item->scene() != this || item->scenePos() == from) continue;
    emit item->moved(item->nodeId(), item->scenePos());
    if (reported == InvalidNodeId || item == grabbed) reported = item->nodeId();
  }
  // One report for the whole drag, however many nodes it moved.
  if (reported != InvalidNodeId) emit nodeMoved(reported);
}

void BtGraphicsScene::forgetNodeDrag() {
  nodeDragging = false;
  dragStart.clear();
}

BtNodeItem* BtGraphicsScene::nodeItemAt(QPointF scenePos) const {
  for (QGraphicsItem* item : items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
    if (item->type() == BtNodeItem::Type) return static_cast<BtNodeItem*>(item);
  }
  return nullptr;
}

void BtGraphicsScene::selectNode(NodeId id, bool keepSelection) {
  BtNodeItem* node = nullptr;
  for (QGraphicsItem* item : items()) {
    if (item->type() == BtNodeItem::Type && static_cast<BtNodeItem*>(item)->nodeId() == id) {
      node = static_cast<BtNodeItem*>(item);
      break;
    }
  }
  if (!node) return;
  const QList<QGraphicsItem*> selected = selectedItems();
  if ((selected.size() == 1 || keepSelection) && selected.contains(node)) return;
  if (!keepSelection) clearSelection();
  node->setSelected(true);
}

QList<NodeId> BtGraphicsScene::selectedNodeIds() const {
  QList<NodeId> ids;
  for (BtNodeItem* node : selectedNodeItems()) ids.append(node->nodeId());
  return ids;
}

QList<BtNodeItem*> BtGraphicsScene::selectedNodeItems() const {
  QList<BtNodeItem*> nodes;
  for (QGraphicsItem* item : selectedItems()) {
    if (item->type() == BtNodeItem::Type) nodes.append(static_cast<BtNodeItem*>(item));
  }
  return nodes;
}

QList<BtConnectionItem*> BtGraphicsScene::selectedConnectionItems() const {
  QList<BtConnectionItem*> connections;
  for (QGraphicsItem* item : selectedItems()) {
    if (item->type() == BtConnectionItem::Type) connections.append(static_cast<BtConnectionItem*>(item));
  }
  return connections;
}

void BtGraphicsScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event) {
  if (carriesModel(event)) {
    // Taking the proposed action alone leaves the event ignored.
    event->acceptProposedAction();
    event->accept();
  } else {
    event->ignore();
  }
}

void BtGraphicsScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event) {
  dragEnterEvent(event);
}

void BtGraphicsScene::dragLeaveEvent(QGraphicsSceneDragDropEvent* event) {
  event->accept();
}

void BtGraphicsScene::dropEvent(QGraphicsSceneDragDropEvent* event) {
  if (!carriesModel(event)) {
    event->ignore();
    return;
  }
  const QString modelName = kestrix::fromUtf8Exactly(event->mimeData()->data(kModelMime));
  emit nodeDropRequested(modelName, event->scenePos());
  event->acceptProposedAction();
  event->accept();
}

}  // namespace BtGraphics
