#pragma once
#include <QGraphicsObject>

namespace BtGraphics {

// A plain parent of some of the canvas's node or connection items. Qt visits every top-level item
// of a scene after any change to one item; held in buckets, the items cost that visit only when
// their own bucket holds a changed one. A bucket draws nothing, takes no events and sits at the
// scene's origin, so a child's position is its scene position; its z value is that of its layer,
// which keeps connections below nodes.
class CanvasBucket : public QGraphicsObject {
 public:
  static constexpr int Type = QGraphicsItem::UserType + 3;

  explicit CanvasBucket(double layerZ);
  ~CanvasBucket() override;

  int type() const override { return Type; }
  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

  int childCount() const { return int(childItems().size()); }
  double layerZ() const { return base; }
  // While one of its children is lifted above the others (a hovered node), the bucket rises above
  // the rest of its layer, and goes back to its place after.
  void setLifted(bool lifted);
  bool isLifted() const { return zValue() != base; }

 protected:
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  double base;
};

}  // namespace BtGraphics
