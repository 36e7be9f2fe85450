#pragma once
// The floor of showing a tree in a scene: per node one QGraphicsRectItem as tall as its port rows,
// a QGraphicsLineItem from each node to each child, laid out as a tree by depth and leaf order in
// one walk. No text items: a tree fitted into a view is too small to read, and the program's view
// paints no text at that scale either (text items would make this floor dearer than the program's
// own view).
#include <QBrush>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPen>
#include <vector>

#include "model/TreeInstance.h"

namespace graphbench {

struct PlainTreeScene {
  std::vector<QGraphicsRectItem*> nodes;  // in walk order, the root first
  std::vector<const kestrix::NodeInstance*> instances;
};

namespace detail {

inline QGraphicsRectItem* plainNode(QGraphicsScene& scene, const kestrix::NodeInstance& node) {
  const std::size_t ports = node.model ? node.model->ports.size() : 0;
  return scene.addRect(QRectF(0, 0, 260, 24.0 + 18.0 * double(ports)), QPen(Qt::white), QBrush(Qt::darkGray));
}

// Places the node at its depth, centred over its leaves; returns its item.
inline QGraphicsRectItem* plainBranch(QGraphicsScene& scene, const kestrix::NodeInstance& node, int depth, int& leaves,
                                      PlainTreeScene& out) {
  QGraphicsRectItem* rect = plainNode(scene, node);
  out.nodes.push_back(rect);
  out.instances.push_back(&node);
  const int first = leaves;
  std::vector<QGraphicsRectItem*> children;
  for (const NodeRef& link : node.children)
    if (const auto child = link.node.lock()) children.push_back(plainBranch(scene, *child, depth + 1, leaves, out));
  if (children.empty()) ++leaves;
  rect->setPos((first + leaves - 1) * 150.0, depth * 160.0);
  for (QGraphicsRectItem* child : children)
    scene.addLine(QLineF(rect->pos() + QPointF(130, rect->rect().height()), child->pos() + QPointF(130, 0)),
                  QPen(Qt::white));
  return rect;
}

}  // namespace detail

// Adds the tree's items to the scene, from its first node down.
inline PlainTreeScene addPlainTree(QGraphicsScene& scene, const kestrix::TreeInstance& tree) {
  PlainTreeScene out;
  out.nodes.reserve(tree.nodes.size());
  out.instances.reserve(tree.nodes.size());
  int leaves = 0;
  if (!tree.nodes.empty() && tree.nodes.front()) detail::plainBranch(scene, *tree.nodes.front(), 0, leaves, out);
  return out;
}

}  // namespace graphbench
