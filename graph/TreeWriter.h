#pragma once
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/NodeInstance.h"
#include "model/TreeInstance.h"
#include "model/canvas_types.h"

class BehaviorTreeInstanceGraphModel;
class ChangedNodes;

// The write-back side of a graph model: writes the graph below its top node into the stored tree.
// It keeps what it wrote last (per node its copy, its place, the size of its branch and the hashes
// of its content and of its branch), so that the next write-back copies only the nodes whose
// content changed and re-links, re-hashes and re-orders only around the changes. Copies it wrote
// are never changed in content; only their links move when a neighbour is replaced. When the stored
// tree holds anything else than what it wrote (another view wrote it, it was read again, models
// were rebound), it writes the whole tree.
class TreeWriter {
 public:
  explicit TreeWriter(const BehaviorTreeInstanceGraphModel* model);

  // The next write-back writes the whole tree.
  void forget();
  // Takes the stored tree the graph was just built from as written, when it is the graph node for
  // node (sources: the stored node each graph node was made from), so that the first write-back
  // copies only what the first edit changed; otherwise the first write-back writes the whole tree.
  void adopt(kestrix::TreeInstance& tree, NodeId top,
             const std::unordered_map<NodeId, kestrix::NodeInstance::Ptr>& sources);
  // Writes the graph below top (valid, as the write-back requires) into the tree; changed holds the
  // nodes changed since the last write and is emptied. Recomputes the tree's hash.
  void write(kestrix::TreeInstance& tree, NodeId top, ChangedNodes& changed);

  // A copy of a graph node's instance as a stored tree holds it, links cleared.
  static kestrix::NodeInstance::Ptr copyForTree(const kestrix::NodeInstance& instance);

 private:
  struct Written {
    kestrix::NodeInstance::Ptr copy;
    NodeId parent = InvalidNodeId;
    std::vector<NodeId> children;  // in child order
    std::uint64_t own = 0;         // hash of the copy's content
    std::uint64_t branch = 0;      // hash of the copy with everything below it
    std::size_t size = 1;          // nodes in the branch, the copy included
  };

  void writeAll(kestrix::TreeInstance& tree, NodeId top);
  bool writeChanges(kestrix::TreeInstance& tree, const std::vector<NodeId>& changed);
  bool holds(const kestrix::TreeInstance& tree, NodeId top) const;
  // Adds the graph node and its branch, nodes already written moving along; false on a broken graph.
  bool addBranch(NodeId id, NodeId parent, std::vector<NodeId>& made);
  void relink(NodeId id);
  void rehash(Written& entry) const;
  // A node given a new copy, with the copy it replaces (still listed in the stored tree).
  using Replaced = std::pair<NodeId, const kestrix::NodeInstance*>;

  // The stored list in pre-order; branches without changes move over as they are. touched: the
  // changed nodes and every node above them; reshaped: the nodes whose child lists changed.
  void reorder(kestrix::TreeInstance& tree, const std::vector<NodeId>& touched, const std::vector<NodeId>& reshaped,
               const std::vector<Replaced>& replaced);
  // Appends the branch of `from` in pre-order; the runs of unchanged branches are moved out of
  // old[begin, end) (a moved-out place is left empty), other nodes are their written copies.
  void preorder(NodeId from, const std::unordered_set<NodeId>& changed, std::vector<kestrix::NodeInstance::Ptr>& old,
                std::size_t begin, std::size_t end, std::vector<kestrix::NodeInstance::Ptr>& list) const;

  const BehaviorTreeInstanceGraphModel* model;
  std::unordered_map<NodeId, Written> written;
  NodeId top = InvalidNodeId;
  const kestrix::TreeInstance* tree = nullptr;
  const kestrix::NodeInstance* root = nullptr;  // the first node of the list it wrote
};
