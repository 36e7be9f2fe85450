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
  const double c = distance * (along <= 0 ? 1.0 : 0.4);
  return std::clamp(c, 40.0, 200.0);
}

QPainterPath connectionPath(QPointF out, QPointF in, PortLayout layout) {
  QPainterPath path(out);
  const double dx = std::abs(in.x() - out.x());
  const double dy = std::abs(in.y() - out.y());
  if (dx * 0.02 > dy || dy * 0.02 > dx) {
    path.lineTo(in);
    return path;
  }
  const double c = connectionControlOffset(out, in, layout);
  const bool vertical = layout == PortLayout::Vertical;
  const QPointF c1 = vertical ? QPointF(out.x(), out.y() + c) : QPointF(out.x() + c, out.y());
  const QPointF c2 = vertical ? QPointF(in.x(), in.y() - c) : QPointF(in.x() - c, in.y());
  path.reserve(kSegments + 1);
  for (int i = 1; i < kSegments; ++i) {
    const double t = double(i) / kSegments;
    const double u = 1 - t;
    path.lineTo(u * u * u * out + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * in);
  }
  path.lineTo(in);  // exactly, without rounding
  return path;
}

}  // namespace BtGraphics
