/*
 * Draws a behavior tree node with a QPainter in the node's own coordinates, the body's top left
 * corner at the origin. paintNode works from back to front, so later shapes cover earlier ones,
 * and gets its brush and pen from fillBrush and outlinePen. outlinePen and nodeBoundingMargin both
 * scale an active outline by hoverRatio, which keeps the reserved margin in step with the outline
 * that is painted.
 */
#include "graph/node_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

#include "graph/box_fill.h"

namespace BtGraphics {

namespace {

constexpr double kCornerRadius = 3.0;
constexpr double kWarningSide = 18.0;

QBrush fillBrush(const NodeStyle& style, double height) {
  // Four equal colors need no gradient; a plain brush gives the same picture.
  if (style.GradientColor0 == style.GradientColor1 && style.GradientColor0 == style.GradientColor2 &&
      style.GradientColor0 == style.GradientColor3) {
    return QBrush(style.GradientColor0);
  }
  // The axis is almost vertical. With a height of 100 the second color is reached at about y = 10
  // and the third at about y = 90, so the blends to the outer colors stay near the top and bottom
  // edges.
  QLinearGradient gradient(QPointF(0, 0), QPointF(2, height));
  gradient.setColorAt(0.0, style.GradientColor0);
  gradient.setColorAt(0.1, style.GradientColor1);
  gradient.setColorAt(0.9, style.GradientColor2);
  gradient.setColorAt(1.0, style.GradientColor3);
  return QBrush(gradient);
}

// How much wider the hovered outline is; a theme without a usable pen width gets no change
// instead of a division by zero.
double hoverRatio(const NodeStyle& style) {
  return style.PenWidth > 0 ? style.HoveredPenWidth / style.PenWidth : 1.0;
}

// An active outline brings its own width and color in the state, otherwise the style supplies
// both. The selection color wins in either case.
QPen outlinePen(const NodeStyle& style, const NodePaintState& state) {
  double width;
  QColor color;
  if (state.outlineActive) {
    // The outline widens in the theme's proportion: pen widths 1 and 1.5 turn an outline of 4 into
    // 6 while hovered.
    width = state.hovered ? hoverRatio(style) * state.outlineWidth : state.outlineWidth;
    color = state.selected ? style.SelectedBoundaryColor : state.outlineColor;
  } else {
    width = state.hovered ? style.HoveredPenWidth : style.PenWidth;
    color = state.selected ? style.SelectedBoundaryColor : style.NormalBoundaryColor;
  }
  return QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
}

}  // namespace

// Takes the hovered width whatever state.hovered says, so hovering does not alter the margin. A
// port diameter of 10 and a hovered pen of 2 give 1.2 * 10 + 2 = 14.
int nodeBoundingMargin(const NodeStyle& style, const NodePaintState& state) {
  const double pen = state.outlineActive ? hoverRatio(style) * state.outlineWidth : style.HoveredPenWidth;
  // Bounded, so a broken theme value cannot produce a huge or undefined margin.
  return int(std::clamp(1.2 * style.ConnectionPointDiameter + pen, 0.0, 1000.0));
}

void paintNode(QPainter& painter, const NodeGeometry& geometry, const NodeStyle& style, const NodePaintState& state) {
  const double w = geometry.width();
  const double h = geometry.height();
  const QRectF body(0, 0, w, h);

  // Filled, then outlined: what drawRoundedRect does with both, the fill kept on this thread.
  painter.setPen(Qt::NoPen);
  painter.setBrush(fillBrush(style, h));
  fillBox(painter, body, kCornerRadius);
  QPen pen = outlinePen(style, state);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(body, kCornerRadius, kCornerRadius, Qt::AbsoluteSize);

  if (style.DashedBoundaryColor.alpha() != 0) {
    painter.save();
    // The later restore() resets the painter but not this local pen, so the warning corner sees
    // the width set here whenever the dashed boundary is drawn.
    pen.setWidthF(2 * style.PenWidth);
    pen.setColor(style.DashedBoundaryColor);
    pen.setStyle(Qt::DashLine);
    pen.setCapStyle(Qt::FlatCap);
    // Qt counts dash lengths in pen widths: at a PenWidth of 1 this pen is 2 wide, giving dashes
    // of 8 and gaps of 6. The flat cap keeps the dashes from growing into the gaps.
    pen.setDashPattern({4, 3});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The stroke is centered on its path, so it covers the band from 2 to 4 pen widths inside the
    // body's edge.
    const double inset = 3 * style.PenWidth;
    painter.drawRoundedRect(body.adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius,
                            Qt::AbsoluteSize);
    painter.restore();
  }

  if (state.warning) {
    painter.save();
    // The corner takes the width of the pen last set up above.
    painter.setPen(QPen(style.WarningColor, pen.widthF(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(style.WarningColor);
    const QPointF corner[] = {{0, 0}, {0, kWarningSide}, {kWarningSide, 0}};
    painter.drawConvexPolygon(corner, 3);
    painter.restore();
  }

  painter.setPen(Qt::NoPen);
  painter.setBrush(style.ConnectionPointColor);
  // drawEllipse takes radii, so a port is 1.2 diameters wide, the same figure that
  // nodeBoundingMargin reserves.
  const double radius = 0.6 * style.ConnectionPointDiameter;
  if (geometry.hasOut) painter.drawEllipse(geometry.portPosition(PortType::Out), radius, radius);
  if (geometry.hasIn) painter.drawEllipse(geometry.portPosition(PortType::In), radius, radius);

  if (!geometry.caption.isEmpty()) {
    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(style.FontColor);
    painter.drawText(geometry.captionPosition(), geometry.caption);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
  }
}

}  // namespace BtGraphics
