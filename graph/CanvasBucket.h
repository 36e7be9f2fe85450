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

  // The bucket that holds the item, if any.
  static CanvasBucket* of(const QGraphicsItem* item);

  int type() const override { return Type; }
  // The scene's index files a bucket by this rectangle, and painting an area where it is filed
  // visits every child. An empty rectangle adds nothing to the extent of the scene's items but is
  // still filed at its corner: kept on a child, the bucket is found only where it would be anyway.
  // Empty means 0 x 0: a default size (-1 x -1) would count, and while the anchor has yet to follow
  // its children, a fit or a picture would take in where they were.
  QRectF boundingRect() const override { return {anchor, QSizeF(0, 0)}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

  // A child came, moved or left: the anchor follows once the event loop is back.
  void childChanged();

  int childCount() const { return int(childItems().size()); }
  double layerZ() const { return base; }

 private:
  void placeAnchor();

  double base;
  QPointF anchor;
  bool anchorPending = false;
};

}  // namespace BtGraphics
