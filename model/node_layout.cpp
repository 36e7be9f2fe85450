#include "model/node_layout.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrix {

namespace {

constexpr double kSiblingGap = 20.0;
constexpr double kLayerGap = 60.0;

// The layout is written in terms of two axes: the layer axis runs along the depth (x in Horizontal,
// y in Vertical), the stacking axis along the siblings. Vertical is Horizontal with the axes exchanged.
struct Axes {
  bool vertical;
  double stack(const ShapedNode& n) const { return vertical ? n.position.x() : n.position.y(); }
  void setStack(ShapedNode& n, double v) const { vertical ? n.position.setX(v) : n.position.setY(v); }
  double stackExtent(const ShapedNode& n) const { return vertical ? n.size.width() : n.size.height(); }
  double layer(const ShapedNode& n) const { return vertical ? n.position.y() : n.position.x(); }
  void setLayer(ShapedNode& n, double v) const { vertical ? n.position.setY(v) : n.position.setX(v); }
  double layerExtent(const ShapedNode& n) const { return vertical ? n.size.height() : n.size.width(); }
};

// Placement is depth first with an explicit stack, so a very deep tree cannot exhaust the call stack.
class Placer {
 public:
  Placer(ShapedNodeMap& nodes, Axes axes, bool keepRoot) : nodes_(nodes), axes_(axes), keepRoot_(keepRoot) {
    claimed_.reserve(nodes.size());
  }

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
        next_[parent.depth + 1] += axes_.stackExtent(*kids_[parent.current - 1]) + kSiblingGap;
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
      axes_.setStack(*node, next_[depth]);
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
      block += (axes_.stackExtent(*child) + kSiblingGap) / 2;
    }
    if (kids_.size() == begin) {
      // A leaf: its own position is final, and the parent advances past it.
      finishLeaf(node, depth);
      return;
    }
    // Centre the block of children on the node's middle, but never over what this depth already holds.
    const double start = axes_.stack(*node) + axes_.stackExtent(*node) / 2 + kSiblingGap / 2 - block;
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
      next_[depth] += axes_.stackExtent(*node) + kSiblingGap;
    }
  }

  void finish(const Frame& f) {
    const ShapedNode* firstChild = kids_[f.kidsBegin];
    const ShapedNode* lastChild = kids_[f.kidsEnd - 1];
    const double first = axes_.stack(*firstChild) + axes_.stackExtent(*firstChild) / 2;
    const double last = axes_.stack(*lastChild) + axes_.stackExtent(*lastChild) / 2;
    const double shift = (first + last) / 2 - axes_.stackExtent(*f.node) / 2 - axes_.stack(*f.node);
    // A parent only ever moves further along, never back.
    if (shift > 0) {
      axes_.setStack(*f.node, axes_.stack(*f.node) + shift);
      next_[f.depth] += shift;
    }
  }

  void placeColumns(const ShapedNode& root) {
    double x = axes_.layer(root) + axes_.layerExtent(root) + kLayerGap;
    for (std::size_t d = 1; d < layers_.size(); ++d) {
      double widest = 0.0;
      for (ShapedNode* node : layers_[d]) {
        axes_.setLayer(*node, x);
        widest = std::max(widest, axes_.layerExtent(*node));
      }
      x += widest + kLayerGap;
    }
  }

  ShapedNodeMap& nodes_;
  Axes axes_;
  bool keepRoot_;
  std::vector<double> next_;
  std::vector<std::vector<ShapedNode*>> layers_;
  std::vector<Frame> stack_;
  std::vector<ShapedNode*> kids_;
  std::unordered_set<const ShapedNode*> claimed_;
};

}  // namespace

void AutomaticNodeReorder(ShapedNodeMap& nodes, std::uint32_t rootId, BtGraphics::PortLayout layout, bool keepRoot) {
  Placer(nodes, Axes{layout == BtGraphics::PortLayout::Vertical}, keepRoot).run(rootId);
}

}  // namespace kestrix
