#pragma once
// Automatic arrangement of a tree in tidy layers, on plain records rather than canvas items.
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <cstdint>
#include <unordered_map>

#include "model/canvas_types.h"

namespace kestrix {

// One node as the layout sees it.
struct ShapedNode {
  std::uint32_t id = 0;           // informational; the map key is what counts
  QSizeF size;                    // invalid (-1, -1) until filled
  QPointF position;               // top-left corner; input and output
  QList<std::uint32_t> children;  // children's ids in tree order
};

using ShapedNodeMap = std::unordered_map<std::uint32_t, ShapedNode>;

// Arranges the branch under rootId: each depth becomes a column (Horizontal) or a row (Vertical),
// siblings are stacked 20 apart, layers are 60 apart, and a parent moves to the middle of its
// children when that lies further along. With keepRoot the root keeps its position.
// Looking up an id that is missing adds a default record for it; an id is placed at most once.
void AutomaticNodeReorder(ShapedNodeMap& nodes, std::uint32_t rootId, BtGraphics::PortLayout layout, bool keepRoot);

}  // namespace kestrix
