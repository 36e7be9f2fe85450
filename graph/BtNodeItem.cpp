#include "graph/BtNodeItem.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtMath>

#include "graph/BtConnectionItem.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BtGraphicsView.h"
#include "graph/CanvasBucket.h"
#include "graph/node_painter.h"

namespace BtGraphics {

namespace {

// Holds the node's embedded widget. A plain proxy takes every context menu over the widget and,
// unless it has the focus, drops it unseen; here a widget that is not being edited leaves it to
// the node, and so does one that shows no menu of its own.
class EmbeddedWidgetProxy : public QGraphicsProxyWidget {
 public:
  using QGraphicsProxyWidget::QGraphicsProxyWidget;

 protected:
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override {
    if (!hasFocus()) {
      event->ignore();
      return;
    }
    QGraphicsProxyWidget::contextMenuEvent(event);
  }
};

}  // namespace

BtNodeItem::BtNodeItem(NodeId nodeId, QGraphicsItem* parent) : QGraphicsObject(parent), nodeId_(nodeId) {
  // One call: each flag change is a round trip through itemChange. Position changes, not scene
  // position changes: the scene keeps a set of every item that asks for the latter and walks all
  // of it after each such item leaves; a node's parent, if any, is a bucket that never moves.
  setFlags(flags() | ItemDoesntPropagateOpacityToChildren | ItemSendsGeometryChanges | ItemIsMovable |
           ItemIsSelectable | ItemIsFocusable);
  setCacheMode(DeviceCoordinateCache);
  setAcceptHoverEvents(true);
  setZValue(LayerZ);
  updateBoundingMargin();
}

BtNodeItem::~BtNodeItem() = default;

void BtNodeItem::setLocked(bool value) {
  locked = value;
  if (!isRoot_) {
    const GraphicsItemFlags interactive = ItemIsMovable | ItemIsSelectable | ItemIsFocusable;
    setFlags(locked ? flags() & ~interactive : flags() | interactive);
  }
  for (BtConnectionItem* connection : connections_) connection->setLocked(locked);
  update();
}

void BtNodeItem::setRoot(bool root) {
  isRoot_ = root;
  if (root) {
    setFlag(ItemIsMovable, false);
    setFlag(ItemIsSelectable, false);
    setFlag(ItemIsFocusable, true);
  }
}

void BtNodeItem::setWarning(bool value) {
  if (value == warning) return;
  warning = value;
  repaintColours();
}

void BtNodeItem::setOutline(const QColor& color, double factor) {
  outlineActive = true;
  outlineColor = color;
  outlineWidth = factor * style_.PenWidth;
  updateBoundingMargin();
  repaintColours();
}

void BtNodeItem::clearOutline() {
  outlineActive = false;
  updateBoundingMargin();
  repaintColours();
}

void BtNodeItem::setStyle(const NodeStyle& style) {
  style_ = style;
  // The port size is part of the bounding margin.
  updateBoundingMargin();
  repaintColours();
}

void BtNodeItem::repaintColours() {
  // The cached picture is stale either way; dropping it asks for no repaint by itself.
  setCacheMode(cacheMode());
  if (!BtGraphicsView::repaintSimply(*this)) update();
}

void BtNodeItem::setEmbeddedWidget(QWidget* widget) {
  if (!widget) return;
  delete proxy;
  const QSize drawn = content_ ? content_->size() : QSize();
  content_.reset();
  // The node's own fill shows through: an embedded window would otherwise paint the platform's
  // window colour over it, which hides light text on dark themes.
  widget->setAttribute(Qt::WA_TranslucentBackground);
  setCacheMode(DeviceCoordinateCache);
  proxy = new EmbeddedWidgetProxy(this);
  proxy->setWidget(widget);
  proxy->setPreferredWidth(5);
  widget->adjustSize();
  if (drawn.isValid() && (widget->width() < drawn.width() || widget->height() < drawn.height()))
    widget->resize(widget->size().expandedTo(drawn));

  prepareGeometryChange();
  geometry_.recalculateSize(hasInput_, hasOutput_, caption_, widget);
  proxy->setPos(geometry_.widgetPosition());
  updateConnections();

  if (widget->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) {
    proxy->setMinimumHeight(geometry_.size.height() - geometry_.captionRect().height());
  }
  proxy->setPos(geometry_.widgetPosition());
  proxy->setOpacity(1.0);
  proxy->setFlag(ItemIgnoresParentOpacity);
}

void BtNodeItem::setContent(std::unique_ptr<NodeContent> content) {
  if (proxy) {
    // The proxy deletes the widget with itself; a widget with the focus would leave it dangling.
    if (QWidget* widget = proxy->widget(); widget && widget->hasFocus()) widget->clearFocus();
    delete proxy;
    proxy = nullptr;
  }
  content_ = std::move(content);
  // A drawing is cheap to paint again; caching it per zoom level would only add a pixmap per node.
  setCacheMode(NoCache);
  recalculateGeometry();
  update();
}

void BtNodeItem::recalculateGeometry() {
  prepareGeometryChange();
  geometry_.recalculateSize(hasInput_, hasOutput_, caption_, proxy ? proxy->widget() : nullptr,
                            content_ ? content_->size() : QSize());
  if (proxy) proxy->setPos(geometry_.widgetPosition());
  updateConnections();
}

void BtNodeItem::updateConnections() {
  for (BtConnectionItem* connection : connections_) connection->updateEndPoints();
}

void BtNodeItem::attachConnection(BtConnectionItem* connection) {
  connections_.append(connection);
}

void BtNodeItem::detachConnection(BtConnectionItem* connection) {
  connections_.removeAll(connection);
}

BtConnectionItem* BtNodeItem::connectionAt(PortType port) const {
  if (port != PortType::In && port != PortType::Out) return nullptr;
  for (BtConnectionItem* connection : connections_) {
    const ConnectionId id = connection->connectionId();
    if ((port == PortType::Out ? id.outNodeId : id.inNodeId) == nodeId_) return connection;
  }
  return nullptr;
}

QPointF BtNodeItem::portScenePosition(PortType port) const {
  return sceneTransform().map(geometry_.portPosition(port));
}

bool BtNodeItem::isOnPort(PortType port, QPointF scenePos) const {
  return geometry_.portHit(port, sceneTransform().inverted().map(scenePos));
}

void BtNodeItem::updateBoundingMargin() {
  NodePaintState state;
  state.outlineActive = outlineActive;
  state.outlineWidth = outlineWidth;
  double margin = nodeBoundingMargin(style_, state);
  if (outlineActive) outlineMargin = margin;
  margin = std::max(margin, outlineMargin);
  if (margin == boundingMargin) return;
  prepareGeometryChange();
  boundingMargin = margin;
}

QRectF BtNodeItem::boundingRect() const {
  // Asked for at every index lookup; the margin changes only with the style and the outline.
  const double m = boundingMargin;
  const QRectF body(0, 0, geometry_.width(), geometry_.height());
  if (geometry_.layout == PortLayout::Horizontal) return body.adjusted(-m, 0, m, 0);
  return body.adjusted(0, -m, 0, m);
}

QColor BtNodeItem::simpleColor() const {
  if (isSelected()) return style_.SelectedBoundaryColor;
  if (outlineActive) return outlineColor;
  if (style_.DashedBoundaryColor.alpha() != 0) return style_.DashedBoundaryColor;
  return style_.GradientColor1;
}

QRect BtNodeItem::simplePixels(const QTransform& deviceTransform) const {
  // Whole pixels so that a node smaller than a pixel still shows its colour in full instead of a
  // faint blend; the pixel holds the body's centre, which keeps it inside the area the view
  // repaints for this item.
  const QRectF device = deviceTransform.mapRect(QRectF(0, 0, geometry_.width(), geometry_.height()));
  const QPointF centre = device.center();
  const int w = std::max(1, qRound(device.width()));
  const int h = std::max(1, qRound(device.height()));
  return QRect(qFloor(centre.x() - (w - 1) / 2.0), qFloor(centre.y() - (h - 1) / 2.0), w, h);
}

void BtNodeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  const QTransform transform = painter->worldTransform();
  if (drawnSimply(QStyleOptionGraphicsItem::levelOfDetailFromTransform(transform))) {
    painter->setWorldTransform(QTransform());
    painter->fillRect(simplePixels(transform), simpleColor());
    painter->setWorldTransform(transform);
    return;
  }
  painter->setClipRect(option->exposedRect, Qt::ReplaceClip);
  const NodePaintState state{.selected = isSelected(),
                             .hovered = hovered_,
                             .warning = warning,
                             .outlineActive = outlineActive,
                             .outlineColor = outlineColor,
                             .outlineWidth = outlineWidth};
  paintNode(*painter, geometry_, style_, state);
  if (content_ && !proxy) {
    painter->save();
    painter->translate(geometry_.widgetPosition());
    content_->paint(*painter, QStyleOptionGraphicsItem::levelOfDetailFromTransform(transform));
    painter->restore();
  }
}

void BtNodeItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
  if (locked || isRoot_) {
    // Left to whatever lies below (or the view), as if the node were not there.
    event->ignore();
    return;
  }
  emit contextMenuRequested(nodeId_, mapToScene(event->pos()));
}

void BtNodeItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
  // Only one node is lifted at a time; items kept high on purpose (z >= 20) are left alone.
  for (QGraphicsItem* other : collidingItems(Qt::IntersectsItemShape)) {
    if (other->zValue() > LayerZ && other->zValue() < 20) other->setZValue(LayerZ);
  }
  // Above the nodes of other buckets too, and alone; out of its bucket before its z value changes
  // its place there.
  if (auto* canvas = qobject_cast<BtGraphicsScene*>(scene())) canvas->liftNode(this);
  setZValue(LayerZ + 1);
  hovered_ = true;
  update();
  emit hovered(nodeId_, event->screenPos());
  event->accept();
}

void BtNodeItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  event->accept();
}

void BtNodeItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  hovered_ = false;
  setZValue(LayerZ);
  if (auto* canvas = qobject_cast<BtGraphicsScene*>(scene())) canvas->lowerNode(this);
  update();
  emit hoverLeft(nodeId_);
  event->accept();
}

void BtNodeItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (locked) {
    // Not grabbed, so a press on a locked node still pans the canvas.
    event->ignore();
    return;
  }
  const QPointF local = mapFromScene(event->scenePos());
  auto* btScene = qobject_cast<BtGraphicsScene*>(scene());
  if (btScene) {
    for (PortType port : {PortType::In, PortType::Out}) {
      if (geometry_.portHit(port, local)) {
        btScene->startConnectionDrag(this, port);
        // An In port without a parent starts nothing; the node must not be dragged instead.
        if (!btScene->pendingConnectionItem()) event->ignore();
        return;
      }
    }
  }
  // A drag whose release never came (another item took the mouse) is not continued.
  if (btScene && event->button() == Qt::LeftButton) btScene->forgetNodeDrag();
  QGraphicsObject::mousePressEvent(event);
  if (isSelected()) emit selected(nodeId_);
}

void BtNodeItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (locked) return;
  if (!isSelected()) {
    if (!(event->modifiers() & Qt::ControlModifier) && scene()) scene()->clearSelection();
    setSelected(true);
    emit selected(nodeId_);
  }
  // Before Qt moves the items: their places now are where the drag began.
  if (auto* btScene = qobject_cast<BtGraphicsScene*>(scene()); btScene && (event->buttons() & Qt::LeftButton))
    btScene->beginNodeDrag(this);
  QGraphicsObject::mouseMoveEvent(event);
  event->accept();
  if (scene()) scene()->setSceneRect(scene()->sceneRect().united(mapRectToScene(boundingRect())));
}

void BtNodeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (locked) return;
  if (auto* btScene = qobject_cast<BtGraphicsScene*>(scene()); btScene && event->button() == Qt::LeftButton)
    btScene->finishNodeDrag(this);
  QGraphicsObject::mouseReleaseEvent(event);
  updateConnections();
  if (isSelected()) emit selected(nodeId_);
  emit clicked(nodeId_);
}

void BtNodeItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsObject::mouseDoubleClickEvent(event);
  emit doubleClicked(nodeId_);
}

QVariant BtNodeItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemPositionHasChanged && scene()) {
    updateConnections();
    if (CanvasBucket* bucket = CanvasBucket::of(this)) bucket->childChanged();
  }
  return QGraphicsObject::itemChange(change, value);
}

}  // namespace BtGraphics
