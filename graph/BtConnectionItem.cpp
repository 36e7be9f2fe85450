/*
 * Draws a connection between two node ports as a curve with a dot at each end, and lets the user
 * drag out a new one. A finished item takes its ends from its two nodes through updateEndPoints,
 * while one under construction keeps one end at the port and moves the other with the mouse until
 * the scene is told of the release. Both ways lead to updatePath, which renews the bounds at once
 * and leaves the curve and the hit shape to be made when asked for. The ends are kept in item
 * coordinates, and prepareGeometryChange has to come before changes to them once the item is in a
 * scene.
 */
#include "graph/BtConnectionItem.h"

#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>

#include "graph/BtGraphicsScene.h"
#include "graph/CanvasBucket.h"
#include "graph/connection_path.h"

namespace BtGraphics {

namespace {
// Full width of the clickable band, so a press up to 5 units to either side of the curve still
// hits it.
constexpr double kHitWidth = 10.0;
}

// Starts a connection with one known end. The item itself is placed at the port, so both ends
// begin at its origin and only the free one moves afterwards.
BtConnectionItem::BtConnectionItem(NodeId nodeId, PortType fromPort, BtNodeItem* node, QGraphicsItem* parent)
    : QGraphicsObject(parent), outNode_(node), construction(true) {
  connectionId_ = fromPort == PortType::Out ? ConnectionId{nodeId, InvalidNodeId} : ConnectionId{InvalidNodeId, nodeId};
  // The free end is opposite the port dragged from: a drag from an Out port leaves In free. With
  // None, mouse moves shift neither end.
  freeEnd_ = fromPort == PortType::Out ? PortType::In : fromPort == PortType::In ? PortType::Out : PortType::None;
  setFlag(ItemIsMovable);
  setFlag(ItemIsFocusable);
  setFlag(ItemIsSelectable, false);
  setAcceptHoverEvents(true);
  setZValue(LayerZ);
  if (outNode_) {
    setPos(outNode_->portScenePosition(fromPort));
    outPoint_ = QPointF(0, 0);
    inPoint_ = QPointF(0, 0);
  }
  updatePath();
}

BtConnectionItem::BtConnectionItem(ConnectionId id, BtNodeItem* outNode, BtNodeItem* inNode, QGraphicsItem* parent)
    : QGraphicsObject(parent), connectionId_(id), outNode_(outNode), inNode_(inNode) {
  setFlags(flags() | ItemIsMovable | ItemIsFocusable | ItemIsSelectable);
  setAcceptHoverEvents(true);
  setZValue(LayerZ);
  updateEndPoints();
}

BtConnectionItem::~BtConnectionItem() = default;

void BtConnectionItem::setStyle(const ConnectionStyle& style) {
  // The end dots are part of the bounding rectangle.
  prepareGeometryChange();
  style_ = style;
  update();
}

// Qt deselects an item that stops being selectable, and contextMenuEvent tests the same flag, so a
// locked connection offers no menu either.
void BtConnectionItem::setLocked(bool value) {
  locked = value;
  const GraphicsItemFlags interactive = ItemIsMovable | ItemIsFocusable | ItemIsSelectable;
  setFlags(locked ? flags() & ~interactive : flags() | interactive);
}

void BtConnectionItem::updateEndPoints() {
  prepareGeometryChange();
  const QTransform toItem = sceneTransform().inverted();
  // An end without a node keeps its last point.
  if (outNode_) outPoint_ = toItem.map(outNode_->portScenePosition(PortType::Out));
  if (inNode_) inPoint_ = toItem.map(inNode_->portScenePosition(PortType::In));
  updatePath();
  update();
  if (CanvasBucket* bucket = CanvasBucket::of(this)) bucket->childChanged();
}

// Reads the layout anew on each call. Without a BtGraphicsScene, as during construction with no
// parent, it assumes Vertical, and itemChange corrects that later.
void BtConnectionItem::updatePath() {
  auto* btScene = qobject_cast<BtGraphicsScene*>(scene());
  const PortLayout layout = btScene ? btScene->portLayout() : PortLayout::Vertical;
  // Asked for at every index lookup and paint.
  pathBounds_ = connectionBounds(outPoint_, inPoint_, layout);
  pathLayout = layout;
  pathMade = false;
  // An empty shape marks it as stale for shape().
  shape_ = QPainterPath();
}

const QPainterPath& BtConnectionItem::path() const {
  if (!pathMade) {
    path_ = connectionPath(outPoint_, inPoint_, pathLayout);
    pathMade = true;
  }
  return path_;
}

QRectF BtConnectionItem::boundingRect() const {
  const double d = style_.PointDiameter;
  // The margin is wider to the right and below: with a diameter of 8, bounds from (0, 0) to (100,
  // 50) become (-8, -8) to (116, 66).
  return pathBounds_.adjusted(-d, -d, 2 * d, 2 * d);
}

QPainterPath BtConnectionItem::shape() const {
  if (shape_.isEmpty()) {
    QPainterPathStroker stroker;
    stroker.setWidth(kHitWidth);
    shape_ = stroker.createStroke(path());
  }
  return shape_;
}

void BtConnectionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (!scene()) return;
  const bool isSelected = this->isSelected();
  if (!construction && outNode_ && inNode_) {
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    if (outNode_->drawnSimply(lod) && inNode_->drawnSimply(lod)) {
      // Between nodes drawn as dots the curve and its end dots are not to be seen; a straight
      // hairline keeps the tree's shape for the cost of one line.
      const QColor& color = isSelected ? style_.SelectedColor : style_.NormalColor;
      if (hairline_.color() != color) hairline_.setColor(color);
      painter->setPen(hairline_);
      // Smoothed, a line under a pixel only tints what it crosses.
      const bool smooth = painter->testRenderHint(QPainter::Antialiasing);
      painter->setRenderHint(QPainter::Antialiasing, false);
      painter->drawLine(outPoint_, inPoint_);
      painter->setRenderHint(QPainter::Antialiasing, smooth);
      return;
    }
  }
  painter->setClipRect(option->exposedRect, Qt::ReplaceClip);
  painter->setBrush(Qt::NoBrush);
  // A connection across a big tree can be tens of thousands of pixels long at full zoom; stroking
  // all of it to show a few hundred costs more than everything else in view. Only the segments
  // near the exposed area are drawn; the line is a polyline, so what shows is the same.
  const QRectF near = option->exposedRect.adjusted(-20, -20, 20, 20);
  const QPainterPath& path = this->path();
  // A path of at most two elements is a single segment, so splitting it would save nothing.
  const bool clipped = !near.contains(pathBounds_) && path.elementCount() > 2;
  const auto stroke = [&] {
    if (!clipped) {
      painter->drawPath(path);
      return;
    }
    QPolygonF run;
    for (int i = 0; i + 1 < path.elementCount(); ++i) {
      const QPointF a = path.elementAt(i);
      const QPointF b = path.elementAt(i + 1);
      // A level or upright segment has a rectangle without height or width, which
      // QRectF::intersects never matches; the extra unit on each side prevents that.
      if (near.intersects(QRectF(a, b).normalized().adjusted(-1, -1, 1, 1))) {
        // Neighbouring segments share a point, so the start is added only when a run begins:
        // visible segments 2 and 3 give the points 2, 3 and 4 as one polyline, keeping the joint
        // whole.
        if (run.isEmpty()) run << a;
        run << b;
      } else if (!run.isEmpty()) {
        painter->drawPolyline(run);
        run.clear();
      }
    }
    // A run that reaches the end of the path has no hidden segment after it to draw it.
    if (!run.isEmpty()) painter->drawPolyline(run);
  };
  if (hovered || isSelected) {
    // The halo goes first so that the line covers its middle. Widths are cut to whole numbers: a
    // LineWidth of 2.5 gives a halo of 5 and a line of 2. Selection takes precedence over
    // hovering.
    painter->setPen(QPen(isSelected ? style_.SelectedHaloColor : style_.HoveredColor, int(2 * style_.LineWidth)));
    stroke();
  }
  if (construction) {
    painter->setPen(QPen(style_.ConstructionColor, int(style_.ConstructionLineWidth), Qt::DashLine));
  } else {
    painter->setPen(QPen(isSelected ? style_.SelectedColor : style_.NormalColor, int(style_.LineWidth)));
  }
  stroke();

  painter->setPen(style_.ConstructionColor);
  painter->setBrush(style_.ConstructionColor);
  const double radius = style_.PointDiameter / 2;
  painter->drawEllipse(outPoint_, radius, radius);
  painter->drawEllipse(inPoint_, radius, radius);
}

void BtConnectionItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event) {
  // An unfinished connection has an invalid id at one end and is turned away here too.
  if (!(flags() & ItemIsSelectable) || connectionId_.outNodeId == InvalidNodeId ||
      connectionId_.inNodeId == InvalidNodeId) {
    event->ignore();
    return;
  }
  emit contextMenuRequested(connectionId_, mapToScene(event->pos()));
}

void BtConnectionItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
  hovered = true;
  update();
  event->accept();
}

void BtConnectionItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  hovered = false;
  update();
  event->accept();
}

void BtConnectionItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsObject::mousePressEvent(event);
}

// The base handler is not called, so ItemIsMovable does not make the item follow the mouse.
void BtConnectionItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  // Finished connections stay where their nodes put them.
  if (!construction) return;
  prepareGeometryChange();
  const QPointF local = mapFromScene(event->scenePos());
  if (freeEnd_ == PortType::Out) {
    outPoint_ = local;
  } else if (freeEnd_ == PortType::In) {
    inPoint_ = local;
  }
  updatePath();
  update();
  event->accept();
}

void BtConnectionItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsObject::mouseReleaseEvent(event);
  // The base handler may already have given up the grab, and Qt warns when an item that is not the
  // grabber releases it.
  if (scene() && scene()->mouseGrabberItem() == this) ungrabMouse();
  event->accept();
  if (!construction) return;
  // Comes last, so no member is used after the scene has dealt with the drag.
  if (auto* btScene = qobject_cast<BtGraphicsScene*>(scene())) btScene->finishConnectionDrag(event->scenePos());
}

QVariant BtConnectionItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  // The curve depends on the scene's layout, which is unknown until the item is in a scene.
  if (change == ItemSceneHasChanged && scene()) {
    auto* btScene = qobject_cast<BtGraphicsScene*>(scene());
    // An item built as Vertical and added to a Horizontal scene is routed again between the same
    // ends; with equal layouts the curve already made is kept.
    if ((btScene ? btScene->portLayout() : PortLayout::Vertical) != pathLayout) {
      prepareGeometryChange();
      updatePath();
    }
  }
  return QGraphicsObject::itemChange(change, value);
}

}  // namespace BtGraphics
