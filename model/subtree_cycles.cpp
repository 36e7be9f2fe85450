/*
 * Finds trees that use each other in a circle and, in a graph free of circles, the one tree that
 * can serve as the main tree. The overload for tree instances reduces them to a graph of IDs and
 * passes it to the overload that analyses it. That one collects self-references, then runs the
 * circle search, and looks for a main tree only when both come back empty.
 */
#include "model/subtree_cycles.h"

#include <vector>

namespace kestrix {

namespace {

// Depth-first search with three colours (0 not visited, 1 on the search path, 2 finished). Each
// closing use adds its whole circle, walked back along the recorded predecessors. The search keeps
// its own stack, so a long chain of trees cannot exhaust the call stack.
CycleDetectionResult detectCycles(const SubtreeGraph& graph) {
  CycleDetectionResult result;
  std::unordered_map<std::string_view, int> colour;
  std::unordered_map<std::string_view, std::string_view> predecessor;
  colour.reserve(graph.size());
  for (const auto& [tree, uses] : graph) colour.emplace(tree, 0);

  struct Frame {
    std::string_view tree;
    std::unordered_set<std::string>::const_iterator next;
    std::unordered_set<std::string>::const_iterator end;
  };
  std::vector<Frame> stack;
  // The tree must be a key of the graph, since the find is not checked; callers pass views of the
  // graph's own keys, which stay valid throughout the search.
  auto enter = [&](std::string_view tree) {
    colour[tree] = 1;
    const auto& uses = graph.find(std::string(tree))->second;
    stack.push_back(Frame{tree, uses.begin(), uses.end()});
  };

  for (const auto& [start, uses] : graph) {
    if (colour[start] != 0) continue;
    enter(start);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.end) {
        colour[frame.tree] = 2;
        stack.pop_back();
        continue;
      }
      const std::string& used = *frame.next++;
      const std::string_view tree = frame.tree;
      // A tree that uses itself is on the path here and would count as a circle of one; the caller
      // reports it under selfReferences.
      if (used == tree) continue;
      auto known = colour.find(used);
      // An ID without a tree in the graph has no uses to follow.
      if (known == colour.end()) continue;
      if (known->second == 0) {
        predecessor[known->first] = tree;
        // This may reallocate the stack, so frame must not be used afterwards.
        enter(known->first);
      } else if (known->second == 1) {
        // With A using B, B using C and C using A, the search meets A again at C: A is added here,
        // the walk adds C and B and stops at A.
        result.treesOnCycle.insert(used);
        std::string_view walk = tree;
        // The walk ends at the closing tree, or where no predecessor was recorded.
        while (walk != used) {
          result.treesOnCycle.insert(std::string(walk));
          auto back = predecessor.find(walk);
          if (back == predecessor.end()) break;
          walk = back->second;
        }
      }
    }
  }
  return result;
}

}  // namespace

SubtreeCycleReport CheckSubtreeCycles(const SubtreeGraph& graph) {
  SubtreeCycleReport report;
  if (graph.empty()) return report;

  for (const auto& [tree, uses] : graph)
    if (uses.count(tree)) report.selfReferences.insert(tree);
  report.treesOnCycle = detectCycles(graph).treesOnCycle;
  if (!report.selfReferences.empty() || !report.treesOnCycle.empty()) return report;

  std::unordered_set<std::string_view> referenced;
  for (const auto& [tree, uses] : graph)
    for (const std::string& used : uses)
      if (graph.count(used)) referenced.insert(used);

  std::vector<std::string_view> candidates;
  // A candidate is used by no other tree and uses at least one that the graph holds, so a tree
  // standing alone is none. With two candidates the choice is unclear and mainTree stays empty.
  for (const auto& [tree, uses] : graph) {
    if (referenced.count(tree)) continue;
    bool usesKnownTree = false;
    for (const std::string& used : uses) usesKnownTree = usesKnownTree || graph.count(used) > 0;
    if (usesKnownTree) candidates.push_back(tree);
  }
  if (candidates.size() == 1) report.mainTree = std::string(candidates.front());
  return report;
}

SubtreeCycleReport CheckSubtreeCycles(const std::unordered_map<std::string, std::shared_ptr<TreeInstance>>& trees) {
  if (trees.empty()) return {};
  SubtreeGraph graph;
  graph.reserve(trees.size());
  for (const auto& [id, tree] : trees) {
    // The entry is made before the null check, so an ID with a null tree still counts as known to
    // the trees that use it.
    auto& uses = graph[id];
    if (!tree) continue;
    for (const NodeInstance::Ptr& node : tree->nodes) {
      if (node && node->model && node->model->type == BT::NodeType::SubTree) uses.insert(node->model->registrationId);
    }
  }
  return CheckSubtreeCycles(graph);
}

}  // namespace kestrix
