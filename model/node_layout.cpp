#include "model/node_layout.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrix {

namespace {

constexpr double kSiblingGap = 20.0;
constexpr double kLayerGap = 60.0;

void transpose(ShapedNodeMap& nodes, bool sizesToo) {
  for (auto& [id, node] : nodes) {
    node.position = node.position.transposed();
    if (sizesToo) node.size = node.size.transposed();
  }
}

// The layout proper, written for Horizontal: x runs along the depth, y along the siblings.
// Placement is depth first with an explicit stack, so a very deep tree cannot exhaust the call stack.
class Placer {
 public:
  Placer(ShapedNodeMap& nodes, bool keepRoot) : nodes_(nodes), keepRoot_(keepRoot) {}

  void run(std::uint32_t rootId) {
    ShapedNode* root = &nodes_[rootId];
    claimed_.insert(root);
    next_ = {0.0};
    layers_.assign(1, {});
    enter(root, 0);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.current < f.kidsEnd) {
        ShapedNode* child = kids_[f.current++];
        enter(child, f.depth + 1);
        continue;
      }
      finish(f);
      const std::size_t begin = f.kidsBegin;
      stack_.pop_back();
      kids_.resize(begin);
      // The parent's running coordinate moves past the child just finished.
      if (!stack_.empty()) {
        Frame& parent = stack_.back();
        next_[parent.depth + 1] += kids_[parent.current - 1]->size.height() + kSiblingGap;
      }
    }
    placeColumns(*root);
  }

 private:
  struct Frame {
    ShapedNode* node;
    std::size_t depth;
    std::size_t kidsBegin, kidsEnd, current;
  };

  void enter(ShapedNode* node, std::size_t depth) {
    if (!(keepRoot_ && depth == 0)) {
      node->position.setY(next_[depth]);
      layers_[depth].push_back(node);
    }
    const std::size_t begin = kids_.size();
    double block = 0.0;
    for (std::uint32_t id : node->children) {
      ShapedNode* child = &nodes_[id];
      // Each record is claimed by the first parent that lists it, so a malformed map (a cycle,
      // a node listed twice) can neither place a record twice nor recurse forever.
      if (!claimed_.insert(child).second) continue;
      kids_.push_back(child);
      block += (child->size.height() + kSiblingGap) / 2;
    }
    if (kids_.size() == begin) {
      // A leaf: its own position is final, and the parent advances past it.
      finishLeaf(node, depth);
      return;
    }
    // Centre the block of children on the node's middle, but never over what this depth already holds.
    const double start = node->position.y() + node->size.height() / 2 + kSiblingGap / 2 - block;
    if (next_.size() > depth + 1) {
      next_[depth + 1] = std::max(next_[depth + 1], start);
    } else {
      next_.push_back(start);
      layers_.emplace_back();
    }
    stack_.push_back(Frame{node, depth, begin, kids_.size(), begin});
  }

  void finishLeaf(ShapedNode* node, std::size_t depth) {
    if (!stack_.empty()) {
      // Same bookkeeping as a finished frame: the parent's running coordinate moves on.
      next_[depth] += node->size.height() + kSiblingGap;
    }
  }

  void finish(const Frame& f) {
    const ShapedNode* firstChild = kids_[f.kidsBegin];
    const ShapedNode* lastChild = kids_[f.kidsEnd - 1];
    const double first = firstChild->position.y() + firstChild->size.height() / 2;
    const double last = lastChild->position.y() + lastChild->size.height() / 2;
    const double shift = (first + last) / 2 - f.node->size.height() / 2 - f.node->position.y();
    // A parent only ever moves further along, never back.
    if (shift > 0) {
      f.node->position.ry() += shift;
      next_[f.depth] += shift;
    }
  }

  void placeColumns(const ShapedNode& root) {
    double x = root.position.x() + root.size.width() + kLayerGap;
    for (std::size_t d = 1; d < layers_.size(); ++d) {
      double widest = 0.0;
      for (ShapedNode* node : layers_[d]) {
        node->position.setX(x);
        widest = std::max(widest, node->size.width());
      }
      x += widest + kLayerGap;
    }
  }

  ShapedNodeMap& nodes_;
  bool keepRoot_;
  std::vector<double> next_;
  std::vector<std::vector<ShapedNode*>> layers_;
  std::vector<Frame> stack_;
  std::vector<ShapedNode*> kids_;
  std::unordered_set<const ShapedNode*> claimed_;
};

}  // namespace

void AutomaticNodeReorder(ShapedNodeMap& nodes, std::uint32_t rootId, BtGraphics::PortLayout layout, bool keepRoot) {
  const bool vertical = layout == BtGraphics::PortLayout::Vertical;
  if (vertical) transpose(nodes, true);
  Placer(nodes, keepRoot).run(rootId);
  if (vertical) transpose(nodes, true);
}

}  // namespace kestrix
