#pragma once
#include <QGraphicsObject>
#include <QList>
#include <algorithm>
#include <memory>

#include "graph/NodeContent.h"
#include "graph/NodeGeometry.h"
#include "graph/NodeStyle.h"
#include "model/canvas_types.h"

class QGraphicsProxyWidget;

namespace BtGraphics {

class BtConnectionItem;

// Canvas item of one node: a rounded rectangle with optional In and Out ports, an embedded widget,
// selection, hover, status outline, lock and warning states. It starts connection drags from its
// ports through the scene and keeps attached connections following it.
class BtNodeItem : public QGraphicsObject {
  Q_OBJECT
 public:
  static constexpr int Type = QGraphicsItem::UserType + 1;
  static constexpr double LayerZ = 0;

  explicit BtNodeItem(NodeId nodeId, QGraphicsItem* parent = nullptr);
  ~BtNodeItem() override;

  NodeId nodeId() const { return nodeId_; }
  bool hasInput() const { return hasInput_; }
  bool hasOutput() const { return hasOutput_; }
  bool isLocked() const { return locked; }
  bool isRoot() const { return isRoot_; }
  bool isHovered() const { return hovered_; }
  bool hasWarning() const { return warning; }
  bool isOutlineActive() const { return outlineActive; }
  QColor outline() const { return outlineColor; }
  NodeGeometry& geometry() { return geometry_; }
  const NodeGeometry& geometry() const { return geometry_; }
  const NodeStyle& style() const { return style_; }
  QString caption() const { return caption_; }
  QGraphicsProxyWidget* proxyWidget() const { return proxy; }
  const NodeContent* content() const { return content_.get(); }
  const QList<BtConnectionItem*>& connections() const { return connections_; }

  void setHasInput(bool value) { hasInput_ = value; }
  void setHasOutput(bool value) { hasOutput_ = value; }
  void setCaption(const QString& text) { caption_ = text; }

  void setLocked(bool locked);
  void setRoot(bool root);
  void setWarning(bool warning);
  void setOutline(const QColor& color, double factor);
  void clearOutline();
  void setStyle(const NodeStyle& style);
  // The widget takes the place of any drawn content; at least as large as that content was, so
  // the node keeps its size when it becomes editable.
  void setEmbeddedWidget(QWidget* widget);
  // Drawn content instead of a widget; an embedded widget is deleted with its proxy.
  void setContent(std::unique_ptr<NodeContent> content);
  void recalculateGeometry();
  void updateConnections();

  void attachConnection(BtConnectionItem* connection);
  void detachConnection(BtConnectionItem* connection);
  BtConnectionItem* connectionAt(PortType port) const;

  // Under this many device pixels (the larger side) a node is drawn as one filled rectangle in the
  // colour that shows its state, and connections between such nodes as hairlines: the outline,
  // ports and caption cannot be seen there, and painting them is most of a far-out frame.
  static constexpr double kSimpleBelowPixels = 3.0;
  // Off only to compare with the full drawing.
  static inline bool simplifyTiny = true;
  bool drawnSimply(double levelOfDetail) const {
    return simplifyTiny && levelOfDetail * std::max(geometry_.width(), geometry_.height()) < kSimpleBelowPixels;
  }
  // The colour of the one rectangle a node is drawn as when it is drawn simply.
  QColor simpleColor() const;
  // The device pixels of that rectangle under `deviceTransform` (the item's transform to the
  // view's device): whole pixels, at least one, holding the body's centre.
  QRect simplePixels(const QTransform& deviceTransform) const;

  QPointF portScenePosition(PortType port) const;
  bool isOnPort(PortType port, QPointF scenePos) const;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  int type() const override { return Type; }

 signals:
  void moved(NodeId nodeId, QPointF newPos);
  void clicked(NodeId nodeId);
  void doubleClicked(NodeId nodeId);
  void selected(NodeId nodeId);
  void hovered(NodeId nodeId, QPoint screenPos);
  void hoverLeft(NodeId nodeId);
  void contextMenuRequested(NodeId nodeId, QPointF scenePos);

 protected:
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  NodeId nodeId_;
  QString caption_;
  NodeGeometry geometry_{PortLayout::Vertical};
  NodeStyle style_;
  QGraphicsProxyWidget* proxy = nullptr;
  std::unique_ptr<NodeContent> content_;
  QList<BtConnectionItem*> connections_;
  bool hasInput_ = false;
  bool hasOutput_ = false;
  bool hovered_ = false;
  bool locked = false;
  bool isRoot_ = false;
  bool warning = false;
  bool outlineActive = false;
  QColor outlineColor;
  double outlineWidth = 1.0;
  double boundingMargin = 0;
  // The margin a status outline needed once: kept after the outline goes, so that a node whose
  // status comes and goes does not change its geometry at every step (which would cost a repaint
  // of everything around it, not only of its colour).
  double outlineMargin = 0;

  void updateBoundingMargin();
  // After a change that only recolours the node: when every view draws it simply, only its pixels
  // are repainted; otherwise the whole item.
  void repaintColours();
};

}  // namespace BtGraphics
