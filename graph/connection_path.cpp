/*
 * Computes the line drawn between two ports and its bounding rectangle. Both take the same
 * straight-or-curve choice and the same curve points, so the bounds fit the path; a change to one
 * must reach the other.
 */
#include "graph/connection_path.h"

#include <algorithm>
#include <cmath>

namespace BtGraphics {

namespace {
constexpr int kSegments = 30;
}

double connectionControlOffset(QPointF out, QPointF in, PortLayout layout) {
  const bool vertical = layout == PortLayout::Vertical;
  const double along = vertical ? in.y() - out.y() : in.x() - out.x();
  const double distance = std::abs(along);
  // Forward 200 gives 80, backward 100 gives 100; the clamp keeps short links bent (0 gives 40)
  // and limits long ones (backward 300 gives 200).
  const double c = distance * (along <= 0 ? 1.0 : 0.4);
  return std::clamp(c, 40.0, 200.0);
}

namespace {

bool straight(QPointF out, QPointF in) {
  const double dx = std::abs(in.x() - out.x());
  const double dy = std::abs(in.y() - out.y());
  // Within 2% of an axis counts as straight: 500 across and 9 down is, 500 and 10 is not.
  // Coinciding points fail both tests and take the curve.
  return dx * 0.02 > dy || dy * 0.02 > dx;
}

// The points of the curve after its start, in order, the last exactly on `in`.
template <typename Visit>
void curvePoints(QPointF out, QPointF in, PortLayout layout, Visit&& visit) {
  const double c = connectionControlOffset(out, in, layout);
  const bool vertical = layout == PortLayout::Vertical;
  const QPointF c1 = vertical ? QPointF(out.x(), out.y() + c) : QPointF(out.x() + c, out.y());
  const QPointF c2 = vertical ? QPointF(in.x(), in.y() - c) : QPointF(in.x() - c, in.y());
  // Stops one short of the end: 29 computed points, then `in` itself.
  for (int i = 1; i < kSegments; ++i) {
    const double t = double(i) / kSegments;
    const double u = 1 - t;
    visit(u * u * u * out + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * in);
  }
  visit(in);  // exactly, without rounding
}

}  // namespace

QPainterPath connectionPath(QPointF out, QPointF in, PortLayout layout) {
  QPainterPath path(out);
  if (straight(out, in)) {
    path.lineTo(in);
    return path;
  }
  path.reserve(kSegments + 1);
  curvePoints(out, in, layout, [&](QPointF point) { path.lineTo(point); });
  return path;
}

QRectF connectionBounds(QPointF out, QPointF in, PortLayout layout) {
  double left = out.x(), right = out.x(), top = out.y(), bottom = out.y();
  const auto take = [&](QPointF point) {
    left = std::min(left, point.x());
    right = std::max(right, point.x());
    top = std::min(top, point.y());
    bottom = std::max(bottom, point.y());
  };
  if (straight(out, in))
    take(in);
  else
    curvePoints(out, in, layout, take);
  // Covers the line's points only; pen width is not included.
  return QRectF(left, top, right - left, bottom - top);
}

}  // namespace BtGraphics
