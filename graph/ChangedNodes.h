#pragma once
#include <unordered_set>
#include <vector>

#include "model/canvas_types.h"

// The nodes a pass over the graph has to look at again: those changed since it last ran. Past a
// bound (or after a change it cannot follow node by node) it holds "every node" instead, and the
// pass runs over the whole graph.
class ChangedNodes {
 public:
  // graphSize: the nodes the graph has now; the set never grows far beyond it.
  void add(NodeId id, std::size_t graphSize) {
    if (everything) return;
    ids.insert(id);
    if (ids.size() > 2 * graphSize + kSlack) markAll();
  }
  void markAll() {
    everything = true;
    ids.clear();
  }
  bool all() const { return everything; }
  bool empty() const { return !everything && ids.empty(); }
  // The changed ids, ascending (nothing when all() holds); the set is empty afterwards.
  std::vector<NodeId> take();

 private:
  static constexpr std::size_t kSlack = 1024;
  std::unordered_set<NodeId> ids;
  bool everything = false;
};
