#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeInstance.h"
#include "model/NodeModel.h"

namespace kestrix {

// One behavior tree: its ID and its nodes in depth-first pre-order, root first.
class TreeInstance {
 public:
  using Ptr = std::shared_ptr<TreeInstance>;

  std::string treeId;
  std::string fullPath;
  NodeModelLibraryPtr models;
  std::vector<NodeInstance::Ptr> nodes;
  std::uint64_t cachedHash = 0;  // value of the last hash() call, 0 when never computed
  // Set anew (valuesChanged) by a writer of the node list whenever a node's port values may have
  // changed; 0 when unknown. No value is given twice, so an equal one means the same port values.
  std::uint64_t valuesRevision = 0;
  void valuesChanged();

  NodeInstance::Ptr root() const { return nodes.empty() ? nullptr : nodes.front(); }

  // Resolves a link: its live weak pointer, else the first node with its uid, else null.
  NodeInstance::Ptr lockNode(const NodeRef& link) const;

  // Visits the root, then depth-first the children of each node in child order.
  void forEachNode(const std::function<void(const NodeInstance::Ptr&)>& visit) const;

  // Recomputes and stores the tree hash. A tree without nodes hashes its ID alone.
  std::uint64_t& hash();
  // Stores and returns the tree hash for a first node whose recursive hash is known.
  std::uint64_t& setHash(std::uint64_t rootHash);
};

// Text dump: "BehaviorTree [id]" and one indented line per node.
std::string toStr(const TreeInstance& tree);

}  // namespace kestrix
