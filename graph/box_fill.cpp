#include "graph/box_fill.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>

namespace BtGraphics {

namespace {

// Device rows of one piece: at three spans a row, under the engine's 96.
constexpr int kPieceRows = 24;

void fillWhole(QPainter& painter, const QRectF& box, double radius) {
  if (radius > 0)
    painter.drawRoundedRect(box, radius, radius, Qt::AbsoluteSize);
  else
    painter.drawRect(box);
}

// Fills `shape` within the device rows [top, bottom) and the columns of `columns`. A clip changes
// no pixel inside it: the shape's coverage there is what it is without the clip.
void fillRows(QPainter& painter, const QRect& columns, int top, int bottom, const QRectF& shape, double radius) {
  if (bottom <= top) return;
  const QTransform transform = painter.worldTransform();
  painter.save();
  painter.setWorldTransform(QTransform());
  painter.setClipRect(QRect(columns.left(), top, columns.width(), bottom - top), Qt::IntersectClip);
  painter.setWorldTransform(transform);
  fillWhole(painter, shape, radius);
  painter.restore();
}

// A rectangle goes to the engine's line rasterizer, whose coverage of a row depends on the whole
// rectangle: it is filled whole under a clip of a few rows at a time.
void fillRectInBands(QPainter& painter, const QRect& device, const QRectF& box) {
  for (int y = device.top(); y <= device.bottom(); y += kPieceRows)
    fillRows(painter, device, y, std::min(y + kPieceRows, device.bottom() + 1), box, 0);
}

// A rounded box goes to the outline rasterizer. Between the rows of its corners its outline is its
// two vertical sides, which add the same coverage to each row whatever their length, so those
// rows are plain rectangles of the same sides; the rows of the corners come from a box that ends
// soon below (above) them, under a clip: a short box costs the rasterizer less than the whole.
void fillRoundedInPieces(QPainter& painter, const QTransform& transform, const QRect& device, const QRectF& box,
                         double radius) {
  // Qt rounds a box no more than half its height.
  const double ry = std::min(radius, box.height() / 2);
  const int first = qCeil(transform.map(QPointF(box.left(), box.top() + ry)).y());
  const int last = qFloor(transform.map(QPointF(box.left(), box.bottom() - ry)).y());
  if (last - first < 2) {
    fillWhole(painter, box, radius);
    return;
  }
  const QTransform inverse = transform.inverted();
  const auto itemY = [&](int deviceY) { return inverse.map(QPointF(0, deviceY)).y(); };

  // The top corners: a box of the same top and sides, as high as needed to reach below them.
  QRectF top = box;
  top.setHeight(std::min(box.height(), std::max(2 * ry, itemY(first + 2) - box.top() + ry)));
  fillRows(painter, device, device.top(), first, top, radius);

  // The bottom corners likewise, when the short box ends exactly where the box does.
  QRectF bottom = box;
  const double height = std::min(box.height(), std::max(2 * ry, box.bottom() - itemY(last - 2) + ry));
  const double y = box.bottom() - height;
  if (y + height == box.bottom()) bottom = QRectF(box.left(), y, box.width(), height);
  fillRows(painter, device, last, device.bottom() + 1, bottom, radius);

  // The sides are the box's own numbers, as drawRoundedRect takes them (a rectangle's width added
  // to its left need not give its right to the bit).
  for (int row = first; row < last; row += kPieceRows) {
    const double y1 = itemY(row), y2 = itemY(std::min(row + kPieceRows, last));
    QPainterPath piece;
    piece.moveTo(box.left(), y1);
    piece.lineTo(box.right(), y1);
    piece.lineTo(box.right(), y2);
    piece.lineTo(box.left(), y2);
    piece.closeSubpath();
    painter.drawPath(piece);
  }
}

}  // namespace

void fillBox(QPainter& painter, const QRectF& box, double radius) {
  Q_ASSERT(painter.pen().style() == Qt::NoPen);
  const QTransform transform = painter.worldTransform();
  // A flipped, turned or sheared picture, or one without antialiasing, has rows of another kind.
  const bool upright = transform.type() <= QTransform::TxScale && transform.m11() > 0 && transform.m22() > 0;
  if (!fillBoxesInPieces || !upright || !painter.testRenderHint(QPainter::Antialiasing) || box.isEmpty()) {
    fillWhole(painter, box, radius);
    return;
  }
  const QRect device = transform.mapRect(box).toAlignedRect().adjusted(-1, -1, 1, 1);
  // Few rows stay under the count as they are.
  if (device.height() <= kPieceRows + 4) {
    fillWhole(painter, box, radius);
    return;
  }
  if (radius > 0)
    fillRoundedInPieces(painter, transform, device, box, radius);
  else
    fillRectInBands(painter, device, box);
}

}  // namespace BtGraphics
