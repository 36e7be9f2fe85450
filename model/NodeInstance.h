#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/NodeModel.h"
#include "model/bt_enums.h"

namespace kestrix {

class NodeInstance;

// Node identity. New nodes draw from one process-wide counter that starts at 1000.
using UID = std::uint32_t;
inline constexpr UID InvalidUID = 0xFFFFFFFFu;

// The process-wide uid counter; fetch-and-add only, never reset.
std::atomic<UID>& UidCounter();
inline UID NextUid() {
  return UidCounter().fetch_add(1);
}

}  // namespace kestrix

// Link between node instances.
struct NodeRef {
  kestrix::UID uid = kestrix::InvalidUID;
  std::weak_ptr<kestrix::NodeInstance> node;
};

namespace kestrix {

// One node of a tree.
class NodeInstance {
 public:
  using Ptr = std::shared_ptr<NodeInstance>;

  explicit NodeInstance(NodeModel::Ptr model);

  UID uid;
  std::string name;
  NodeModel::Ptr model;
  NodeRef parent;
  std::vector<NodeRef> children;
  BT::NodeStatus status = BT::NodeStatus::IDLE;
  std::vector<std::string> portValues;  // one per model port, same positions
  std::map<SpecialAttribute, std::string> specialAttributes;

  // Gives the node another model and re-maps its port values by port name. A SubTree node
  // gets a model of its own, and values of ports the new model lacks survive as Remapping ports.
  void setModel(const NodeModel::Ptr& newModel);

  // Content hash; the uid takes no part. With recursive set, live children are folded in.
  std::uint64_t hash(bool recursive) const;
  // The recursive hash from the node's own (hash(false)) and those of its live children in order:
  // what hash(true) gives, for a caller that keeps the children's hashes.
  static std::uint64_t branchHash(std::uint64_t own, std::span<const std::uint64_t> children);

  // Value of the named port, or null when the model has no such port.
  const std::string* portValue(const std::string& portName) const;
};

}  // namespace kestrix
