#pragma once
#include <QGraphicsObject>
#include <QPainterPath>
#include <QPen>
#include <QPointer>

#include "graph/BtNodeItem.h"
#include "graph/ConnectionStyle.h"
#include "model/canvas_types.h"

namespace BtGraphics {

// Canvas item of one parent-to-child connection, drawn from the parent's Out port to the child's In
// port; or, in construction mode, from a port to the mouse while the user drags a new connection.
class BtConnectionItem : public QGraphicsObject {
  Q_OBJECT
 public:
  static constexpr int Type = QGraphicsItem::UserType + 2;
  // Connections lie below the nodes.
  static constexpr double LayerZ = -1;

  // Construction mode: a connection being dragged out of fromPort of the node.
  BtConnectionItem(NodeId nodeId, PortType fromPort, BtNodeItem* node, QGraphicsItem* parent = nullptr);
  // A finished connection between two node items.
  BtConnectionItem(ConnectionId id, BtNodeItem* outNode, BtNodeItem* inNode, QGraphicsItem* parent = nullptr);
  ~BtConnectionItem() override;

  ConnectionId connectionId() const { return connectionId_; }
  bool isConstruction() const { return construction; }
  bool isHovered() const { return hovered; }
  bool isLocked() const { return locked; }
  PortType freeEnd() const { return freeEnd_; }
  QPointF outPoint() const { return outPoint_; }
  QPointF inPoint() const { return inPoint_; }
  // Made on first use after the ends moved: a node moved or arranged moves its connections once per
  // end and step, and most are painted far out, as hairlines, if at all.
  const QPainterPath& path() const;
  const ConnectionStyle& style() const { return style_; }
  BtNodeItem* outNode() const { return outNode_; }
  BtNodeItem* inNode() const { return inNode_; }

  void setStyle(const ConnectionStyle& style);
  void setLocked(bool locked);
  void updateEndPoints();

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  int type() const override { return Type; }

 signals:
  void contextMenuRequested(ConnectionId connId, QPointF scenePos);

 protected:
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  void updatePath();

  ConnectionId connectionId_;
  QPointer<BtNodeItem> outNode_;
  QPointer<BtNodeItem> inNode_;
  QPointF outPoint_;
  QPointF inPoint_;
  bool construction = false;
  bool hovered = false;
  bool locked = false;
  PortType freeEnd_ = PortType::None;
  ConnectionStyle style_;
  mutable QPainterPath path_;
  mutable bool pathMade = false;
  QRectF pathBounds_;
  PortLayout pathLayout = PortLayout::Vertical;  // the layout of the path and its bounds
  // Hit-test outline of the path, made on first use after the path changes.
  mutable QPainterPath shape_;
  // Width 0: one device pixel wide at any zoom. Kept, so that drawing it costs no pen of its own.
  QPen hairline_{QColor(), 0};
};

}  // namespace BtGraphics
