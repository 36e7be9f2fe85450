#pragma once
// Painting of a node item, kept apart from the item's event handling and the geometry.
#include <QColor>

#include "graph/NodeGeometry.h"
#include "graph/NodeStyle.h"

class QPainter;

namespace BtGraphics {

// What the painter needs to know about the item's state.
struct NodePaintState {
  bool selected = false;
  bool hovered = false;
  bool warning = false;
  bool outlineActive = false;
  QColor outlineColor;
  double outlineWidth = 1.0;
};

// Paints the node's body, outline, optional dashed inner boundary, warning corner, ports and caption.
void paintNode(QPainter& painter, const NodeGeometry& geometry, const NodeStyle& style, const NodePaintState& state);

// Extra room beyond the node's rectangle on the two sides that carry the ports.
int nodeBoundingMargin(const NodeStyle& style, const NodePaintState& state);

}  // namespace BtGraphics
