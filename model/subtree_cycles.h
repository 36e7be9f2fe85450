#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/TreeInstance.h"

namespace kestrix {

// Which trees each tree uses through its SubTree nodes: tree ID -> IDs of the trees it uses.
using SubtreeGraph = std::unordered_map<std::string, std::unordered_set<std::string>>;

struct CycleDetectionResult {
  std::unordered_set<std::string> treesOnCycle;
};

}  // namespace kestrix

// Outcome of the subtree check over the trees of one file.
struct SubtreeCycleReport {
  std::string mainTree;  // the one tree that uses others without being used; empty when unclear or not clean
  std::unordered_set<std::string> selfReferences;
  std::unordered_set<std::string> treesOnCycle;  // trees on a circle of two or more trees
};

namespace kestrix {

// Builds the graph from the SubTree nodes of each tree (keyed by the map's key) and analyses it.
SubtreeCycleReport CheckSubtreeCycles(const std::unordered_map<std::string, std::shared_ptr<TreeInstance>>& trees);

// The analysis alone, for a graph the caller has built.
SubtreeCycleReport CheckSubtreeCycles(const SubtreeGraph& graph);

}  // namespace kestrix
