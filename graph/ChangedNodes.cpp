/*
 * Drains the changed ids in sorted order; read all() first, since take() resets it too.
 */
#include "graph/ChangedNodes.h"

#include <algorithm>

std::vector<NodeId> ChangedNodes::take() {
  std::vector<NodeId> out(ids.begin(), ids.end());
  std::ranges::sort(out);
  ids.clear();
  everything = false;
  return out;
}
