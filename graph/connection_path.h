#pragma once
// The curve of a connection between an Out port and an In port.
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "model/canvas_types.h"

namespace BtGraphics {

// Control-point offset of the curve: 40 % of the distance along the layout axis when the child is
// ahead of its parent, 100 % when it is level or behind, always within [40, 200].
double connectionControlOffset(QPointF outPoint, QPointF inPoint, PortLayout layout);

// A straight line when one delta is under 2 % of the other, otherwise a cubic Bezier approximated by
// 30 straight segments that ends exactly on inPoint.
QPainterPath connectionPath(QPointF outPoint, QPointF inPoint, PortLayout layout);

// The bounding rectangle of that path, without making it (an eighth of the cost).
QRectF connectionBounds(QPointF outPoint, QPointF inPoint, PortLayout layout);

}  // namespace BtGraphics
